// What a frame costs with level of detail, counted in the nodes its walks
// look at: a directory of a million files seen whole, and a chain of
// directories thousands of levels deep, in every mode, on trees of records
// made in memory and drawn into a real GL context.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "color/color.h"
#include "core/view.h"
#include "geometry/geometry.h"
#include "geometry/lod.h"
#include "geometry/mapv.h"
#include "render/camera.h"
#include "tests/geometry_fixtures.h"

namespace {

// The layouts follow a chain's levels as the program's do, on its stack.
[[maybe_unused]] const bool on_deep_stack = (test_on_deep_stack = true);

// The metanode, a root and `files` equal files in it, without the
// per-child appends of HandTree (each walks the whole list).
struct WideTree {
    DirNodeDesc meta{}, root{};
    std::vector<NodeDesc> descs;
    GNode *top, *root_node;

    explicit WideTree(size_t files) : descs(files) {
        node_tables_clear();
        init(&meta.node, NodeKind::metanode, 0, 0);
        init(&root.node, NodeKind::directory, 1, 4096);
        top = g_node_new(&meta);
        root_node = g_node_append_data(top, &root);
        for (size_t i = 0; i < files; i++) {
            init(&descs[i], NodeKind::regularfile, static_cast<uint32_t>(i + 2), 1000);
            g_node_prepend_data(root_node, &descs[i]);
        }
        root.subtree_size = static_cast<int64_t>(files) * 1000;
        meta.subtree_size = root.node.size + root.subtree_size;
        tree_top = top;
    }
    ~WideTree() {
        tree_top = nullptr;
        node_tables_clear();
        g_node_destroy(top);
    }
    static void init(NodeDesc *d, NodeKind kind, uint32_t id, int64_t size) {
        d->kind = kind;
        d->id = id;
        d->name = "f";
        d->size = size;
        color_nodes[id] = &hand_tree_grey;
    }
};

// The window with colours, level of detail on and no flight under way.
// The chain root/d/d/... of `levels` directories and one more below t.top,
// each but the last holding a file "f" of `file_size` bytes (none when 0)
// after its subdirectory; its directories, outermost first.
std::vector<GNode *> make_chain(HandTree &t, int levels, int file_size) {
    std::vector<GNode *> chain;
    GNode *dir = t.dir(t.top, "root");
    for (int i = 0; i < levels; i++) {
        chain.push_back(dir);
        GNode *next = t.dir(dir, "d");
        if (file_size > 0) t.file(dir, "f", file_size);
        dir = next;
    }
    chain.push_back(dir);
    return chain;
}

class LodGL : public GeometryGL {
protected:
    static void SetUpTestSuite() {
        GeometryGL::SetUpTestSuite();
        color_init();
    }
    void SetUp() override {
        GeometryGL::SetUp();
        camera.flight_progress = 1.0;
        geometry_set_lod(true);
    }
    void TearDown() override {
        geometry_set_lod(true);
        view_collapse_all(tree_top);
        view_node = nullptr;
        current_mode = MapV;
    }
};

class LodWalks : public LodGL, public ::testing::WithParamInterface<VizMode> {
protected:
    // Lays the tree out in the mode, expanded, and draws one frame from
    // straight above, wide enough for the whole tree.
    static LodStats draw_whole(GNode *root, const std::vector<GNode *> &expanded) {
        view_collapse_all(tree_top);
        for (GNode *d : expanded) view_expand(d);
        view_node = root;
        current_mode = GetParam();
        geometry_init(GetParam());
        double half = 0.0;
        switch (GetParam()) {
            case MapV:
                half = 1.1 * MAPV_GEOM(root).c1.x;
                break;
            case DiscV: {
                // The children reach a few of the root's radii out.
                const XYvec *p = discv_node_pos(root);
                half = std::hypot(p->x, p->y) + 8.0 * DISCV_GEOM(root).radius;
                break;
            }
            default:
                // Lays out what the first frame leaves to it.
                top_view(1.0);
                draw_geometry(1);
                half = treev_platform_radius(root) + TREEV_GEOM(root).platform_depth;
                for (GNode *d : expanded)
                    half = std::max(half, treev_platform_radius(d) + 4096.0);
                half *= 1.2;
                break;
        }
        top_view(half);
        glLoadIdentity();
        draw_geometry(1);
        return geometry_lod_stats();
    }
};

TEST_P(LodWalks, AMillionFilesSeenWholeCostWhatTheScreenHolds) {
    constexpr size_t FILES = 1000000;
    WideTree t(FILES);
    LodStats stats = draw_whole(t.root_node, {t.root_node});
    // The window has 40,000 pixels; groups of files smaller than one (or
    // thinner) are one point or box each, and are not looked into: the
    // frame's three passes together look at a fraction of the children.
    EXPECT_GT(stats.points + stats.drawn, 0);
    EXPECT_LT(stats.visited, static_cast<long>(FILES / 5));
    EXPECT_LT(stats.points + stats.drawn, 4 * SIZE * SIZE);
}

TEST_P(LodWalks, ADeepChainIsWalkedOnceAndNotBelowWhatShows) {
    constexpr int LEVELS = 3000;
    HandTree t;
    std::vector<GNode *> chain = make_chain(t, LEVELS, 5000);
    GNode *dir = chain.back();
    t.file(dir, "leaf", 5000);
    t.finish();
    LodStats stats = draw_whole(chain.front(), chain);
    EXPECT_GT(stats.points + stats.drawn, 0);
    // One walk a frame looks at each level, its file and its subdirectory
    // at most once each.
    EXPECT_LE(stats.visited, 3 * (LEVELS + 1) + 1);
    // The walk stops where the chain falls below a pixel (MapV's nested
    // floors shrink; TreeV's chain, seen whole, is thinner than a pixel
    // however long) or leaves the view (DiscV's strip of discs).
    EXPECT_LT(stats.visited, LEVELS);
    GLint depth = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    EXPECT_EQ(depth, 1);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Selection passes draw unlit, in a state of their own; the frames after
// them must find lighting and the attribute stack as they were.
TEST_P(LodWalks, ASelectionPassLeavesTheStateAsItFoundIt) {
    HandTree t;
    GNode *root = t.dir(t.top, "root");
    GNode *sub = t.dir(root, "sub");
    for (int i = 0; i < 20; i++) t.file(i % 2 ? root : sub, "f", 1000 * (i + 1));
    t.finish();
    draw_whole(root, {root, sub});
    glEnable(GL_LIGHTING);
    glDisable(GL_NORMALIZE);
    GLuint records[256];
    glSelectBuffer(256, records);
    glRenderMode(GL_SELECT);
    draw_geometry(0);
    GLint hits = glRenderMode(GL_RENDER);
    EXPECT_GT(hits, 0) << "the pass drew nothing to pick";
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    EXPECT_FALSE(glIsEnabled(GL_NORMALIZE));
    GLint attribs = -1;
    glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &attribs);
    EXPECT_EQ(attribs, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// MapV pictures with and without level of detail, drawn into the window.
class MapVFrames : public LodGL {
protected:
    void SetUp() override {
        LodGL::SetUp();
        // As the view draws: each face in the colour lit at one vertex.
        glShadeModel(GL_FLAT);
    }
    void TearDown() override {
        glShadeModel(GL_SMOOTH);
        LodGL::TearDown();
    }
    std::vector<unsigned char> frame(bool lod) {
        geometry_set_lod(lod);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        draw_geometry(1);
        glFinish();
        std::vector<unsigned char> rgb(3 * SIZE * SIZE);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, SIZE, SIZE, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        return rgb;
    }
};

// A chain of directories only, as Expand all leaves it, seen from the side:
// its floors shrink to below a pixel within a few dozen levels, but the
// tower of their blocks stands on, so every level is walked.
TEST_F(MapVFrames, LevelsBelowAPixelShareTheFrameTheyStandIn) {
    constexpr int LEVELS = 3000;
    HandTree t;
    std::vector<GNode *> chain = make_chain(t, LEVELS, 0);
    GNode *dir = chain.back();
    t.file(dir, "end", 5000);
    t.finish();
    view_collapse_all(tree_top);
    for (GNode *d : chain) view_expand(d);
    view_node = chain.front();
    current_mode = MapV;
    geometry_init(MapV);

    // Levels moving at once stay within what the modelview stack of the
    // drawing without level of detail holds.
    const struct {
        const char *what;
        size_t first, end;  // the levels [first, end) part of the way up
    } cases[] = {
        {"at rest", 0, 0},
        {"the top levels unfolding", 0, 6},
        {"levels below a pixel unfolding", LEVELS - 100, LEVELS - 94},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        for (size_t i = 0; i < chain.size(); i++)
            DIR_GEOM(chain[i])->deployment = i >= c.first && i < c.end ? 0.9 : 1.0;
        geometry_scene_changed();
        const MapVGeom &root = MAPV_GEOM(chain.front());
        double high = root.height + mapv_content_height(chain.front());
        // World z up the screen, y into it.
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(1.1 * root.c0.x, 1.1 * root.c1.x, -0.05 * high, 1.05 * high, -2.0 * root.c1.y,
                -2.0 * root.c0.y);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glRotated(-90.0, 1.0, 0.0, 0.0);

        // The first frame leaves the lighting as every later one finds it.
        frame(false);
        std::vector<unsigned char> off = frame(false);
        std::vector<unsigned char> on = frame(true);
        LodStats stats = geometry_lod_stats();
        // Down to the last pixel of the tower.
        EXPECT_GE(stats.visited, LEVELS - LEVELS / 100);
        // A frame of its own only while a floor is a pixel or more across
        // (a few dozen levels), where there was one at every level.
        EXPECT_LT(mapv_lod_frames(), 100u);
        long changed = 0, lit = 0;
        for (size_t i = 0; i < on.size(); i += 3) {
            int d = 0;
            for (int k = 0; k < 3; k++) d = std::max(d, std::abs(on[i + k] - off[i + k]));
            changed += d > 24;
            lit += on[i] + on[i + 1] + on[i + 2] > 0;
        }
        // The tower reaches up the view.
        EXPECT_GT(lit, SIZE / 2);
        EXPECT_LE(changed, SIZE * SIZE / 200);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

// Faces turned away from the eye are left out before GL culls them; under
// a parallel projection the eye is no point in the scene, and the tops of
// blocks below it must not count as turned away.
TEST_F(MapVFrames, AParallelViewFromAboveShowsTheTops) {
    HandTree t;
    GNode *root = t.dir(t.top, "root");
    for (int64_t size : {40000, 30000, 20000, 10000}) t.file(root, "f", size);
    t.finish();
    view_collapse_all(tree_top);
    view_expand(root);
    view_node = root;
    current_mode = MapV;
    geometry_init(MapV);
    top_view(0.6 * (MAPV_GEOM(root).c1.x - MAPV_GEOM(root).c0.x));
    glLoadIdentity();
    frame(false);
    std::vector<unsigned char> off = frame(false);
    std::vector<unsigned char> on = frame(true);
    long changed = 0;
    for (size_t i = 0; i < on.size(); i += 3) {
        int d = 0;
        for (int k = 0; k < 3; k++) d = std::max(d, std::abs(on[i + k] - off[i + k]));
        changed += d > 24;
    }
    EXPECT_LE(changed, SIZE * SIZE / 200);
}

INSTANTIATE_TEST_SUITE_P(Modes, LodWalks, ::testing::Values(MapV, TreeV, DiscV),
                         [](const ::testing::TestParamInfo<VizMode> &info) {
                             return std::string(info.param == MapV    ? "MapV"
                                                : info.param == TreeV ? "TreeV"
                                                                      : "DiscV");
                         });

}  // namespace
