// What a person sees of MapV: the real program scans a small tree, flies to
// it, and the X server's pixels show directory and file blocks in their
// colours, the cursor brackets, and the same frame again after a pick.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "color/color.h"
#include "core/anim.h"
#include "render/viewport.h"
#include "tests/support.h"
#include "tests/view_fixtures.h"

namespace {

struct Tally {
    int directory = 0;  // lit #A0A0A0 mixed with what it holds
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
            if (lit_directory(r, g, b))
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

// Directories tell what they hold, and still differ from files: by kind
// the grey mixed with the pale yellow of the files in them (blue at 0.771
// of red, where a file's is at 0.627), by time with the red of the newest
// end of the rainbow, where all of this tree's stamps lie.
TEST_F(Picture, DirectoriesShowTheTintOfWhatTheyHold) {
    auto tally = [](const Screenshot &shot, auto tinted) {
        int n = 0;
        for (int y = 0; y < shot.height; y++)
            for (int x = 0; x < shot.width; x++) {
                const unsigned char *p = shot.at(x, y);
                if (p[0] > 40 && tinted(p[0], p[1], p[2])) n++;
            }
        return n;
    };
    Screenshot kinds = test_view_frame();
    ASSERT_GT(kinds.width, 0);
    int all = kinds.width * kinds.height;
    EXPECT_GT(tally(kinds,
                    [](int r, int g, int b) {
                        return std::abs(r - g) <= 3 && std::abs(b - 0.771 * r) <= 4;
                    }),
              all / 50);

    color_set_mode(COLOR_BY_TIMESTAMP);
    Screenshot times = test_view_frame();
    color_set_mode(COLOR_BY_NODETYPE);
    ASSERT_GT(times.width, 0);
    test_save_png(times, test_picture_path("mapv-time"));
    EXPECT_GT(tally(times,
                    [](int r, int g, int b) {
                        return std::abs(g - b) <= 3 && g > 0.33 * r && g < 0.44 * r;
                    }),
              all / 50);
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
