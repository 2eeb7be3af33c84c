// The layers below the widgets report to them and ask them through small
// tables of functions; this gives those tables the panes' and the window's
// functions. Called before anything below is used (start-up, window, tests);
// calling it again changes nothing.
#pragma once

void ui_observe_layers();
