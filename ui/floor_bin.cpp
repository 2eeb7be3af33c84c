/*
 * Gives GtkBin its own size allocation: the bin takes the rectangle it is given, and its child
 * gets the same rectangle raised to the child's minimum size. Class init installs that override
 * for the whole type. gui_floor_bin_add creates the bin and puts it in the parent, and the caller
 * then adds the one child to the bin it returns.
 */
#include "ui/floor_bin.h"

#include <algorithm>

struct BrelmFloorBin {
    GtkBin parent;
};
struct BrelmFloorBinClass {
    GtkBinClass parent_class;
};

G_DEFINE_TYPE(BrelmFloorBin, brelm_floor_bin, GTK_TYPE_BIN)

namespace {

// The bin asks for what its child asks for (GtkBin's own requests), so the
// window's size hints stay those of the contents.
void floor_bin_size_allocate(GtkWidget *widget, GtkAllocation *allocation) {
    gtk_widget_set_allocation(widget, allocation);
    GtkWidget *child = gtk_bin_get_child(GTK_BIN(widget));
    if (!child || !gtk_widget_get_visible(child)) return;
    GtkAllocation room = *allocation;
    int min_width = 0, min_height = 0;
    if (gtk_widget_get_request_mode(child) == GTK_SIZE_REQUEST_WIDTH_FOR_HEIGHT) {
        gtk_widget_get_preferred_height(child, &min_height, nullptr);
        room.height = std::max(room.height, min_height);
        gtk_widget_get_preferred_width_for_height(child, room.height, &min_width, nullptr);
        room.width = std::max(room.width, min_width);
    } else {
        // Width is settled first, because the minimum height depends on it: in a room 80 wide, a
        // child that needs 120 is asked for its height at 120, not at 80.
        gtk_widget_get_preferred_width(child, &min_width, nullptr);
        room.width = std::max(room.width, min_width);
        gtk_widget_get_preferred_height_for_width(child, room.width, &min_height, nullptr);
        room.height = std::max(room.height, min_height);
    }
    gtk_widget_size_allocate(child, &room);
    GtkAllocation clip;
    gtk_widget_get_clip(child, &clip);
    // The child may reach past the allocation, so the bin's clip covers both rectangles.
    gdk_rectangle_union(&clip, allocation, &clip);
    gtk_widget_set_clip(widget, &clip);
}

}  // namespace

static void brelm_floor_bin_class_init(BrelmFloorBinClass *klass) {
    GtkWidgetClass *widget_class = GTK_WIDGET_CLASS(klass);
    widget_class->size_allocate = floor_bin_size_allocate;
    // Only a frame around the contents: assistive tools pass through it.
    gtk_widget_class_set_accessible_role(widget_class, ATK_ROLE_FILLER);
}

static void brelm_floor_bin_init(BrelmFloorBin *bin) {
    gtk_widget_set_has_window(GTK_WIDGET(bin), FALSE);
}

GtkWidget *gui_floor_bin_add(GtkWidget *parent) {
    GtkWidget *bin = GTK_WIDGET(g_object_new(brelm_floor_bin_get_type(), nullptr));
    gtk_container_add(GTK_CONTAINER(parent), bin);
    gtk_widget_show(bin);
    return bin;
}
