// Level of detail as a person sees it, in the real window on a scanned tree
// of thousands of files whose sizes span eleven powers of three: in every
// mode, from the opening view and from close to one small file, the picture
// with level of detail and without differ in at most one pixel in two
// hundred, and the pointer picks and highlights the same node wherever the
// node covers the pixels around it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/anim.h"
#include "core/util.h"
#include "geometry/geometry.h"
#include "geometry/lod.h"
#include "render/camera.h"
#include "render/colexp.h"
#include "render/highlight.h"
#include "render/viewport.h"
#include "render/viewport_input.h"
#include "tests/support.h"
#include "tests/view_fixtures.h"

namespace {

constexpr int TOLERANCE = 24;  // per channel, out of 255
constexpr double MAX_CHANGED = 0.005;

std::unique_ptr<TempTree> tree;

// Sparse files: their sizes cost no disk.
void sized_file(const std::string &rel, off_t size) {
    tree->file(rel, 0);
    ASSERT_EQ(truncate(tree->path(rel).c_str(), size), 0);
}

double changed_share(const Screenshot &a, const Screenshot &b) {
    EXPECT_EQ(a.rgb.size(), b.rgb.size());
    if (a.rgb.size() != b.rgb.size() || a.rgb.empty()) return 1.0;
    long changed = 0;
    for (size_t i = 0; i < a.rgb.size(); i += 3) {
        int d = 0;
        for (int c = 0; c < 3; c++) d = std::max(d, std::abs(a.rgb[i + c] - b.rgb[i + c]));
        changed += d > TOLERANCE;
    }
    return static_cast<double>(changed) / (static_cast<double>(a.rgb.size()) / 3.0);
}

Screenshot frame_with_lod(bool on, LodStats *stats = nullptr) {
    geometry_set_lod(on);
    // Direct, then compiled, then replayed: all the same picture.
    draw_frame();
    if (stats) *stats = geometry_lod_stats();
    draw_frame();
    draw_frame();
    return test_screenshot(viewport_area);
}

struct Pick {
    GNode *node;
    uint32_t part;
    bool operator==(const Pick &o) const { return node == o.node && part == o.part; }
};

Pick pick_at(int x, int y) {
    Pick p{nullptr, 0};
    p.node = viewport_pick_node(x, y, &p.part);
    return p;
}

// What the pointer's outline names after a motion to (x, y).
GNode *highlight_at(int x, int y, int *strong) {
    test_pump_until([] { return !gdk_events_pending(); }, 5.0);
    GdkEvent *ev = gdk_event_new(GDK_MOTION_NOTIFY);
    ev->motion.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(viewport_area)));
    ev->motion.send_event = TRUE;
    ev->motion.time = GDK_CURRENT_TIME;
    ev->motion.x = x + 0.5;
    ev->motion.y = y + 0.5;
    viewport_event(viewport_area, ev, nullptr);
    gdk_event_free(ev);
    return geometry_highlighted_node(strong);
}

class LodPicture : public ::testing::TestWithParam<VizMode> {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(test_gtk_init());
        tree = std::make_unique<TempTree>();
        for (int d = 0; d < 10; d++)
            for (int e = 0; e < 10; e++)
                for (int f = 0; f < 40; f++) {
                    off_t size = 100;
                    for (int k = 0; k < (d + e + f) % 12; k++) size *= 3;
                    sized_file("d" + std::to_string(d) + "/e" + std::to_string(e) + "/f" +
                                   std::to_string(f),
                               size);
                }
        test_app_boot(tree->root().c_str(), MapV);
        ASSERT_TRUE(test_wait_settled(60.0));
        keep_contents_when_covered();
        colexp(root_dnode(), COLEXP_EXPAND_RECURSIVE);
        ASSERT_TRUE(test_wait_settled(60.0));
    }
    static void TearDownTestSuite() { geometry_set_lod(true); }

    void SetUp() override {
        if (current_mode != GetParam()) {
            switch_mode(GetParam());
            ASSERT_TRUE(test_wait_settled(60.0));
        }
        camera_look_at(root_dnode(), EASE_LINEAR, 0.1);
        ASSERT_TRUE(test_wait_settled(60.0));
    }
    void TearDown() override { geometry_set_lod(true); }

    // From the opening view of the root, then from close to a small file.
    template <typename Check>
    void in_both_views(Check check) {
        {
            SCOPED_TRACE("whole tree");
            check(false);
        }
        GNode *small = node_by_path(tree->path("d3/e4/f5").c_str());
        ASSERT_NE(small, nullptr);
        camera_look_at(small, EASE_LINEAR, 0.1);
        ASSERT_TRUE(test_wait_settled(60.0));
        SCOPED_TRACE("close to d3/e4/f5");
        check(true);
    }
};

