// DiscV: the petal layout on trees with exact sizes (radii, directions,
// the squeeze into 315 degrees with every second pair pushed out), and what
// the drawing puts out and picks, read back through GL feedback and
// selection in a real GL context.
#include <GL/gl.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/angles.h"
#include "core/anim.h"
#include "core/view.h"
#include "geometry/discv.h"
#include "geometry/geometry.h"
#include "geometry/lod.h"
#include "geometry/text.h"
#include "tests/geometry_fixtures.h"

namespace {

double layout_size(GNode *n) {
    double z = static_cast<double>(std::max<int64_t>(NODE_DESC(n)->size, 64));
    if (NODE_IS_DIR(n)) z += static_cast<double>(DIR_NODE_DESC(n)->subtree_size);
    return z;
}

double radius_for(double size) {
    return std::sqrt(size / std::numbers::pi);
}

// Signed difference a - b in (-180, 180].
double angle_diff(double a, double b) {
    double d = std::fmod(a - b, 360.0);
    if (d <= -180.0) d += 360.0;
    if (d > 180.0) d -= 360.0;
    return d;
}

double direction(GNode *n) {
    const XYvec &p = DISCV_GEOM(n).pos;
    return std::atan2(p.y, p.x) * 180.0 / std::numbers::pi;
}

double distance(GNode *n) {
    const XYvec &p = DISCV_GEOM(n).pos;
    return std::hypot(p.x, p.y);
}

// The angular width a child needs around a parent of radius `parent`.
double width_of(GNode *child, double parent) {
    double r = radius_for(layout_size(child));
    return 2.0 * std::asin(r / (parent + 1.5 * r)) * 180.0 / std::numbers::pi;
}

// A drawn disc as the feedback shows it: the fan's centre and its radius.
struct SeenDisc {
    double x, y, radius;
    int triangles;
};

class DiscVTest : public GeometryGL {
protected:
    void SetUp() override {
        GeometryGL::SetUp();
        current_mode = DiscV;
    }
    void TearDown() override {
        view_collapse_all(tree_top);
        current_mode = MapV;
    }

