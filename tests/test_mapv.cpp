// MapV: the row layout on trees with exact sizes, and what the drawing puts
// out (folder outlines, labels, the scale of moving directories, the cursor
// brackets), read back through GL feedback.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "color/color.h"
#include "core/anim.h"
#include "core/view.h"
#include "geometry/geometry.h"
#include "geometry/lod.h"
#include "geometry/mapv.h"
#include "geometry/text.h"
#include "render/camera.h"
#include "tests/geometry_fixtures.h"

namespace {

// The single-precision directory bevel as the layout uses it.
constexpr double BEVEL = 0.03200000151991844;

// Sizes below 256 count as 256, so a file of 1 byte weighs 256 and one of 257 bytes weighs 257. A
// directory raises its own size the same way and then adds the sizes below it: size 0 with 5000
// bytes inside gives 5256.
double layout_size(GNode *n) {
    double z = std::max<double>(NODE_DESC(n)->size, 256.0);
    if (NODE_IS_DIR(n)) z += static_cast<double>(DIR_NODE_DESC(n)->subtree_size);
    return z;
}

double area(GNode *n) {
    const MapVGeom &g = MAPV_GEOM(n);
    return (g.c1.x - g.c0.x) * (g.c1.y - g.c0.y);
}

// The floor a directory's children are packed on, from its footprint.
struct Floor {
    // Centre of the floor, its width and depth after bevel and gap are taken off, and k, the area
    // given to one unit of layout size.
    double cx, cy, w2, d2, k;
    double right() const { return cx + w2 / 2; }
    double left() const { return cx - w2 / 2; }
    double far() const { return cy + d2 / 2; }
    double near() const { return cy - d2 / 2; }
};

// Works the floor out afresh from the finished footprint, so the tests have something to hold the
// layout against. A footprint of 1000 x 1000 and height 384 loses a bevel of 32 on each side,
// leaving 936; the gap is 9.36, and the floor is 926.64 wide and deep. Needs a directory with
// children, since k divides by a sum over them.
Floor floor_of(GNode *dir) {
    const MapVGeom &g = MAPV_GEOM(dir);
    double w = g.c1.x - g.c0.x, d = g.c1.y - g.c0.y, h = g.height;
    // The bevel is a share of each side but never wider than the block is high, and it comes off
    // both ends of the side.
    double w1 = w - 2 * std::min(h, BEVEL * w), d1 = d - 2 * std::min(h, BEVEL * d);
    // One hundredth of the side of a square of equal area. The cap of a third of the shorter side
    // keeps a long, thin floor from being used up by the gap.
    double gap = std::min(0.01 * std::sqrt(w1 * d1), std::min(w1, d1) / 3);
    Floor f{(g.c0.x + g.c1.x) / 2, (g.c0.y + g.c1.y) / 2, w1 - gap, d1 - gap, 0};
    double sum = 0;
    for (GNode *c = dir->children; c; c = c->next)
        sum += std::pow(std::sqrt(layout_size(c)) + gap, 2);
    // Each child claims a square of its size's root plus the gap; k stretches the sum of these
    // claims to fill the floor exactly.
    f.k = f.w2 * f.d2 / sum;
    return f;
}

// A row as seen from the footprints: each child centred in its cell, the
// cells of a row sharing its depth.
struct Cell {
    // The child whose footprint lies inside this cell.
    GNode *node;
    double x0, x1;  // cell extent along x
};
// top is the far edge in y, and the row reaches from there towards smaller y. Cells are kept in
// child order, which runs from right to left.
struct Row {
    double top, depth;
    std::vector<Cell> cells;
};

// Recovers the rows without asking the layout for them. Consecutive children with the same centre
// in y belong to one row, and the first child of a row fixes its depth, as twice the distance from
// the row's top to that centre.
std::vector<Row> rows_of(GNode *dir) {
    Floor f = floor_of(dir);
    std::vector<Row> rows;
    double top = f.far();
    double tol = 1e-9 * f.d2;
    for (GNode *c = dir->children; c; c = c->next) {
        const MapVGeom &g = MAPV_GEOM(c);
        double centre_y = (g.c0.y + g.c1.y) / 2;
        if (rows.empty() ||
            std::abs(centre_y - (rows.back().top - rows.back().depth / 2)) > tol) {
            // The next row begins where the last one ends, so this has to happen before the new
            // depth is taken from top.
            if (!rows.empty()) top -= rows.back().depth;
            rows.push_back({top, 2 * (top - centre_y), {}});
        }
        // The margin is the same on all four sides, so the one measured in y also widens the
        // footprint to its cell in x. In a row 100 deep, a footprint 90 deep from x = 10 to 60 has
        // a margin of 5 and a cell from 5 to 65.
        double m = (rows.back().depth - (g.c1.y - g.c0.y)) / 2;
        rows.back().cells.push_back({c, g.c0.x - m, g.c1.x + m});
    }
    return rows;
}

// The cells of every directory tile its floor exactly, rows from the far
// side, cells from the right, each footprint k times its layout size.
void expect_tiling(GNode *dir, const std::string &where) {
    // Without children there is nothing to tile, and floor_of would divide by a sum of zero.
    if (!dir->children) return;
    Floor f = floor_of(dir);
    double tol = 1e-9 * std::max(f.w2, f.d2);
    std::vector<Row> rows = rows_of(dir);
    // y moves down row by row from the far edge, and x moves left cell by cell from the right
    // edge. Any hole or overlap shows up as a cell edge away from the running position, or as a
    // row that misses the left edge.
    double y = f.far();
    for (const Row &row : rows) {
        EXPECT_NEAR(row.top, y, tol) << where;
        double x = f.right();
        for (const Cell &cell : row.cells) {
            EXPECT_NEAR(cell.x1, x, tol) << where << " " << NODE_NAME(cell.node);
            EXPECT_GT(cell.x1, cell.x0) << where;
            x = cell.x0;
            // The gap is part of the cell, not of the footprint, so the footprint itself is k
            // times the layout size with no gap in it.
            EXPECT_NEAR(area(cell.node), f.k * layout_size(cell.node), 1e-9 * area(cell.node))
                << where << " " << NODE_NAME(cell.node);
        }
        EXPECT_NEAR(x, f.left(), tol) << where << " row at " << row.top;
        y -= row.depth;
    }
    // The row depths come from where the children were placed, so their adding up to the floor's
    // depth is what shows that the rows fill it.
    EXPECT_NEAR(y, f.near(), tol) << where;
    // Directories stand before files in the child list, so the walk can stop at the first file.
    for (GNode *c = dir->children; c && NODE_IS_DIR(c); c = c->next)
        expect_tiling(c, where + "/" + NODE_NAME(c));
}

// A named tree shape; `root` is the root directory.
struct Shape {
    // Printed with failures and used as the key by shape().
    const char *name;
    std::function<void(HandTree &, GNode *root)> build;
};

// Forty distinct names, enough for the largest flat shape and for the forty nested levels of the
// deep tree test.
const char *const names[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j",
                             "k", "l", "m", "n", "o", "p", "q", "r", "s", "t",
                             "u", "v", "w", "x", "y", "z", "A", "B", "C", "D",
                             "E", "F", "G", "H", "I", "J", "K", "L", "M", "N"};

const Shape shapes[] = {
    {"small files",
     [](HandTree &t, GNode *r) {
         // Sizes on both sides of the 256 byte minimum.
         t.file(r, "s257", 257);
         t.file(r, "s256", 256);
         t.file(r, "s1", 1);
         t.file(r, "s0", 0);
     }},
    {"single file", [](HandTree &t, GNode *r) { t.file(r, "only", 5000); }},
    {"ten equal files",
     [](HandTree &t, GNode *r) {
         for (int i = 0; i < 10; i++) t.file(r, names[i], 1000);
     }},
    {"forty equal files",
     [](HandTree &t, GNode *r) {
         for (int i = 0; i < 40; i++) t.file(r, names[i], 3000);
     }},
    {"nested",
     [](HandTree &t, GNode *r) {
         GNode *d1 = t.dir(r, "d1");
         GNode *d2 = t.dir(r, "d2", 0);  // empty, of size 0
         GNode *d11 = t.dir(d1, "d11");
         t.file(d11, "deep", 70000);
         t.file(d1, "x", 30000);
         t.file(d1, "y", 10);
         t.file(r, "big", 200000);
         t.file(r, "link", 40, NodeKind::symlink);
         (void)d2;
     }},
    {"one big, two small",
     [](HandTree &t, GNode *r) {
         // Nearly the whole floor goes to one file, which leaves slivers for the other two.
         t.file(r, "huge", 1000000);
         t.file(r, "small1", 300);
         t.file(r, "small2", 300);
     }},
};

// Owns a tree for the length of one test and puts it through the layout. The layout and the view
// work on global state, so two of these should not be alive at once.
struct Built {
    HandTree t;
    GNode *root;
    // Laid out by mapv_init alone, or, with `full`, through geometry_init
    // as for drawing.
    explicit Built(const Shape &shape, int64_t root_size = 4096, bool full = false) {
        // The root directory hangs below t.top, so the subtree size of t.top includes the root's
        // own size.
        root = t.dir(t.top, "root", root_size);
        shape.build(t, root);
        t.show(root);
        if (full)
            geometry_init(MapV);
        else
            mapv_init();
    }
    // The body runs before the member t is destroyed, so the nodes still exist while they are
    // collapsed. Clearing view_node keeps the global from pointing into a tree that is gone.
    ~Built() {
        view_collapse_all(tree_top);
        view_node = nullptr;
    }
    // Searches the nodes of the whole tree, not just the root's children, so "deep" is found two
    // directories down. Gives the first match, or null if there is none.
    GNode *child(const char *name) const {
        for (GNode *n : t.nodes)
            if (std::strcmp(NODE_NAME(n), name) == 0) return n;
        return nullptr;
    }
};

const Shape &shape(const char *name) {
    for (const Shape &s : shapes)
        if (std::strcmp(s.name, name) == 0) return s;
    // A misspelt shape name ends the test with that name in the message instead of running it on
    // some other shape.
    throw std::logic_error(name);
}

TEST(MapVLayout, CellsTileEveryFloor) {
    for (const Shape &s : shapes) {
        Built b(s);
        expect_tiling(b.root, s.name);
    }
}

TEST(MapVLayout, RootIsACentredRectangleOfTheWholeSize) {
    Built b(shape("nested"));
    const MapVGeom &g = MAPV_GEOM(b.root);
    // Taken from the node above the root, so that the root's own 4096 bytes are part of the total.
    double total = static_cast<double>(DIR_NODE_DESC(b.t.top)->subtree_size);
    EXPECT_NEAR(area(b.root), total, 1e-9 * total);
    // Area and ratio together fix both sides: a total of 120 would give a root 12 wide and 10
    // deep.
    EXPECT_NEAR((g.c1.x - g.c0.x) / (g.c1.y - g.c0.y), 1.2, 1e-12);
    EXPECT_DOUBLE_EQ(g.c0.x, -g.c1.x);
    EXPECT_DOUBLE_EQ(g.c0.y, -g.c1.y);

    struct Case {
        const char *name;
        double height;
    };
    const Case heights[] = {{"root", 384}, {"d1", 384},  {"d2", 384},  {"d11", 384},
                            {"deep", 128}, {"big", 128}, {"link", 128}};
    for (const Case &c : heights)
        EXPECT_EQ(MAPV_GEOM(b.child(c.name)).height, c.height) << c.name;
    // The node above the root has no height, so the root block stands at 0 and its top lies at
    // 384.
    EXPECT_EQ(MAPV_GEOM(b.t.top).height, 0.0);
}

TEST(MapVLayout, EmptyRootOfSizeZeroStillHasAFloor) {
    Shape nothing{"nothing", [](HandTree &, GNode *) {}};
    Built b(nothing, 0);
    // A total of 0 must not give a footprint of no area, since sides and scales are divided by
    // what comes from it.
    EXPECT_GT(area(b.root), 0.0);
    EXPECT_TRUE(std::isfinite(MAPV_GEOM(b.root).c1.x));
}

TEST(MapVLayout, FilesUpTo256BytesShareOneFootprint) {
    Built b(shape("small files"));
    double a256 = area(b.child("s256"));
    for (const char *n : {"s0", "s1"}) EXPECT_NEAR(area(b.child(n)), a256, 1e-9 * a256) << n;
    EXPECT_NEAR(area(b.child("s257")) / a256, 257.0 / 256.0, 1e-9);
}

TEST(MapVLayout, SingleChildIsCentredWithAnEvenMargin) {
    Built b(shape("single file"));
    Floor f = floor_of(b.root);
    const MapVGeom &g = MAPV_GEOM(b.child("only"));
    // Left, right, near and far margin, in that order. All are compared with the first, which has
    // been shown to be positive.
    double margins[] = {g.c0.x - f.left(), f.right() - g.c1.x, g.c0.y - f.near(),
                        f.far() - g.c1.y};
    EXPECT_GT(margins[0], 0.0);
    for (double m : margins) EXPECT_NEAR(m, margins[0], 1e-9 * f.w2);
    std::vector<Row> rows = rows_of(b.root);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_NEAR(rows[0].depth, f.d2, 1e-9 * f.d2);
}

// Equal cells share the width, so each added cell makes the others narrower and the row deeper. On
// a floor of 100 x 100 with ten cells, three in a row are 33.3 wide and 30 deep, so the row stays
// open; four are 25 wide and 40 deep, and it closes. The rows then hold 4, 4 and 2.
TEST(MapVLayout, EqualChildrenCloseARowAtTheFirstCellDeeperThanWide) {
    for (const char *name : {"ten equal files", "forty equal files"}) {
        Built b(shape(name));
        Floor f = floor_of(b.root);
        std::vector<Row> rows = rows_of(b.root);
        ASSERT_GE(rows.size(), 2u) << name;
        for (size_t r = 0; r < rows.size(); r++) {
            const Row &row = rows[r];
            double w = row.cells[0].x1 - row.cells[0].x0;
            for (const Cell &c : row.cells) EXPECT_NEAR(c.x1 - c.x0, w, 1e-9 * f.w2) << name;
            if (r + 1 == rows.size()) continue;  // the last row takes what is left
            size_t j = row.cells.size();
            // The row as it stands is past the limit: its cells are deeper than wide.
            EXPECT_LT(w, row.depth) << name << " row " << r;
            // One cell fewer and the row would still have been open.
            double fewer_depth = row.depth * (j - 1) / j;
            // With j - 1 cells the same width is shared by fewer and the depth shrinks in
            // proportion. Those cells must have been at least as wide as deep, or the row would
            // have closed earlier.
            EXPECT_GE(f.w2 / (j - 1), fewer_depth) << name << " row " << r;
        }
    }
}

TEST(MapVLayout, FirstChildSitsInTheFarRightCorner) {
    struct Case {
        const char *shape;
        const char *first;
    };
    // In "nested" the first child is the directory d1, although the file
    // "big" is larger.
    const Case cases[] = {
        {"nested", "d1"}, {"one big, two small", "huge"}, {"ten equal files", "a"}};
    for (const Case &c : cases) {
        Built b(shape(c.shape));
        Floor f = floor_of(b.root);
        GNode *first = b.child(c.first);
        // Makes sure of the child order first, because the position checks below speak about the
        // head of the list.
        ASSERT_EQ(b.root->children, first) << c.shape;
        // Its cell is the first of the far row, starting at the right edge,
        // with the footprint an even margin inside it.
        std::vector<Row> rows = rows_of(b.root);
        EXPECT_EQ(rows[0].cells[0].node, first) << c.shape;
        EXPECT_NEAR(rows[0].top, f.far(), 1e-9 * f.d2) << c.shape;
        EXPECT_NEAR(rows[0].cells[0].x1, f.right(), 1e-9 * f.w2) << c.shape;
        const MapVGeom &g = MAPV_GEOM(first);
        EXPECT_GT(f.right() - g.c1.x, 0.0) << c.shape;
        // The same margin in x and in y shows that the footprint is centred in its cell and not
        // merely inside it.
        EXPECT_NEAR(f.right() - g.c1.x, f.far() - g.c1.y, 1e-9 * f.w2) << c.shape;
    }
}

// A row is stretched across the floor whatever it holds, so a small child left alone in the last
// row becomes very wide and very shallow.
TEST(MapVLayout, LastSmallCellSpansTheWholeWidthAsAStrip) {
    Built b(shape("one big, two small"));
    Floor f = floor_of(b.root);
    std::vector<Row> rows = rows_of(b.root);
    ASSERT_GE(rows.size(), 2u);
    const Row &last = rows.back();
    ASSERT_EQ(last.cells.size(), 1u);
    EXPECT_NEAR(last.cells[0].x1 - last.cells[0].x0, f.w2, 1e-9 * f.w2);
    const MapVGeom &g = MAPV_GEOM(last.cells[0].node);
    EXPECT_GT((g.c1.x - g.c0.x) / (g.c1.y - g.c0.y), 5.0);
}

TEST(MapVLayout, DeploymentFollowsTheViewAndMorphsAreCancelled) {
    Built b(shape("nested"));
    GNode *d1 = b.child("d1"), *d11 = b.child("d11"), *d2 = b.child("d2");
    // Leaves a morph running on the value that mapv_arrange is about to set; if it were not
    // cancelled, it would go on writing to the deployment afterwards.
    anim_morph(&DIR_GEOM(d11)->deployment, EASE_LINEAR, 1.0, 10.0);
    view_expand(d11);  // and d1
    // Cleared here so that the stale flags found below must have been set by mapv_arrange.
    for (GNode *d : {b.root, d1, d11, d2}) DIR_GEOM(d)->dir_flags = 0;
    mapv_arrange(b.root);

    struct Case {
        GNode *dir;
        double deployment;
    };
    // d2 was never expanded, so it has to come out at 0 while its siblings' branch is at 1.
    const Case cases[] = {{b.root, 1.0}, {d1, 1.0}, {d11, 1.0}, {d2, 0.0}};
    for (const Case &c : cases) {
        EXPECT_EQ(DIR_GEOM(c.dir)->deployment, c.deployment) << NODE_NAME(c.dir);
        EXPECT_TRUE(DIR_GEOM(c.dir)->dir_flags & DLIST_A_STALE) << NODE_NAME(c.dir);
    }
    EXPECT_FALSE(anim_is_morphing(&DIR_GEOM(d11)->deployment));
}

// The first cursor box is the root's footprint blown up about the origin, by 4 when the root
// itself is viewed and by 1.25 otherwise. In z it reaches a quarter of the root's depth each way,
// times the same factor: a depth of 100 with factor 4 gives -100 to 100.
TEST(MapVLayout, CursorStartsAroundTheRoot) {
    struct Case {
        bool view_root;
        double k;
    };
    for (Case c : {Case{true, 4.0}, Case{false, 1.25}}) {
        Built b(shape("nested"));
        view_node = c.view_root ? b.root : b.child("d1");
        // Built has already laid the tree out, but before view_node was chosen; the box depends on
        // view_node, so the layout has to run again.
        mapv_init();
        const MapVGeom &g = MAPV_GEOM(b.root);
        double d = g.c1.y - g.c0.y;
        const double want[2][3] = {{c.k * g.c0.x, c.k * g.c0.y, -c.k * 0.25 * d},
                                   {c.k * g.c1.x, c.k * g.c1.y, c.k * 0.25 * d}};
        for (int i = 0; i < 2; i++)
            for (int a = 0; a < 3; a++) EXPECT_DOUBLE_EQ(cursor_prev_box[i][a], want[i][a]);
    }
}

class MapVDraw : public GeometryGL {
protected:
    static void SetUpTestSuite() {
        // This static function hides the base's one of the same name, so the base has to be called
        // by hand, and before the colours are set up.
        GeometryGL::SetUpTestSuite();
        color_init();
    }
    // What the directories' lists hold: level of detail off.
    void SetUp() override {
        GeometryGL::SetUp();
        camera.flight_progress = 1.0;
        geometry_set_lod(false);
    }
    // Level of detail is a global switch, so it goes back on for the tests that follow.
    void TearDown() override { geometry_set_lod(true); }
    // Half the side of the square view. The root is centred and wider than deep, so its right edge
    // plus a tenth covers it in both directions.
    static double half_of(GNode *root) { return MAPV_GEOM(root).c1.x * 1.1; }
    // Glyph quads in a feedback, however GL split them into triangles.
    static size_t quads(const Feedback &fb) {
        // A polygon of n corners counts as n - 2 triangles, so one quad makes two whether it
        // arrives whole or already split.
        size_t triangles = 0;
        for (const auto &p : fb.polygons) triangles += p.size() - 2;
        return triangles / 2;
    }
    // Gives -1e9 when nothing was drawn, which fails a comparison with any real height.
    static double max_height(const Feedback &fb) {
        double top = -1e9;
        for (const auto &p : fb.polygons)
            for (const auto &v : p) top = std::max(top, world_z(v));
        return top;
    }
};

TEST_F(MapVDraw, CollapsedDirectoryShowsFolderAndNameExpandedShowsNeither) {
    Shape s{"", [](HandTree &t, GNode *r) {
                GNode *sub = t.dir(r, "sub");
                t.file(sub, "inside", 5000);
                t.file(r, "f.txt", 3000);
            }};
    Built b(s, 4096, true);
    GNode *sub = b.child("sub");
    double half = half_of(b.root);
    top_view(half);
    mapv_draw(1);

    // Only the collapsed sub draws lines in the geometry pass: its folder,
    // one strip of seven segments on its own top face.
    scene_stage = 0;
    Feedback geometry = gl_feedback([] { mapv_draw(0); });
    ASSERT_EQ(geometry.lines.size(), 7u);
    const MapVGeom &g = MAPV_GEOM(sub);
    for (const auto &[a, e] : geometry.lines) {
        for (const auto &v : {a, e}) {
            // The root's 384 plus sub's own 384: the folder lies on top of sub, which stands on
            // the root.
            EXPECT_NEAR(world_z(v), 768.0, 0.01);
            EXPECT_GT(world_x(v, half), g.c0.x);
            EXPECT_LT(world_x(v, half), g.c1.x);
        }
    }

    // Its label: one glyph per character, centred on its top face, inside
    // the label box.
    Feedback label = gl_feedback([&] { glCallList(DIR_GEOM(sub)->dlist_b); });
    ASSERT_EQ(quads(label), 3u);
    double lo = 1e9, hi = -1e9;
    for (const auto &p : label.polygons)
        for (const auto &v : p) {
            lo = std::min(lo, world_x(v, half));
            hi = std::max(hi, world_x(v, half));
            // The list is called here on its own and reads as height 0, although the face lies at
            // 768 in the scene. The height is not part of the list but comes from the matrix in
            // force when it is called.
            EXPECT_NEAR(world_z(v), 0.0, 0.01);
        }
    double bevel = std::min(384.0, BEVEL * (g.c1.x - g.c0.x));
    EXPECT_NEAR((lo + hi) / 2, (g.c0.x + g.c1.x) / 2, 0.01 * (g.c1.x - g.c0.x));
    // The label may take up 0.8125 of the top face between the bevels. A footprint 1000 wide has
    // bevels of 32, a face of 936 and so a limit of 760.5.
    EXPECT_LE(hi - lo, 0.8125 * (g.c1.x - g.c0.x - 2 * bevel) + 0.01);

    // The root is expanded: its label list names only its file.
    Feedback root_labels = gl_feedback([&] { glCallList(DIR_GEOM(b.root)->dlist_b); });
    EXPECT_EQ(quads(root_labels), std::strlen("f.txt"));

    // Expanded, sub names its file and no longer itself.
    view_expand(sub);
    // Expanding changes the view's state only; arranging again carries it over to the deployment
    // that drawing goes by.
    mapv_arrange(b.root);
    mapv_draw(1);
    Feedback sub_labels = gl_feedback([&] { glCallList(DIR_GEOM(sub)->dlist_b); });
    EXPECT_EQ(quads(sub_labels), std::strlen("inside"));
    scene_stage = 0;
    EXPECT_TRUE(gl_feedback([] { mapv_draw(0); }).lines.empty());
}

// Names in any script: drawn once with the names and then with question
// marks in their place (as many as they have cells, and as many as they
// have bytes), the labels of the first three differ from the question
// marks, the real "????" is the same.
const char *const SCRIPT_NAMES[3][4] = {
    {"\u00c4\u00d6\u00dc", "\u03a9\u03bc\u03ad\u03b3\u03b1", "\u65e5\u672c\u8a9e", "????"},
    {"???", "?????", "??????", "????"},
    {"??????", "??????????", "?????????", "????"},
};
// Set by the loop of the test below and read by its build lambda, which captures nothing. It is
// left at 3, one past the last row of SCRIPT_NAMES, so it is only good as an index inside that
// loop.
int script_variant = 0;

TEST_F(MapVDraw, NamesInEveryScriptShowTheirOwnGlyphs) {
    text_init();
    glAlphaFunc(GL_GEQUAL, 0.0625f);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    std::vector<unsigned char> pixels[3];
    // Filled anew in each round, so the comparison uses the last round's rectangles for all three
    // images. That relies on the four files of equal size lying in the same places each time.
    double boxes[4][4];  // pixel rectangles of the four blocks
    for (script_variant = 0; script_variant < 3; script_variant++) {
        Shape s{"", [](HandTree &t, GNode *r) {
                    for (const char *name : SCRIPT_NAMES[script_variant]) t.file(r, name, 5000);
                }};
        Built b(s, 4096, true);
        double half = half_of(b.root);
        top_view(half);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        text_flush();
        mapv_draw(1);
        // Once more: glyphs met while the labels were compiled show from
        // the next pass on.
        text_flush();
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        mapv_draw(1);
        glFinish();
        pixels[script_variant].resize(3 * SIZE * SIZE);
        // Rows are read without padding, to match the buffer of exactly 3 * SIZE * SIZE bytes and
        // the indexing further down.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, SIZE, SIZE, GL_RGB, GL_UNSIGNED_BYTE, pixels[script_variant].data());
        for (int i = 0; i < 4; i++) {
            const MapVGeom &g = MAPV_GEOM(b.child(SCRIPT_NAMES[script_variant][i]));
            // Maps -half to pixel 0 and +half to pixel SIZE. The root's right edge, at half / 1.1,
            // lands at about 0.95 of the image.
            boxes[i][0] = (g.c0.x / half + 1.0) / 2.0 * SIZE;
            boxes[i][1] = (g.c0.y / half + 1.0) / 2.0 * SIZE;
            boxes[i][2] = (g.c1.x / half + 1.0) / 2.0 * SIZE;
            boxes[i][3] = (g.c1.y / half + 1.0) / 2.0 * SIZE;
        }
    }
    for (int i = 0; i < 4; i++) {
        int differ[3] = {0, 0, 0}, dark = 0;
        // Two pixels are left out along each edge, so that the outline of a block does not count
        // as a difference. Rows count up from the bottom, as glReadPixels delivers them.
        for (int y = static_cast<int>(boxes[i][1]) + 2; y < boxes[i][3] - 2; y++)
            for (int x = static_cast<int>(boxes[i][0]) + 2; x < boxes[i][2] - 2; x++) {
                const unsigned char *a = &pixels[0][3 * (y * SIZE + x)];
                for (int v = 1; v < 3; v++)
                    differ[v] += std::abs(a[0] - pixels[v][3 * (y * SIZE + x)]) > 64;
                dark += a[0] < 64;  // black ink on the grey block
            }
        EXPECT_GT(dark, 30) << SCRIPT_NAMES[0][i] << ": no label";
        for (int v = 1; v < 3; v++) {
            if (i < 3)
                EXPECT_GT(differ[v], 30) << SCRIPT_NAMES[0][i] << " is drawn as question marks";
            else
                EXPECT_EQ(differ[v], 0) << "\"????\" is not drawn as question marks";
        }
    }
}

TEST_F(MapVDraw, BlocksAreTruncatedPyramidsByKindWithoutBottom) {
    struct Case {
        NodeKind kind;
        double height;
        double inset_x, inset_y;  // min(height, ratio * side) on a 300 x 200 block
    };
    const Case cases[] = {
        {NodeKind::directory, 128.0, 0.032 * 300, 0.032 * 200},
        {NodeKind::regularfile, 128.0, 0.064 * 300, 0.064 * 200},
        {NodeKind::symlink, 128.0, 0.333 * 300, 0.333 * 200},
        {NodeKind::chardevice, 128.0, 75.0, 50.0},
        {NodeKind::blockdevice, 128.0, 75.0, 50.0},
        {NodeKind::pipe, 128.0, 0.0, 0.0},
        {NodeKind::socket, 128.0, 0.0, 0.0},
        {NodeKind::unknown, 128.0, 0.0, 0.0},
        // A low block: the bevel stops at its height.
        {NodeKind::symlink, 20.0, 20.0, 20.0},
    };
    const double half = 400.0;
    top_view(half);
    for (const Case &c : cases) {
        HandTree t;
        GNode *node = t.file(t.top, "n", 1, c.kind);
        // The footprint is set by hand and no layout runs, so the expected insets follow from the
        // numbers in the table alone.
        MAPV_GEOM(node) = {{-150.0, -100.0}, {150.0, 100.0}, c.height};
        Feedback fb = gl_feedback([&] { mapv_draw_block(node); });
        double lo_x = 1e9, hi_x = -1e9, lo_y = 1e9, hi_y = -1e9;
        int bottoms = 0;
        for (const auto &p : fb.polygons) {
            // Both start true and are struck out by the first corner at another height, so what
            // remains is a polygon lying wholly in the top or the bottom plane.
            bool top = true, bottom = true;
            for (const auto &v : p) {
                top = top && std::abs(world_z(v) - c.height) < 0.05;
                bottom = bottom && std::abs(world_z(v)) < 0.05;
            }
            bottoms += bottom;
            if (!top) continue;
            for (const auto &v : p) {
                lo_x = std::min(lo_x, world_x(v, half));
                hi_x = std::max(hi_x, world_x(v, half));
                lo_y = std::min(lo_y, world_y(v, half));
                hi_y = std::max(hi_y, world_y(v, half));
            }
        }
        int kind = static_cast<int>(c.kind);
        EXPECT_EQ(bottoms, 0) << kind;
        // A symlink's inset is 0.333 of 300, or 99.9, which puts the left edge of its top at
        // -50.1. At height 20 the inset stops at 20 and the edge is at -130.
        EXPECT_NEAR(lo_x, -150.0 + c.inset_x, 0.01) << kind;
        EXPECT_NEAR(hi_x, 150.0 - c.inset_x, 0.01) << kind;
        EXPECT_NEAR(lo_y, -100.0 + c.inset_y, 0.01) << kind;
        EXPECT_NEAR(hi_y, 100.0 - c.inset_y, 0.01) << kind;
    }
}

// Flat shading lights each side with the normal at its last vertex; every
// side must come out lit as facing its own way. Seen from above, the sloped
// sides of a symlink block frame its top face.
TEST_F(MapVDraw, EachSideIsLitAsFacingItsOwnWay) {
    HandTree t;
    GNode *node = t.file(t.top, "n", 1, NodeKind::symlink);
    MAPV_GEOM(node) = {{-150.0, -150.0}, {150.0, 150.0}, 128.0};
    const double half = 200.0;
    top_view(half);

    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glShadeModel(GL_FLAT);
    glDisable(GL_DEPTH_TEST);
    const GLfloat none[4] = {0, 0, 0, 1}, full[4] = {1, 1, 1, 1};
    // No ambient light, so a side turned away from the lamp, or edge on to it, comes out black.
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, none);
    glLightfv(GL_LIGHT0, GL_AMBIENT, none);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, full);
    glDrawBuffer(GL_BACK);
    glReadBuffer(GL_BACK);

    struct Side {
        const char *name;
        double x, y;  // a point on the side, seen from above
    };
    // The sides span 100 units around the 100-unit top face.
    const Side sides[] = {{"+x", 125, 0}, {"-x", -125, 0}, {"+y", 0, 125}, {"-y", 0, -125}};
    for (const Side &light : sides) {
        // The fourth component of 0 makes this a direction instead of a position, so the light
        // strikes each point of a side at the same angle.
        GLfloat dir[4] = {static_cast<GLfloat>(light.x), static_cast<GLfloat>(light.y), 0, 0};
        glLightfv(GL_LIGHT0, GL_POSITION, dir);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glColor3f(1, 1, 1);
        mapv_draw_block(node);
        glFinish();
        for (const Side &side : sides) {
            GLubyte px[4];
            // A point at x = 125 in a view of half 200 falls at 0.8125 of the image width.
            int wx = static_cast<int>((side.x / half + 1) * SIZE / 2);
            int wy = static_cast<int>((side.y / half + 1) * SIZE / 2);
            glReadPixels(wx, wy, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
            // Compares addresses, which works because both loops run over the same array by
            // reference. The lit side rises 128 over 99.9, so its normal has about 0.79 along the
            // light and the pixel reads about 200, well clear of 100.
            if (&side == &light)
                EXPECT_GT(px[0], 100) << "light from " << light.name;
            else
                EXPECT_LT(px[0], 100) << "light from " << light.name << ", side " << side.name;
        }
    }
    glPopAttrib();
}