TEST_P(LodPicture, LevelOfDetailChangesAtMostOnePixelInTwoHundred) {
    in_both_views([](bool close) {
        Screenshot all = frame_with_lod(false);
        LodStats stats;
        Screenshot lod = frame_with_lod(true, &stats);
        ASSERT_GT(all.width, 0);
        // The tree is big enough for the level of detail to matter.
        if (close)
            EXPECT_GT(stats.outside, 0) << "nothing was left out as outside the view";
        else
            EXPECT_GT(stats.points + stats.outside, 0) << "nothing was left out or simplified";
        EXPECT_LE(changed_share(all, lod), MAX_CHANGED);
        const char *dir = std::getenv("BRELM_PICTURE_DIR");
        if (dir && changed_share(all, lod) > MAX_CHANGED) {
            test_save_png(all, std::string(dir) + "/lod-off.png");
            test_save_png(lod, std::string(dir) + "/lod-on.png");
        }
    });
}

TEST_P(LodPicture, PicksAndHighlightsNameTheSameNodeWhereItIsThreePixelsAcross) {
    in_both_views([](bool) {
        frame_with_lod(false);
        GtkAllocation alloc;
        gtk_widget_get_allocation(viewport_area, &alloc);
        int compared = 0, highlighted = 0;
        for (int y = 2; y < alloc.height - 2; y += 23) {
            for (int x = 2; x < alloc.width - 2; x += 29) {
                geometry_set_lod(false);
                Pick all = pick_at(x, y);
                if (!all.node) continue;
                // The node covers the pixels around this one.
                bool covers = true;
                for (int dy = -1; dy <= 1 && covers; dy++)
                    for (int dx = -1; dx <= 1 && covers; dx++)
                        covers = pick_at(x + dx, y + dy).node == all.node;
                if (!covers) continue;
                geometry_set_lod(true);
                EXPECT_EQ(pick_at(x, y), all) << "pixel " << x << ", " << y;
                compared++;
                if (compared % 5 != 0 || highlighted >= 6) continue;
                // The outline the pointer gets, without and with.
                int strong_all = 0, strong_lod = 0;
                geometry_set_lod(false);
                draw_frame();
                GNode *outlined = highlight_at(x, y, &strong_all);
                geometry_set_lod(true);
                draw_frame();
                EXPECT_EQ(highlight_at(x, y, &strong_lod), outlined)
                    << "pixel " << x << ", " << y;
                EXPECT_EQ(strong_lod, strong_all);
                highlighted += outlined != nullptr;
            }
        }
        EXPECT_GT(compared, 10);
        if (GetParam() != DiscV) {
            EXPECT_GT(highlighted, 0);
        }
    });
}

// Frames of an unchanged view draw again what the last walk found; a fold
// between two such frames must show in the second.
TEST_P(LodPicture, TheFrameAfterAFoldShowsTheFold) {
    GNode *folded = node_by_path(tree->path("d3").c_str());
    ASSERT_NE(folded, nullptr);
    geometry_set_lod(true);
    draw_frame();
    draw_frame();
    Screenshot before = test_screenshot(viewport_area);
    colexp(folded, COLEXP_COLLAPSE_RECURSIVE);
    ASSERT_TRUE(test_wait_settled(60.0));
    draw_frame();
    Screenshot lod = test_screenshot(viewport_area);
    Screenshot all = frame_with_lod(false);
    EXPECT_GT(changed_share(before, lod), MAX_CHANGED) << "the fold does not show";
    EXPECT_LE(changed_share(all, lod), MAX_CHANGED);
    geometry_set_lod(true);
    colexp(folded, COLEXP_EXPAND_RECURSIVE);
    ASSERT_TRUE(test_wait_settled(60.0));
}

INSTANTIATE_TEST_SUITE_P(Modes, LodPicture, ::testing::Values(MapV, TreeV, DiscV),
                         [](const ::testing::TestParamInfo<VizMode> &info) {
                             return std::string(info.param == MapV    ? "MapV"
                                                : info.param == TreeV ? "TreeV"
                                                                      : "DiscV");
                         });

}  // namespace
