// The labels of the 3-D view as a person sees them in the real program: a
// file whose name is far too long for its block still carries a label that
// can be read, cut at its end, in MapV and in TreeV, with the level of
// detail on as the program runs and off.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/startup.h"
#include "core/anim.h"
#include "geometry/lod.h"
#include "render/camera.h"
#include "tests/support.h"
#include "tests/view_fixtures.h"

namespace {

std::string long_name() {
    std::string s;
    for (int i = 0; i < 240; i++) s += char('a' + i % 26);
    return s;
}

class LongNames : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(test_gtk_init());
        tree = new TempTree;
        tree->file(long_name(), 400000);
        // Directories, shown collapsed: grey blocks, so that the only pale
        // yellow is the file's.
        tree->file("b/x", 100000);
        tree->file("c/y", 50000);
        test_app_boot(tree->root().c_str(), MapV);
        ASSERT_TRUE(test_wait_settled(40.0));
    }
    static void TearDownTestSuite() {
        delete tree;
        tree = nullptr;
    }
    static TempTree *tree;
};

TempTree *LongNames::tree = nullptr;

// The rows that hold a label's dark ink on a file's block: dark pixels
// with the block's lit pale yellow close by on both sides.
int label_rows(const Screenshot &shot) {
    auto yellow = [&](int x, int y) {
        const unsigned char *p = shot.at(x, y);
        return p[0] > 60 && lit_pale_yellow(p[0], p[1], p[2]);
    };
    const int reach = 8;
    int rows = 0;
    for (int y = 0; y < shot.height; y++) {
        int dark = 0;
        for (int x = reach; x + reach < shot.width; x++) {
            if (shot.at(x, y)[0] >= 40) continue;
            bool left = false, right = false;
            for (int d = 1; d <= reach; d++)
                left |= yellow(x - d, y), right |= yellow(x + d, y);
            dark += left && right;
        }
        rows += dark >= 3;
    }
    return rows;
}

TEST_F(LongNames, AreShownCutAtTheirEndNotShrunkAway) {
    GNode *file = test_node(*tree, long_name());
    ASSERT_NE(file, nullptr);
    struct Case {
        VizMode mode;
        bool lod;
    };
    for (Case c : {Case{MapV, true}, Case{MapV, false}, Case{TreeV, true}}) {
        SCOPED_TRACE(testing::Message()
                     << (c.mode == MapV ? "MapV" : "TreeV") << (c.lod ? " with" : " without")
                     << " level of detail");
        geometry_set_lod(c.lod);
        if (current_mode != c.mode) switch_mode(c.mode);
        ASSERT_TRUE(test_wait_settled(40.0));
        camera_look_at(file, EASE_LINEAR, 0.01);
        camera_finish_moves();
        Screenshot shot = test_view_frame();
        ASSERT_GT(shot.width, 0);
        test_save_png(shot, test_picture_path(std::string("long-name-") +
                                              (c.mode == MapV ? "mapv" : "treev") +
                                              (c.lod ? "-lod" : "")));
        int rows = label_rows(shot);
        // Shrunk to fit whole, 240 letters four times as high as wide
        // would stand a pixel or two high, below what the view draws.
        EXPECT_GT(rows, shot.height / 50) << "the label is too small to read, or gone";
    }
    geometry_set_lod(true);
}

}  // namespace