TEST_F(MapVDraw, MovingDirectoryScalesEverythingStandingOnIt) {
    Shape s{"", [](HandTree &t, GNode *r) {
                GNode *sub = t.dir(r, "sub");
                GNode *subsub = t.dir(sub, "subsub");
                t.file(subsub, "leaf", 5000);
            }};
    Built b(s, 4096, true);
    GNode *sub = b.child("sub");
    // Opens sub on the way, so that the leaf at the bottom is drawn.
    view_expand(b.child("subsub"));
    mapv_arrange(b.root);
    top_view(half_of(b.root));

    struct Case {
        double root, sub;
        double top;
    };
    // Blocks are 384 high for directories, 128 for the leaf.
    const Case cases[] = {
        {1.0, 1.0, 384 + 384 + 384 + 128},
        {0.5, 1.0, 384 + 0.5 * (384 + 384 + 128)},
        {1.0, 0.5, 384 + 384 + 0.5 * (384 + 128)},
        {0.5, 0.5, 384 + 0.5 * (384 + 0.5 * (384 + 128))},
        {0.0, 1.0, 384},
    };
    for (const Case &c : cases) {
        DIR_GEOM(b.root)->deployment = c.root;
        DIR_GEOM(sub)->deployment = c.sub;
        // The deployments were written directly, past the usual calls, so the root has to be
        // queued for rebuilding before the next drawing.
        geometry_queue_rebuild(b.root);
        Feedback fb = gl_feedback([] { mapv_draw(0); });
        EXPECT_NEAR(max_height(fb), c.top, 0.05) << c.root << " " << c.sub;
    }
    // GL_NORMALIZE is only on while a moving directory is drawn.
    EXPECT_FALSE(glIsEnabled(GL_NORMALIZE));
}

