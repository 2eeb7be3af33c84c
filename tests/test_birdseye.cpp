// The bird's-eye view of every mode as a person sees it: the whole tree in
// the view and filling most of it, at the window shapes of today's screens,
// on a tree of a few small files and on a wider one, all unfolded.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "app/startup.h"
#include "core/anim.h"
#include "core/node.h"
#include "core/util.h"
#include "render/camera.h"
#include "render/colexp.h"
#include "render/viewport.h"
#include "tests/support.h"
#include "ui/window.h"

namespace {

// Flights at twenty times the speed. Set and reset only while nothing moves.
double fast_origin = 0.0;
double fast_clock() {
    return fast_origin + 20.0 * (now_seconds() - fast_origin);
}

std::unique_ptr<TempTree> small_tree, wide_tree;
const TempTree *shown = nullptr;

void show(const TempTree &tree) {
    if (shown == &tree) return;
    if (!shown)
        test_app_boot(tree.root().c_str(), MapV);
    else
        load_root(tree.root().c_str());
    shown = &tree;
    ASSERT_TRUE(test_wait_settled(60.0));
    // Everything unfolded: MapV stacks its levels, TreeV spreads its
    // platforms, DiscV its petals.
    colexp(root_dnode(), COLEXP_EXPAND_RECURSIVE);
    ASSERT_TRUE(test_wait_settled(60.0));
}

GtkToggleButton *birdseye_toggle() {
    // Access list order: change root, three colour items, back, root,
    // parent, bird's-eye, ...
    return GTK_TOGGLE_BUTTON(g_list_nth_data(window_access_widgets(), 7));
}

// The bounds of the tree's pixels: all but the black background and, in
// TreeV, the dark red of the core ring, which is the ground the tree grows
// from, and of the connectors on it.
struct Bounds {
    int x0, y0, x1, y1;
    bool empty() const { return x1 < x0; }
};

Bounds tree_pixels(const Screenshot &shot, bool skip_ring) {
    Bounds b = {shot.width, shot.height, -1, -1};
    for (int y = 0; y < shot.height; y++)
        for (int x = 0; x < shot.width; x++) {
            const unsigned char *p = shot.at(x, y);
            if (p[0] + p[1] + p[2] < 24) continue;
            if (skip_ring && p[1] < 8 && p[2] < 8) continue;
            b.x0 = std::min(b.x0, x);
            b.y0 = std::min(b.y0, y);
            b.x1 = std::max(b.x1, x);
            b.y1 = std::max(b.y1, y);
        }
    return b;
}

const char *mode_name(VizMode mode) {
    return mode == MapV ? "MapV" : mode == TreeV ? "TreeV" : "DiscV";
}

class Birdseye : public ::testing::TestWithParam<VizMode> {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(test_gtk_init());
        small_tree = std::make_unique<TempTree>();
        small_tree->file("d/x", 2000);
        small_tree->file("d/y", 500);
        small_tree->file("a", 3000);
        small_tree->file("b", 1000);
        wide_tree = std::make_unique<TempTree>();
        for (int d = 0; d < 4; d++)
            for (int f = 0; f < 6; f++) {
                std::string dir = "dir" + std::to_string(d);
                wide_tree->file(dir + "/f" + std::to_string(f), 4000 * (f + 1) * (d + 1));
                if (f < 3) wide_tree->file(dir + "/sub/g" + std::to_string(f), 9000 * (f + 1));
            }
        for (int f = 0; f < 5; f++) wide_tree->file("top" + std::to_string(f), 30000 * (f + 1));
    }

    void SetUp() override {
        fast_origin = now_seconds();
        anim_set_clock(fast_clock);
    }
    void TearDown() override {
        test_wait_settled();
        anim_set_clock(nullptr);
    }

