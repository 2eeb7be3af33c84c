// "Colors" / "Setup...": edits a copy of the colour configuration.
#pragma once

void color_dialog();