// Deeper than the 32 matrices of the modelview stack: every level still
// stands on its parent, and drawing raises no GL error.
TEST_F(MapVDraw, TreeDeeperThanTheMatrixStackDrawsEveryLevel) {
    constexpr int LEVELS = 40;
    Shape s{"", [](HandTree &t, GNode *r) {
                GNode *d = r;
                for (int i = 0; i < LEVELS; i++) d = t.dir(d, names[i]);
                t.file(d, "leaf", 5000);
            }};
    Built b(s, 4096, true);
    for (GNode *n : b.t.nodes)
        if (NODE_IS_DIR(n)) view_expand(n);
    mapv_arrange(b.root);
    // GL may hold several error flags and hands out one per call; they are emptied here so that
    // the check at the end sees only errors raised by the drawing below.
    while (glGetError() != GL_NO_ERROR) {
    }
    // Half the depth range of the projection, chosen well above the tower's 384 * 41 + 128 =
    // 15872.
    const double depth = 40000.0;
    double half = half_of(b.root);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-half, half, -half, half, -depth, depth);
    glMatrixMode(GL_MODELVIEW);
    for (int frame = 0; frame < 3; frame++) {  // direct, compile, replay
        double top = -1e9;
        // The feedback's z runs from 0 at +depth to 1 at -depth, so it is turned back into a
        // height here: 0.3016 stands for about 15872.
        for (const auto &p : gl_feedback([] { mapv_draw(0); }).polygons)
            for (const auto &v : p) top = std::max(top, depth * (1.0 - 2.0 * v.z));
        EXPECT_NEAR(top, 384.0 * (LEVELS + 1) + 128.0, 1.0) << "frame " << frame;
    }
    mapv_draw(1);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    GLint stack = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &stack);
    // Back at the one matrix GL starts with: each push made on the way down was matched by a pop.
    EXPECT_EQ(stack, 1);
}

