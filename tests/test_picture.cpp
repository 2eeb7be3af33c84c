// What a person sees of MapV: the real program scans a small tree, flies to
// it, and the X server's pixels show directory and file blocks in their
// colours, the cursor brackets, and the same frame again after a pick.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "render/anim.h"
#include "render/viewport.h"
#include "tests/support.h"
#include "tests/view_fixtures.h"

namespace {

struct Tally {
    int directory = 0;  // lit #A0A0A0: grey
    int file = 0;       // lit #FFFFA0: pale yellow
    int cursor = 0;     // the visible brackets, unlit white
};

Tally classify(const Screenshot &shot) {
    Tally t;
    for (int y = 0; y < shot.height; y++) {
        for (int x = 0; x < shot.width; x++) {
            const unsigned char *p = shot.at(x, y);
            int r = p[0], g = p[1], b = p[2];
            if (r == 255 && g == 255 && b == 255) {
                t.cursor++;
                continue;
            }
            if (r < 24) continue;  // background, labels, unlit edges
            if (lit_grey(r, g, b) && r <= 170)
                t.directory++;
            else if (lit_pale_yellow(r, g, b))
                t.file++;
        }
    }
    return t;
}

class Picture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(test_gtk_init());
        tree = new TempTree;
        tree->file("big.dat", 400000);
        tree->file("medium.txt", 150000);
        tree->file("small.txt", 40000);
        tree->file("empty", 0);
        tree->dir("docs");
        tree->file("docs/manual.txt", 120000);
        tree->file("docs/notes.txt", 30000);
        tree->dir("src");
        tree->file("src/main.c", 60000);
        test_app_boot(tree->root().c_str(), MapV);
        ASSERT_TRUE(test_wait_settled(40.0));
    }
    static void TearDownTestSuite() {
        delete tree;
        tree = nullptr;
    }

    static TempTree *tree;
};

TempTree *Picture::tree = nullptr;

TEST_F(Picture, BlocksShowInTheirKindColoursWithTheCursor) {
    Screenshot shot = test_view_frame();
    ASSERT_GT(shot.width, 0);
    test_save_png(shot, test_picture_path("mapv"));

    Tally t = classify(shot);
    int all = shot.width * shot.height;
    EXPECT_GT(t.directory, all / 100) << "directory blocks";
    EXPECT_GT(t.file, all / 100) << "file blocks";
    EXPECT_GT(t.cursor, 40) << "cursor brackets";
}

TEST_F(Picture, FrameAfterAPickEqualsTheFrameBefore) {
    Screenshot before = test_view_frame();
    ASSERT_GT(before.width, 0);
    uint32_t part = 0;
    GNode *hit = viewport_pick_node(before.width / 2, before.height / 2, &part);
    EXPECT_NE(hit, nullptr);
    Screenshot after = test_view_frame();
    EXPECT_TRUE(same_pixels(before, after));
}

}  // namespace
