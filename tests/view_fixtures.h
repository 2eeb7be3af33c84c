// Fixtures for tests of the 3-D view in the real main window: a small
// scanned tree, looking nodes up by name, drawing frames and comparing
// what the X server shows.
#pragma once

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "core/node.h"
#include "render/viewport.h"
#include "render/viewport_input.h"
#include "tests/support.h"

// X11 after gtest: its macros (None, Bool) clash with gtest's names.
#include <gdk/gdkx.h>

// A child of `dir` by name, or null.
inline GNode *child(GNode *dir, const char *name) {
    for (GNode *c = dir->children; c; c = c->next)
        if (g_strcmp0(NODE_NAME(c), name) == 0) return c;
    return nullptr;
}

// root: directory "d" (two files) and the files "a", "b"; ids follow the
// scan order, so the nodes are looked up by name. Booted in MapV with the
// opening flight over.
inline void boot_small_tree(std::unique_ptr<TempTree> &tree) {
    ASSERT_TRUE(test_gtk_init());
    tree = std::make_unique<TempTree>();
    tree->file("d/x", 300000);
    tree->file("d/y", 120000);
    tree->file("a", 500000);
    tree->file("b", 200000);
    test_app_boot(tree->root().c_str(), MapV);
    ASSERT_TRUE(test_wait_settled(60.0));
}

// With backing store the server keeps (and reads back) our pixels even
// where another window covers them. A Wayland compositor keeps every
// surface whole anyway.
inline void keep_contents_when_covered() {
    if (test_on_wayland()) return;
    GdkWindow *win = gtk_widget_get_window(viewport_area);
    XSetWindowAttributes attributes;
    attributes.backing_store = WhenMapped;
    XChangeWindowAttributes(gdk_x11_display_get_xdisplay(gdk_window_get_display(win)),
                            gdk_x11_window_get_xid(win), CWBackingStore, &attributes);
    gdk_display_sync(gdk_window_get_display(win));
}

// The view drawn only by what the test does: pointer events from other
// tests' windows must not move the camera or outline nodes, and the pixels
// stay readable where another window covers them.
inline void boot_small_tree_undisturbed(std::unique_ptr<TempTree> &tree) {
    boot_small_tree(tree);
    if (::testing::Test::HasFatalFailure()) return;
    keep_contents_when_covered();
    g_signal_handlers_block_matched(viewport_area, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                    reinterpret_cast<gpointer>(viewport_event), nullptr);
}

inline void draw_frame() {
    viewport_draw_frame();
    glFinish();
}

// Lighting scales a colour as a whole, so a lit node's pixel is told by its
// channel ratios, not by its values: the grey of directories (#A0A0A0) has
// equal channels, the pale yellow of files (#FFFFA0) equal red and green
// with blue at 0.627 of them.
inline bool lit_grey(int r, int g, int b) {
    return std::abs(r - g) <= 3 && std::abs(r - b) <= 3;
}
inline bool lit_pale_yellow(int r, int g, int b) {
    return std::abs(r - g) <= 3 && std::abs(b - 0.627 * r) <= 4;
}

// A directory takes the grey mixed half and half with the colour of what it
// holds: the tint of regular files (#CFCFA0) has blue at 0.771 of red and
// green. Either, no brighter than lit directory colours get.
inline bool lit_directory(int r, int g, int b) {
    if (std::abs(r - g) > 3) return false;
    return (std::abs(r - b) <= 3 && r <= 170) || (std::abs(b - 0.771 * r) <= 4 && r <= 215);
}

inline bool same_pixels(const Screenshot &a, const Screenshot &b) {
    return a.width == b.width && a.height == b.height && a.rgb == b.rgb;
}