TEST_F(MapVDraw, CursorBracketsTravelFromTheSavedBox) {
    Built b(shape("nested"), 4096, true);
    GNode *big = b.child("big");
    double half = half_of(b.root);
    top_view(half);
    view_node = b.root;
    // Keeps the box of the root, the node viewed at this moment, as the start of the journey;
    // view_node moves to the target only afterwards.
    geometry_cursor_save();
    view_node = big;
    const MapVGeom &g = MAPV_GEOM(big);
    // big stands on the root's top at 384 and is 128 high, so its box ends at 512.
    const double target[2][3] = {{g.c0.x, g.c0.y, 384.0}, {g.c1.x, g.c1.y, 384.0 + 128.0}};
    double from[2][3];
    std::memcpy(from, cursor_prev_box, sizeof from);

    for (double progress : {0.0, 0.5, 1.0}) {
        geometry_flight_progress = progress;
        // The box follows a quarter sine and not the progress itself: halfway through, it has
        // covered 0.707 of the distance.
        double k = std::sin(progress * M_PI / 2);
        double p[2][3], arm[3];
        for (int i = 0; i < 2; i++)
            for (int a = 0; a < 3; a++) p[i][a] = from[i][a] + k * (target[i][a] - from[i][a]);
        // Arm lengths go by the side of the box along each axis, so they change together with the
        // box as it travels.
        for (int a = 0; a < 3; a++) arm[a] = 0.1458980337503155 * (p[1][a] - p[0][a]);

        Feedback fb = gl_feedback([] { mapv_draw(1); });
        auto near = [&](const Feedback::Vertex &v, const double w[3]) {
            double tol = 2e-3 * half;
            return std::abs(world_x(v, half) - w[0]) < tol &&
                   std::abs(world_y(v, half) - w[1]) < tol &&
                   std::abs(world_z(v) - w[2]) < 0.05;
        };
        for (int i = 0; i < 8; i++) {
            double corner[3], sign[3];
            for (int a = 0; a < 3; a++) {
                // The three bits of i choose the low or the high end in x, y and z, and the arms
                // point inwards from there. Corner 5 is high in x, low in y and high in z, with
                // arms towards -x, +y and -z.
                corner[a] = p[(i >> a) & 1][a];
                sign[a] = ((i >> a) & 1) ? -1.0 : 1.0;
            }
            for (int a = 0; a < 3; a++) {
                double end[3] = {corner[0], corner[1], corner[2]};
                end[a] += sign[a] * arm[a];
                // A line may come back with its ends in either order, so both ways round are
                // counted.
                int found = 0;
                for (const auto &[v0, v1] : fb.lines)
                    if ((near(v0, corner) && near(v1, end)) ||
                        (near(v1, corner) && near(v0, end)))
                        found++;
                // Once hidden-dashed, once visible.
                EXPECT_EQ(found, 2)
                    << "progress " << progress << " corner " << i << " axis " << a;
            }
        }
    }
    // The cursor pass has to hand back the state that the other drawing depends on: lighting on
    // and the depth test at less or equal.
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    GLint depth_func;
    glGetIntegerv(GL_DEPTH_FUNC, &depth_func);
    EXPECT_EQ(depth_func, GL_LEQUAL);
}

}  // namespace