    // At each window shape: from the root, into the bird's-eye view; the
    // tree's pixels stay inside the view on every side and span most of
    // its width or height.
    void frames_at_every_shape(const TempTree &tree, const char *tree_name) {
        show(tree);
        if (HasFatalFailure()) return;
        VizMode mode = GetParam();
        if (current_mode != mode) {
            switch_mode(mode);
            ASSERT_TRUE(test_wait_settled());
        }
        const struct {
            const char *name;
            int width, height;
        } shapes[] = {
            {"4x3", 1000, 750},
            {"16x9", 1000, 563},
            {"21x9", 1000, 429},
            {"portrait", 520, 740},
        };
        for (const auto &s : shapes) {
            SCOPED_TRACE(s.name);
            ASSERT_TRUE(test_resize_window(main_window, s.width, s.height));
            camera_look_at_auto(root_dnode());
            ASSERT_TRUE(test_wait_settled());
            gtk_toggle_button_set_active(birdseye_toggle(), TRUE);
            ASSERT_TRUE(test_wait_settled());
            Screenshot shot = test_view_frame();
            ASSERT_GT(shot.width, 0);
            Bounds b = tree_pixels(shot, mode == TreeV);
            std::string picture = test_picture_path(std::string("birdseye-") + tree_name + "-" +
                                                    mode_name(mode) + "-" + s.name);
            bool inside = !b.empty() && b.x0 > 0 && b.y0 > 0 && b.x1 < shot.width - 1 &&
                          b.y1 < shot.height - 1;
            double span = b.empty() ? 0.0
                                    : std::max(double(b.x1 - b.x0 + 1) / shot.width,
                                               double(b.y1 - b.y0 + 1) / shot.height);
            EXPECT_TRUE(inside) << "the tree's pixels reach the view's edge: " << b.x0 << ","
                                << b.y0 << " to " << b.x1 << "," << b.y1 << " in " << shot.width
                                << "x" << shot.height << "; see " << picture;
            EXPECT_GE(span, 0.75)
                << "the tree spans only " << span << " of the view; see " << picture;
            if (!inside || span < 0.75) test_save_png(shot, picture);
            gtk_toggle_button_set_active(birdseye_toggle(), FALSE);
            ASSERT_TRUE(test_wait_settled());
        }
    }
};

// A window that changes its shape under the bird's-eye view: the view
// frames the tree again, unless the user moved it.
TEST_P(Birdseye, StaysFramedWhenTheWindowChangesShape) {
    show(*wide_tree);
    if (HasFatalFailure()) return;
    VizMode mode = GetParam();
    if (current_mode != mode) {
        switch_mode(mode);
        ASSERT_TRUE(test_wait_settled());
    }
    ASSERT_TRUE(test_resize_window(main_window, 1000, 750));
    camera_look_at_auto(root_dnode());
    ASSERT_TRUE(test_wait_settled());
    gtk_toggle_button_set_active(birdseye_toggle(), TRUE);
    ASSERT_TRUE(test_wait_settled());
    ASSERT_TRUE(test_resize_window(main_window, 1000, 429));
    Screenshot shot = test_view_frame();
    ASSERT_GT(shot.width, 0);
    Bounds b = tree_pixels(shot, mode == TreeV);
    std::string picture = test_picture_path(std::string("birdseye-resized-") + mode_name(mode));
    bool inside =
        !b.empty() && b.x0 > 0 && b.y0 > 0 && b.x1 < shot.width - 1 && b.y1 < shot.height - 1;
    EXPECT_TRUE(inside) << "see " << picture;
    EXPECT_GE(double(b.y1 - b.y0 + 1) / shot.height, 0.75) << "see " << picture;
    if (!inside) test_save_png(shot, picture);

    // Moved closer by hand, it stays where the user put it.
    camera_dolly(-64.0);
    double distance = camera.distance;
    ASSERT_TRUE(test_resize_window(main_window, 1000, 563));
    EXPECT_DOUBLE_EQ(camera.distance, distance);
    gtk_toggle_button_set_active(birdseye_toggle(), FALSE);
    ASSERT_TRUE(test_wait_settled());
}

TEST_P(Birdseye, FramesAFewSmallFiles) {
    frames_at_every_shape(*small_tree, "small");
}

TEST_P(Birdseye, FramesAWiderTree) {
    frames_at_every_shape(*wide_tree, "wide");
}

INSTANTIATE_TEST_SUITE_P(Modes, Birdseye, ::testing::Values(MapV, TreeV, DiscV),
                         [](const ::testing::TestParamInfo<VizMode> &info) {
                             return std::string(mode_name(info.param));
                         });

}  // namespace
