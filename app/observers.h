// The one place where the layers are put together: the tables through
// which the lower layers report and ask (scanner, geometry, colour, camera,
// viewport, animation) get the functions of the layers above them, and the
// widgets' requests the driver's. Called before anything below is used
// (start-up, tests); calling it again changes nothing.
#pragma once

void app_wire_layers();