namespace {

// The same layout rules on a tree scanned from the file system by the real
// program (directory sizes as the file system reports them).
TEST(MapVScanned, RealTreeFollowsTheLayoutRules) {
    ASSERT_TRUE(test_gtk_init());
    TempTree tree;
    // Sizes around the 256 byte minimum again, this time as real files.
    for (int size : {0, 1, 100, 256, 257, 5000}) tree.file("f" + std::to_string(size), size);
    tree.dir("empty");
    tree.file("sub/a", 70000);
    tree.file("sub/b", 3000);
    tree.file("sub/deeper/c", 12000);
    test_app_boot(tree.root().c_str(), MapV);
    ASSERT_TRUE(test_wait_settled(40.0));

    GNode *root = root_dnode();
    ASSERT_NE(root, nullptr);
    expect_tiling(root, "scanned root");

    // Looks among the root's direct children only, unlike Built::child, and gives null for a name
    // that is not there.
    auto child = [&](const char *name) -> GNode * {
        for (GNode *c = root->children; c; c = c->next)
            if (std::strcmp(NODE_NAME(c), name) == 0) return c;
        return nullptr;
    };
    // A missing entry ends the test here, before area() is handed a null node.
    for (const char *name : {"f0", "f1", "f100", "f256", "f257", "sub", "empty"})
        ASSERT_NE(child(name), nullptr) << name;
    double a256 = area(child("f256"));
    for (const char *name : {"f0", "f1", "f100"})
        EXPECT_NEAR(area(child(name)), a256, 1e-9 * a256) << name;
    EXPECT_NEAR(area(child("f257")) / a256, 257.0 / 256.0, 1e-9);

    // Directories first, the larger first: "sub" takes the far right corner.
    EXPECT_EQ(root->children, child("sub"));
    // The rows are derived afresh from the scanned tree, so the corner is checked against measured
    // footprints and not just against the child order.
    std::vector<Row> rows = rows_of(root);
    Floor f = floor_of(root);
    EXPECT_NEAR(rows[0].cells[0].x1, f.right(), 1e-9 * f.w2);

    // After the scan only the root is expanded.
    EXPECT_EQ(DIR_GEOM(root)->deployment, 1.0);
    EXPECT_EQ(DIR_GEOM(child("sub"))->deployment, 0.0);
}

}  // namespace
