// The colour setup dialog is not built yet.
#include "color/color_dialog.h"

void color_dialog() {}
