// Folded TreeV directories as a person sees them: a folded branch is a box
// with its folder mark and its name on top, not a bar many times taller
// than wide, on a tree of records made by hand and drawn into a real GL
// context from straight above.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>

#include "core/angles.h"
#include "core/view.h"
#include "geometry/geometry.h"
#include "geometry/text.h"
#include "tests/geometry_fixtures.h"

namespace {

constexpr double BLOCK_SIDE = 256.0;

class FoldedTreeV : public GeometryGL {
protected:
    void TearDown() override {
        view_collapse_all(tree_top);
        view_node = nullptr;
        current_mode = MapV;
    }
};

TEST_F(FoldedTreeV, AFoldedBranchIsABoxWithItsFolderMarkOnTop) {
    text_init();
    glAlphaFunc(GL_GEQUAL, 0.0625f);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    HandTree t;
    GNode *root = t.dir(t.top, "root");
    GNode *heavy = t.dir(root, "heavy");
    GNode *light = t.dir(root, "light");
    GNode *tiny = t.dir(root, "tiny");
    GNode *big = t.file(root, "big", 1000000000);
    t.file(heavy, "blob", 1000000000);
    t.file(light, "bit", 2000000);
    t.file(tiny, "x", 100);
    t.show(root);
    current_mode = TreeV;
    geometry_init(TreeV);
    top_view(1.0);
    // The first frame places the blocks on the platform.
    draw_geometry(1);

    // The larger branch stands taller, but a gigabyte stays within a few
    // sides; a small one keeps the height of its size, as files do.
    auto height = [](GNode *n) { return TREEV_GEOM(n).leaf_height; };
    EXPECT_LE(height(heavy), 3.5 * BLOCK_SIDE);
    EXPECT_GT(height(heavy), height(light));
    EXPECT_GT(height(light), BLOCK_SIDE);
    EXPECT_DOUBLE_EQ(height(tiny), std::sqrt(4096.0 + 100.0));
    EXPECT_DOUBLE_EQ(height(big), std::sqrt(1000000000.0));

    // From above, around heavy's block: its folder mark runs dark along
    // the top's edges (its name lies in the middle).
    double angle = treev_node_theta(root) + TREEV_GEOM(heavy).leaf_theta;
    double rc = treev_platform_radius(root) + TREEV_GEOM(heavy).leaf_distance;
    double ca = std::cos(angle * RAD_PER_DEG), sa = std::sin(angle * RAD_PER_DEG);
    double cx = rc * ca, cy = rc * sa, half = 160.0;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(cx - half, cx + half, cy - half, cy + half, -1e5, 1e5);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    std::vector<unsigned char> rgb(3 * SIZE * SIZE);
    // Glyphs met while the labels were compiled show from the next pass.
    for (int pass = 0; pass < 2; pass++) {
        text_flush();
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        draw_geometry(1);
    }
    glFinish();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, SIZE, SIZE, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    // The pixel of the point (dx, dy) of the block's own frame.
    auto pixel_at = [&](double dx, double dy, int ox, int oy) -> const unsigned char * {
        double wx = (rc + dx) * ca - dy * sa, wy = (rc + dx) * sa + dy * ca;
        int x = static_cast<int>((wx - cx) / half * SIZE / 2.0 + SIZE / 2.0) + ox;
        int y = static_cast<int>((wy - cy) / half * SIZE / 2.0 + SIZE / 2.0) + oy;
        if (x < 0 || y < 0 || x >= SIZE || y >= SIZE) return nullptr;
        return &rgb[3 * (y * SIZE + x)];
    };
    auto dark_near = [&](double dx, double dy) {
        for (int oy = -1; oy <= 1; oy++)
            for (int ox = -1; ox <= 1; ox++) {
                const unsigned char *p = pixel_at(dx, dy, ox, oy);
                if (p && p[0] + p[1] + p[2] < 120) return true;
            }
        return false;
    };
    // The top face itself shows between the mark and the name.
    for (auto [dx, dy] : {std::pair{0.0, 80.0}, std::pair{60.0, -80.0}}) {
        const unsigned char *p = pixel_at(dx, dy, 0, 0);
        ASSERT_NE(p, nullptr);
        EXPECT_GT(p[0] + p[1] + p[2], 200) << dx << ", " << dy;
    }
    int samples = 0, dark = 0;
    for (double d = -90.0; d <= 80.0; d += 10.0) {
        for (auto [dx, dy] :
             {std::pair{d, -112.0}, std::pair{-112.0, d}, std::pair{d, 112.0}}) {
            samples++;
            dark += dark_near(dx, dy);
        }
    }
    EXPECT_GE(dark, samples * 9 / 10) << dark << " of " << samples << " points of the mark";
}

}  // namespace