    // Fans come out as runs of triangles sharing their first vertex. The
    // labels' letters follow all discs: the polygons after the last whole
    // fan are theirs.
    static std::vector<SeenDisc> seen_discs(const Feedback &fb, double half) {
        std::vector<SeenDisc> discs;
        std::vector<bool> triangles_only;
        for (const auto &poly : fb.polygons) {
            double cx = world_x(poly[0], half), cy = world_y(poly[0], half);
            if (discs.empty() ||
                std::hypot(discs.back().x - cx, discs.back().y - cy) > 1e-3 * half) {
                double rx = world_x(poly[1], half) - cx;
                double ry = world_y(poly[1], half) - cy;
                discs.push_back({cx, cy, std::hypot(rx, ry), 0});
                triangles_only.push_back(true);
            }
            discs.back().triangles++;
            if (poly.size() != 3) triangles_only.back() = false;
            for (const auto &v : poly) EXPECT_NEAR(world_z(v), 0.0, 1e-3 * DEPTH);
        }
        while (!discs.empty() && (discs.back().triangles != 24 || !triangles_only.back())) {
            discs.pop_back();
            triangles_only.pop_back();
        }
        for (bool t : triangles_only) EXPECT_TRUE(t) << "a disc drawn as more than triangles";
        return discs;
    }
    static int pixel(double world, double half) {
        return static_cast<int>((world / half + 1.0) / 2.0 * SIZE);
    }
};

TEST_F(DiscVTest, SingleChildSitsStraightOppositeItsStem) {
    HandTree t;
    GNode *root = t.dir(t.top, "root");
    GNode *sub = t.dir(root, "sub");
    GNode *only = t.file(sub, "only.dat", 5000);
    GNode *big = t.file(root, "big.dat", 300000);
    t.finish();
    view_collapse_all(tree_top);
    view_expand(sub);  // and root
    geometry_init(DiscV);

    double r_root = radius_for(layout_size(root));
    EXPECT_DOUBLE_EQ(DISCV_GEOM(root).radius, r_root);
    // The root hangs from the metanode at 270 degrees, so it points up,
    // 1.5 radii out from a metanode one radius below the origin.
    EXPECT_NEAR(direction(root), 90.0, 1e-9);
    EXPECT_NEAR(distance(root), 1.5 * r_root, 1e-9 * r_root);
    EXPECT_EQ(DISCV_GEOM(t.top).pos.y, -r_root);

    // The largest child continues straight on, away from the stem.
    double r_big = radius_for(300000);
    EXPECT_NEAR(direction(big), 90.0, 1e-9);
    EXPECT_NEAR(distance(big), r_root + 1.5 * r_big, 1e-9 * r_root);

    // A lone child continues in its parent's direction, whichever that is.
    ASSERT_GT(std::abs(angle_diff(direction(sub), 90.0)), 10.0);
    double r_sub = radius_for(layout_size(sub));
    double r_only = radius_for(5000);
    EXPECT_NEAR(angle_diff(direction(only), direction(sub)), 0.0, 1e-9);
    EXPECT_NEAR(distance(only), r_sub + 1.5 * r_only, 1e-9 * r_sub);
    EXPECT_DOUBLE_EQ(DISCV_GEOM(only).radius, r_only);
    // theta keeps the direction the centre was placed in.
    EXPECT_NEAR(angle_diff(DISCV_GEOM(only).theta, direction(only)), 0.0, 1e-9);
}

TEST_F(DiscVTest, ChildrenFanOutLargestFirstAlternatingSides) {
    // The directory is largest through its subtree; "B" and "a" tie and go
    // in byte order, capitals first.
    HandTree t;
    GNode *root = t.dir(t.top, "root");
    GNode *d = t.dir(root, "d");
    t.file(d, "x", 50000);
    GNode *a = t.file(root, "a", 20000);
    GNode *b = t.file(root, "B", 20000);
    GNode *c = t.file(root, "c", 1000);
    t.finish();
    view_collapse_all(tree_top);
    view_expand(root);
    geometry_init(DiscV);

    double r_root = DISCV_GEOM(root).radius;
    std::vector<GNode *> sorted = {d, b, a, c};
    double total = 0.0;
    for (GNode *n : sorted) total += width_of(n, r_root);
    ASSERT_LT(total, 315.0) << "this tree must not need squeezing";
    auto w = [&](GNode *n) { return 315.0 / total * width_of(n, r_root); };

    struct Expect {
        GNode *node;
        double theta;
    };
    const Expect expects[] = {
        {d, 90.0},
        {b, 90.0 - w(d) / 2 - w(b) / 2},
        {a, 90.0 + w(d) / 2 + w(a) / 2},
        {c, 90.0 - w(d) / 2 - w(b) - w(c) / 2},
    };
    for (const Expect &e : expects) {
        SCOPED_TRACE(NODE_NAME(e.node));
        EXPECT_NEAR(angle_diff(direction(e.node), e.theta), 0.0, 1e-9);
        double r = radius_for(layout_size(e.node));
        EXPECT_NEAR(distance(e.node), r_root + 1.5 * r, 1e-9 * r_root) << "one ring only";
    }
}

TEST_F(DiscVTest, SqueezedChildrenShare315DegreesEverySecondPairPushedOut) {
    HandTree t;
    GNode *root = t.dir(t.top, "root");
    constexpr int N = 20;
    static char names[N][8];
    std::vector<GNode *> by_name(N);
    // Added in reverse: equal sizes are ordered by name, not by arrival.
    for (int k = N - 1; k >= 0; k--) {
        std::snprintf(names[k], sizeof names[k], "f%02d", k);
        by_name[k] = t.file(root, names[k], 10000);
    }
    t.finish();
    view_collapse_all(tree_top);
    view_expand(root);
    geometry_init(DiscV);

    double r_root = DISCV_GEOM(root).radius;
    double r = radius_for(10000);
    ASSERT_GT(N * width_of(by_name[0], r_root), 315.0) << "this tree must need squeezing";
    double w = 315.0 / N;

    for (int k = 0; k < N; k++) {
        SCOPED_TRACE(NODE_NAME(by_name[k]));
        GNode *n = by_name[k];
        // After the first child the sides alternate: clockwise, then
        // counter-clockwise, each pair one width farther from the axis.
        double steps = k % 2 ? -(k + 1) / 2 : k / 2;
        EXPECT_NEAR(angle_diff(direction(n), 90.0 + steps * w), 0.0, 1e-9);
        bool pushed = k % 4 == 0 || k % 4 == 3;
        EXPECT_NEAR(distance(n), r_root + 1.5 * r + (pushed ? 2.0 * r : 0.0), 1e-9 * r_root)
            << (pushed ? "outer ring" : "inner ring");
        // The stem runs through the 45 degrees left free.
        EXPECT_GT(std::abs(angle_diff(direction(n), 270.0)), w / 2);
    }

    // The two rings keep every disc clear of its siblings and the parent.
    for (int i = 0; i < N; i++) {
        const XYvec &p = DISCV_GEOM(by_name[i]).pos;
        EXPECT_GE(std::hypot(p.x, p.y), r_root + r);
        for (int j = i + 1; j < N; j++) {
            const XYvec &q = DISCV_GEOM(by_name[j]).pos;
            EXPECT_GE(std::hypot(p.x - q.x, p.y - q.y), 2.0 * r)
                << NODE_NAME(by_name[i]) << " overlaps " << NODE_NAME(by_name[j]);
        }
    }
}

TEST_F(DiscVTest, FilesUpTo64BytesShareOneDisc) {
    struct Case {
        int64_t size;
        double radius;
    };
    const Case cases[] = {
        {0, radius_for(64)},  {1, radius_for(64)},          {64, radius_for(64)},
        {65, radius_for(65)}, {100000, radius_for(100000)},
    };
    HandTree t;
    GNode *root = t.dir(t.top, "root");
    GNode *empty = t.dir(root, "empty", 0);  // a directory without bytes
    std::vector<GNode *> files;
    for (const Case &c : cases) files.push_back(t.file(root, "f", c.size));
    t.finish();
    view_collapse_all(tree_top);
    view_expand(root);
    geometry_init(DiscV);

    for (size_t i = 0; i < files.size(); i++)
        EXPECT_DOUBLE_EQ(DISCV_GEOM(files[i]).radius, cases[i].radius)
            << "size " << cases[i].size;
    EXPECT_DOUBLE_EQ(DISCV_GEOM(empty).radius, radius_for(64));
}

TEST_F(DiscVTest, DeploymentFollowsTheViewAndMorphsAreCancelled) {
    HandTree t;
    GNode *root = t.dir(t.top, "root");
    GNode *open = t.dir(root, "open");
    GNode *shut = t.dir(root, "shut");
    t.file(open, "a", 1000);
    t.file(shut, "b", 1000);
    t.finish();
    view_collapse_all(tree_top);
    view_expand(open);
    // Morphs left over from another mode must not carry on after the layout.
    DIR_GEOM(shut)->deployment = 0.5;
    anim_morph(&DIR_GEOM(shut)->deployment, EASE_LINEAR, 1.0, 100.0);
    DIR_GEOM(open)->deployment = 0.5;
    anim_morph(&DIR_GEOM(open)->deployment, EASE_LINEAR, 0.0, 100.0);
    for (GNode *n : {root, open, shut}) DIR_GEOM(n)->dir_flags = 0;

    geometry_init(DiscV);

    EXPECT_EQ(DIR_GEOM(root)->deployment, 1.0);
    EXPECT_EQ(DIR_GEOM(open)->deployment, 1.0);
    EXPECT_EQ(DIR_GEOM(shut)->deployment, 0.0);
    for (GNode *n : {root, open, shut}) {
        EXPECT_FALSE(anim_is_morphing(&DIR_GEOM(n)->deployment)) << NODE_NAME(n);
        EXPECT_TRUE(DIR_GEOM(n)->dir_flags & DLIST_A_STALE) << NODE_NAME(n);
    }
}

TEST_F(DiscVTest, EveryShownNodeIsOneFanAtItsAbsolutePosition) {
    HandTree t;
    GNode *root = t.dir(t.top, "root");
    GNode *sub = t.dir(root, "sub");
    GNode *inner = t.dir(sub, "inner");
    GNode *deep = t.file(inner, "deep", 3000);
    GNode *s1 = t.file(sub, "s1", 8000);
    GNode *big = t.file(root, "big", 60000);
    GNode *small = t.file(root, "small", 500);
    t.finish();
    view_collapse_all(tree_top);
    view_expand(inner);  // and everything above it
    geometry_init(DiscV);

    double half = 2.0 * (distance(big) + DISCV_GEOM(big).radius);
    top_view(half);
    // Direct, compiling and replayed frames put out the same discs.
    for (int frame = 0; frame < 3; frame++) {
        SCOPED_TRACE(frame);
        std::vector<SeenDisc> seen = seen_discs(gl_feedback([] { draw_geometry(1); }), half);
        // Directories draw their children (in child order) before the walk
        // descends.
        std::vector<GNode *> expected = {root, sub, big, small, inner, s1, deep};
        ASSERT_EQ(seen.size(), expected.size());
        for (size_t i = 0; i < seen.size(); i++) {
            GNode *n = expected[i];
            SCOPED_TRACE(NODE_NAME(n));
            const XYvec *p = discv_node_pos(n);
            double tol = 1e-4 * half;
            EXPECT_NEAR(seen[i].x, p->x, tol);
            EXPECT_NEAR(seen[i].y, p->y, tol);
            EXPECT_NEAR(seen[i].radius, DISCV_GEOM(n).radius, tol);
            EXPECT_EQ(seen[i].triangles, 24);
        }
    }
}

TEST_F(DiscVTest, FoldingDirectoryShrinksIntoItsCentreAndHidesGrandchildren) {
    HandTree t;
    GNode *root = t.dir(t.top, "root");
    GNode *sub = t.dir(root, "sub");
    GNode *inner = t.dir(sub, "inner");
    t.file(inner, "deep", 3000);
    GNode *leaf = t.file(sub, "leaf", 8000);
    t.finish();
    view_collapse_all(tree_top);
    view_expand(inner);
    geometry_init(DiscV);
    double half = 2.0 * (distance(sub) + distance(leaf) + DISCV_GEOM(leaf).radius);
    top_view(half);

    struct Case {
        double deployment;
        size_t discs;  // root, sub, then what sub shows
    };
    // Collapsed: none of its children. Moving: its children, scaled, but
    // nothing below them. Expanded: everything.
    const Case cases[] = {{0.0, 2}, {0.5, 4}, {1.0, 5}, {0.0, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.deployment);
        DIR_GEOM(sub)->deployment = c.deployment;
        geometry_colexp_step(sub);
        std::vector<SeenDisc> seen = seen_discs(gl_feedback([] { draw_geometry(1); }), half);
        ASSERT_EQ(seen.size(), c.discs);
        EXPECT_EQ(DIR_GEOM(sub)->dir_flags & CONTENTS_SHOWN,
                  c.deployment > 0.0 ? CONTENTS_SHOWN : 0u);
        if (c.discs < 4) continue;
        // seen[2] is inner, seen[3] leaf: offsets and radii scale with the
        // deployment around sub's centre.
        const XYvec *centre = discv_node_pos(sub);
        for (auto [i, n] : {std::pair<size_t, GNode *>{2, inner}, {3, leaf}}) {
            SCOPED_TRACE(NODE_NAME(n));
            const DiscVGeom &g = DISCV_GEOM(n);
            double tol = 1e-4 * half;
            EXPECT_NEAR(seen[i].x, centre->x + c.deployment * g.pos.x, tol);
            EXPECT_NEAR(seen[i].y, centre->y + c.deployment * g.pos.y, tol);
            EXPECT_NEAR(seen[i].radius, c.deployment * g.radius, tol);
        }
    }
}

TEST_F(DiscVTest, PicksNameTheDiscUnderThePointer) {
    HandTree t;
    GNode *root = t.dir(t.top, "root");
    GNode *open = t.dir(root, "open");
    GNode *sub = t.dir(root, "sub");
    GNode *inner = t.dir(open, "inner");
    GNode *deep = t.file(inner, "deep", 3000);
    GNode *hidden = t.file(sub, "hidden", 5000);
    GNode *big = t.file(root, "big", 60000);
    GNode *small = t.file(root, "small", 2000);
    t.finish();
    view_collapse_all(tree_top);
    view_expand(inner);  // and open and root; sub stays collapsed
    geometry_init(DiscV);
    double half = 2.0 * (distance(open) + distance(inner) + distance(deep));
    top_view(half);

    auto below = [](GNode *dir, GNode *child, double scale) {
        const XYvec *d = discv_node_pos(dir);
        return XYvec{d->x + scale * DISCV_GEOM(child).pos.x,
                     d->y + scale * DISCV_GEOM(child).pos.y};
    };
    struct Case {
        const char *what;
        XYvec at;
        std::vector<GLuint> names;
    };
    const std::vector<Case> expanded = {
        {"root", *discv_node_pos(root), {NODE_ID(root)}},
        {"big", *discv_node_pos(big), {NODE_ID(big)}},
        {"small", *discv_node_pos(small), {NODE_ID(small)}},
        {"sub", *discv_node_pos(sub), {NODE_ID(sub)}},
        {"two levels down", *discv_node_pos(deep), {NODE_ID(deep)}},
        // Where a collapsed directory's child would be there is nothing.
        {"under collapsed sub", below(sub, hidden, 1.0), {}},
    };
    // Partly unfolded: its children nearer, nothing below them.
    const std::vector<Case> moving = {
        {"inner, drawn nearer", below(open, inner, 0.8), {NODE_ID(inner)}},
        {"deep, not drawn", *discv_node_pos(deep), {}},
    };

    for (double deployment : {1.0, 0.8}) {
        DIR_GEOM(open)->deployment = deployment;
        geometry_colexp_step(open);
        // Picks while the scene is drawn directly and after it is cached.
        for (int round = 0; round < 3; round++) {
            for (const Case &c : deployment == 1.0 ? expanded : moving) {
                SCOPED_TRACE(testing::Message() << c.what << ", round " << round);
                EXPECT_EQ(pick(pixel(c.at.x, half), pixel(c.at.y, half), half), c.names);
            }
            gl_feedback([] { draw_geometry(1); });
        }
    }
}

// Every disc carries its name across its middle, directories too (their
// disc stays in the middle of their children), drawn through the lists and
// through the level-of-detail walk alike.
TEST_F(DiscVTest, DiscsCarryTheirNames) {
    text_init();
    glAlphaFunc(GL_GEQUAL, 0.0625f);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    HandTree t;
    GNode *root = t.dir(t.top, "root");
    GNode *open = t.dir(root, "open");
    t.file(open, "inside", 40000);
    GNode *big = t.file(root, "big", 90000);
    GNode *mid = t.file(root, "mid", 50000);
    t.finish();
    view_collapse_all(tree_top);
    view_expand(open);
    geometry_init(DiscV);
    double half = 0.0;
    for (GNode *n : t.nodes) {
        if (n == t.top) continue;
        const XYvec *p = discv_node_pos(n);
        half = std::max({half, std::fabs(p->x) + DISCV_GEOM(n).radius,
                         std::fabs(p->y) + DISCV_GEOM(n).radius});
    }
    half *= 1.05;
    // Dark pixels in the middle band of a disc, where its name lies.
    auto dark_in_middle = [&](const std::vector<unsigned char> &rgb, GNode *n) {
        const XYvec *p = discv_node_pos(n);
        double r = DISCV_GEOM(n).radius;
        int count = 0;
        for (int y = pixel(p->y - 0.2 * r, half); y <= pixel(p->y + 0.2 * r, half); y++)
            for (int x = pixel(p->x - 0.7 * r, half); x <= pixel(p->x + 0.7 * r, half); x++) {
                if (x < 0 || y < 0 || x >= SIZE || y >= SIZE) continue;
                const unsigned char *px = &rgb[3 * (y * SIZE + x)];
                count += px[0] + px[1] + px[2] < 120;
            }
        return count;
    };
    for (bool lod : {false, true}) {
        SCOPED_TRACE(lod ? "level of detail" : "lists");
        geometry_set_lod(lod);
        top_view(half);
        glLoadIdentity();
        std::vector<unsigned char> rgb(3 * SIZE * SIZE);
        // Glyphs met while the labels were compiled show from the next
        // pass on.
        for (int pass = 0; pass < 2; pass++) {
            text_flush();
            glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            draw_geometry(1);
        }
        glFinish();
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, SIZE, SIZE, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        for (GNode *n : {root, open, big, mid, open->children}) {
            SCOPED_TRACE(NODE_NAME(n));
            EXPECT_GT(dark_in_middle(rgb, n), 4);
        }
        if (lod) {
            EXPECT_GE(geometry_lod_stats().labels, 5);
        }
    }
    geometry_set_lod(true);
}

}  // namespace
