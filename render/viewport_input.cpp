#include "render/viewport_input.h"

gboolean viewport_event(GtkWidget *, GdkEvent *, gpointer) {
    return FALSE;
}
