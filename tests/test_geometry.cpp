// The geometry core: scene caching stages, the per-directory list protocol,
// collapse bookkeeping, list release and the camera queries, on small trees
// built by hand and drawn into a real GL context.
#include <GL/gl.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "core/anim.h"
#include "core/view.h"
#include "geometry/geometry.h"
#include "geometry/lod.h"
#include "geometry/mapv.h"
#include "geometry/treev.h"
#include "render/camera.h"
#include "render/glarea.h"
#include "tests/geometry_fixtures.h"
#include "tests/support.h"

namespace {

// root/{sub/{inner.dat}, big.dat, small.dat}, with the root expanded.
struct SampleTree {
    // Declared first because members are built in order: every node below is made through t and
    // hangs from t.top.
    HandTree t;
    GNode *root = t.dir(t.top, "root");
    GNode *sub = t.dir(root, "sub");
    GNode *inner = t.file(sub, "inner.dat", 20000);
    GNode *big = t.file(root, "big.dat", 90000);
    GNode *small = t.file(root, "small.dat", 10000);

    // Sizes differ widely among the files, and sub stays collapsed until a test expands it, so
    // inner is in the tree but not on show.
    SampleTree() { t.show(root); }
    // The destructor body runs before the members are destroyed, so the collapse still finds the
    // tree alive. Clearing view_node keeps the global from pointing at a node that goes away with
    // t.
    ~SampleTree() {
        view_collapse_all(tree_top);
        view_node = nullptr;
    }
};

// The caching protocol of the directories' lists, which the walks follow
// with level of detail off.
class GeometryTest : public GeometryGL {
protected:
    // The base class goes first. Level of detail is then switched off, since these tests count on
    // the cached lists being followed stage by stage.
    void SetUp() override {
        GeometryGL::SetUp();
        geometry_set_lod(false);
    }
    // The setting is global and outlives the test, so it is put back on for whatever runs next.
    void TearDown() override { geometry_set_lod(true); }
    // Half the side of a top view that holds the whole root: the right edge cut to an integer,
    // plus one. An edge at 500.7 gives 501 and one at 500.0 also gives 501, so the edge stays
    // strictly inside the view.
    static int root_half(GNode *root) { return static_cast<int>(MAPV_GEOM(root).c1.x) + 1; }
};

// Counts the runs of triangle_walk. Other tests call that function too, so a test that checks the
// count must set it to 0 first.
int walks = 0;
void triangle_walk() {
    walks++;
    glBegin(GL_TRIANGLES);
    glVertex3d(0, 0, 0);
    glVertex3d(1, 0, 0);
    glVertex3d(0, 1, 0);
    glEnd();
}

TEST(GeometryModes, ModeOutsideItsSetEndsTheProgram) {
    // This style starts the test program afresh for each death test instead of just forking on,
    // which matters once libraries have started threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char *what;
        void (*run)();
    };
    // Each case runs in a child process, so the modes written here never reach the parent's
    // current_mode.
    const Case cases[] = {
        {"draw",
         [] {
             current_mode = static_cast<VizMode>(7);
             draw_geometry(1);
         }},
        {"draw NoMode",
         [] {
             current_mode = NoMode;
             draw_geometry(0);
         }},
        {"init",
         [] {
             // The tree is complete before the call, so the mode is the only thing wrong with it.
             HandTree t;
             t.dir(t.top, "root");
             t.finish();
             geometry_init(static_cast<VizMode>(5));
         }},
    };
    // The empty pattern matches whatever is printed; only the exit code of 1 is checked.
    for (const Case &c : cases)
        EXPECT_EXIT(c.run(), ::testing::ExitedWithCode(1), "") << c.what;
}

TEST_F(GeometryTest, CachedPassDrawsThenCompilesThenReplays) {
    GLuint list = glGenLists(1);
    // The stage belongs to the caller: geometry_cached_pass moves it from 0 to 1 to 2, and it then
    // stays at 2.
    int stage = 0;
    walks = 0;
    top_view(2.0);

    struct Pass {
        const char *what;
        int walks, stage;
        size_t listed;  // polygons the list holds after the pass
    } passes[] = {
        {"first: drawn directly, nothing compiled", 1, 1, 0},
        {"second: drawn and compiled at once", 2, 2, 1},
        {"later: the list alone", 2, 2, 1},
    };
    for (const Pass &p : passes) {
        SCOPED_TRACE(p.what);
        // Whatever the stage, the viewer must get exactly one triangle per pass. Two would mean
        // that the compiling pass both drew and replayed.
        EXPECT_EQ(gl_feedback([&] {
                      geometry_cached_pass(list, &stage, triangle_walk);
                  }).polygons.size(),
                  1u);
        EXPECT_EQ(walks, p.walks);
        EXPECT_EQ(stage, p.stage);
        // Calling the list by itself shows what was compiled into it. After the first pass it is
        // still empty, so nothing comes out although the pass itself drew.
        EXPECT_EQ(gl_feedback([&] { glCallList(list); }).polygons.size(), p.listed);
    }
    glDeleteLists(list, 1);
}

TEST_F(GeometryTest, SelectPassAdvancesOnlyTheGeometryStage) {
    SampleTree s;
    geometry_init(MapV);
    top_view(root_half(s.root));
    // Both stages must start at 0, or the table below would be off by one from its first row.
    ASSERT_EQ(scene_stage, 0);
    ASSERT_EQ(label_stage, 0);

    struct Step {
        int render;
        int scene, label;
    };
    // Rows are the kind of pass, then the scene and label stages expected after it. The opening
    // select pass takes the scene to 1 and leaves the labels at 0; the render pass after it takes
    // them to 2 and 1. The labels reach 2 only with the second render pass, and neither stage goes
    // beyond 2.
    const Step steps[] = {{0, 1, 0}, {1, 2, 1}, {0, 2, 1}, {0, 2, 1}, {1, 2, 2}, {1, 2, 2}};
    for (const Step &st : steps) {
        int before_label = label_stage;
        gl_feedback([&] { draw_geometry(st.render); });
        EXPECT_EQ(scene_stage, st.scene) << "render " << st.render;
        EXPECT_EQ(label_stage, st.label) << "render " << st.render;
        if (!st.render) {
            EXPECT_EQ(label_stage, before_label);
        }
    }

    // A change to the scene throws both caches back, so that neither the blocks nor the labels can
    // be replayed from before it.
    geometry_scene_changed();
    EXPECT_EQ(scene_stage, 0);
    EXPECT_EQ(label_stage, 0);
}

TEST_F(GeometryTest, ReplayedSceneIgnoresChangesUntilTheyAreQueued) {
    SampleTree s;
    geometry_init(MapV);
    top_view(root_half(s.root));
    // The first frame is drawn straight from the walk and kept as the reference; the second
    // compiles the scene, and only from then on are frames replays.
    Feedback direct = gl_feedback([] { draw_geometry(1); });
    gl_feedback([] { draw_geometry(1); });
    ASSERT_EQ(scene_stage, 2);

    // Collapsing the root without telling the caches: the frames replay the
    // compiled scene unchanged.
    DIR_GEOM(s.root)->deployment = 0.0;
    EXPECT_EQ(gl_feedback([] { draw_geometry(1); }), direct);

    // Once queued, the next frame walks the tree again and shows only the
    // collapsed root (its block and its folder outline).
    geometry_queue_rebuild(s.root);
    Feedback collapsed = gl_feedback([] { draw_geometry(1); });
    EXPECT_LT(collapsed.polygons.size(), direct.polygons.size());
    // Stage 1, not 0: queueing the rebuild put the stage back to 0 and the frame just drawn was
    // the first pass after it.
    EXPECT_EQ(scene_stage, 1);
}

TEST_F(GeometryTest, PickFindsTopFacesAndLeavesFramesUnchanged) {
    SampleTree s;
    geometry_init(MapV);
    int half = root_half(s.root);
    top_view(half);
    // Taken before any picking, to be compared with a frame drawn after all of it.
    Feedback before = gl_feedback([] { draw_geometry(1); });
    gl_feedback([] { draw_geometry(1); });
    ASSERT_EQ(scene_stage, 2);

    // Window pixel of a world point in the top view.
    auto pixel = [&](GNode *n) {
        // Maps world coordinates from -half..half to pixels 0..200, using the centre of the node's
        // box. With half at 500, a centre at x = 250 gives (0.5 + 1) * 100 = 150.
        const MapVGeom &g = MAPV_GEOM(n);
        double cx = (g.c0.x + g.c1.x) / 2, cy = (g.c0.y + g.c1.y) / 2;
        return std::pair<int, int>(static_cast<int>((cx / half + 1) * 100),
                                   static_cast<int>((cy / half + 1) * 100));
    };
    for (GNode *n : {s.big, s.small, s.sub}) {
        auto [x, y] = pixel(n);
        std::vector<GLuint> names = pick(x, y, half);
        // The name stack holds two names, the node's id below and the part of the node that was
        // hit above it.
        ASSERT_EQ(names.size(), 2u) << NODE_NAME(n);
        EXPECT_EQ(names[0], NODE_ID(n)) << NODE_NAME(n);
        EXPECT_EQ(names[1], PART_TOP) << NODE_NAME(n);
    }
    // With twice the half-width, the corner pixel looks at -2 * half on both axes, well outside
    // the root, so nothing may be hit.
    EXPECT_TRUE(pick(0, 0, 2.0 * half).empty());

    // The folder outline on the collapsed sub's top face belongs to sub,
    // not to whichever sibling its parent's list named last.
    const MapVGeom &g = MAPV_GEOM(s.sub);
    // Works out where the outline's left line runs: in from the edge by the bevel, then by a
    // sixteenth of the shorter side of the top face. For a block 1000 by 1000 and 384 high the
    // bevel is min(384, 32) = 32, the face is 936 wide, e is 58.5, and the line lies 90.5 from the
    // left edge.
    double bevel = std::min(g.height, 0.032 * (g.c1.x - g.c0.x));
    double e = std::min(g.c1.x - g.c0.x - 2 * bevel, g.c1.y - g.c0.y - 2 * bevel) * 0.0625;
    double line_x = g.c0.x + bevel + e;
    std::vector<std::vector<GLuint>> records;
    // Rounded to the nearest pixel rather than cut off as in pixel(), because the target is a thin
    // line and not the middle of a face.
    pick(static_cast<int>(std::lround((line_x / half + 1) * 100)), pixel(s.sub).second, half,
         &records);
    ASSERT_FALSE(records.empty());
    for (const auto &names : records) {
        ASSERT_FALSE(names.empty());
        // The root is allowed as well, since its own block lies under sub at the same pixel. Any
        // other id would be a name left over from a sibling.
        EXPECT_TRUE(names[0] == NODE_ID(s.sub) || names[0] == NODE_ID(s.root)) << names[0];
    }
    // Picking must not cost the compiled scene: had the stage dropped, each pick would force the
    // next frames to walk the tree again.
    EXPECT_EQ(scene_stage, 2);

    top_view(half);
    EXPECT_EQ(gl_feedback([] { draw_geometry(1); }), before);
}

TEST_F(GeometryTest, PickFindsWhatTheWholeSceneWouldFind) {
    HandTree t;
    GNode *root = t.dir(t.top, "root");
    GNode *a = t.dir(root, "a");
    GNode *b = t.dir(root, "b");
    GNode *c = t.dir(root, "c");
    GNode *aa = t.dir(a, "aa");
    GNode *aaa = t.dir(aa, "aaa");
    t.file(aaa, "deep", 300000);
    t.file(aa, "f1", 90000);
    t.file(a, "f2", 120000);
    t.file(b, "f3", 200000);
    t.file(b, "f4", 1000);
    t.file(c, "f5", 50000);
    t.file(root, "f6", 250000);
    t.file(root, "f7", 9000);
    // Opens the path down to aaa and the directory b, while c stays collapsed, so that the view
    // mixes deep stacks, an open folder and a closed one.
    t.show(root, {aaa, b});
    geometry_init(MapV);
    DIR_GEOM(b)->deployment = 0.4;  // on its way up

    // Low over the near edge, looking across the whole tree, so that many
    // rays pass over tall stacks before they meet anything.
    const MapVGeom &g = MAPV_GEOM(root);
    double span = g.c1.x - g.c0.x;
    // One function for the projection, used by the frames and by both picks. The pick region has
    // to be multiplied in before the perspective, so pick_through needs the lens as something it
    // can call itself.
    auto lens = [] { gluPerspective(60.0, 1.0, 10.0, 1e6); };
    glLoadIdentity();
    gluLookAt(0.2 * span, g.c0.y - 0.6 * span, 0.35 * span, 0.0, 0.0, 800.0, 0.0, 0.0, 1.0);
    // Two frames, because the scene list used as the reference below exists only after the second
    // pass.
    for (int frame = 0; frame < 2; frame++) {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        lens();
        glMatrixMode(GL_MODELVIEW);
        draw_geometry(1);
    }
    ASSERT_EQ(scene_stage, 2);

    int hits = 0;
    std::vector<GLuint> ids;
    for (int y = 2; y < SIZE; y += 6) {
        for (int x = 2; x < SIZE; x += 6) {
            // The reference: the whole compiled scene is drawn into the selection, with one name
            // pushed first because glLoadName needs a stack that is not empty.
            std::vector<GLuint> whole = pick_through(x, y, lens, [] {
                glInitNames();
                glPushName(0);
                glCallList(geometry_scene_dlist());
            });
            std::vector<GLuint> picked = pick_through(x, y, lens, [] { draw_geometry(0); });
            // The full stacks are compared, so both the node and its part must agree, and an empty
            // answer must be empty in both.
            ASSERT_EQ(picked, whole) << "pixel " << x << ", " << y;
            if (!picked.empty()) {
                hits++;
                ids.push_back(picked[0]);
            }
        }
    }
    // std::unique drops only neighbouring duplicates, so the ids are sorted first.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    // Guards against an empty success: if the camera missed the tree, all the comparisons above
    // would agree on nothing.
    EXPECT_GT(hits, 100);
    EXPECT_GE(ids.size(), 8u);  // most of the blocks are somewhere in view
    view_collapse_all(tree_top);
    view_node = nullptr;
}

TEST_F(GeometryTest, CollapseClearsContentsShownAndReopeningMarksListsStale) {
    SampleTree s;
    // Expanded before geometry_init, so sub starts out open and the first frame shows its
    // contents.
    view_expand(s.sub);
    geometry_init(MapV);
    top_view(root_half(s.root));
    DirGeom *sub = DIR_GEOM(s.sub);
    const uint32_t all_stale = DLIST_A_STALE | DLIST_B_STALE | DLIST_C_STALE;

    draw_geometry(1);
    // Drawing is what records CONTENTS_SHOWN and clears the stale bits of the lists it compiles.
    EXPECT_TRUE(sub->dir_flags & CONTENTS_SHOWN);
    EXPECT_FALSE(sub->dir_flags & (DLIST_A_STALE | DLIST_B_STALE));

    // A collapse morph reaching the bottom.
    sub->deployment = 5e-7;
    geometry_colexp_step(s.sub);
    // The step only marks the lists stale; the flag for the contents follows with the next frame,
    // which is why it is checked after the draw.
    EXPECT_EQ(sub->dir_flags & all_stale, all_stale);
    draw_geometry(1);
    EXPECT_FALSE(sub->dir_flags & CONTENTS_SHOWN);

    // Staying collapsed changes nothing of its own.
    draw_geometry(1);
    geometry_colexp_step(s.sub);
    // The lists already show the collapsed state, so another step has nothing to mark in them, but
    // it still sends the scene back to stage 0.
    EXPECT_FALSE(sub->dir_flags & (DLIST_A_STALE | DLIST_B_STALE));
    EXPECT_EQ(scene_stage, 0);

    // The first step of an expansion above the threshold.
    sub->deployment = 2e-6;
    geometry_colexp_step(s.sub);
    // Contents are not on show yet and now have to be, so the directory's own lists are stale once
    // more.
    EXPECT_EQ(sub->dir_flags & all_stale, all_stale);
    EXPECT_EQ(scene_stage, 0);
    EXPECT_EQ(label_stage, 0);
    draw_geometry(1);
    EXPECT_TRUE(sub->dir_flags & CONTENTS_SHOWN);

    // Further steps only reset the scene lists.
    draw_geometry(1);
    sub->deployment = 0.5;
    geometry_colexp_step(s.sub);
    // Open before and open after: the directory's lists stay valid for the rest of the morph, and
    // only the scene that holds them is compiled again.
    EXPECT_FALSE(sub->dir_flags & (DLIST_A_STALE | DLIST_B_STALE));
    EXPECT_EQ(scene_stage, 0);
}

// What geometry keeps of a directory is its own, beside what it keeps of
// the directory as a node, and nothing of it passes to the next tree.
TEST_F(GeometryTest, EachDirectoryKeepsEntriesOfItsOwnAndTheNextTreeNone) {
    SampleTree s;
    geometry_init(MapV);
    draw_geometry(1);
    const std::vector<GNode *> dirs = {s.t.top, s.root, s.sub};
    // Gives each directory values of its own, so that a shared entry would show up as a wrong
    // number. With k at 1, 2 and 3, the top, root and sub get deployments 0.25, 0.5 and 0.75,
    // flags 1, 2 and 3, and heights 100, 200 and 300.
    auto write = [&] {
        double k = 1.0;
        for (GNode *d : dirs) {
            DIR_GEOM(d)->deployment = 0.25 * k;
            DIR_GEOM(d)->dir_flags = static_cast<uint32_t>(k);
            MAPV_GEOM(d).height = 100.0 * k;
            k += 1.0;
        }
    };
    auto expect_written = [&] {
        double k = 1.0;
        for (GNode *d : dirs) {
            EXPECT_EQ(DIR_GEOM(d)->deployment, 0.25 * k) << NODE_NAME(d);
            EXPECT_EQ(DIR_GEOM(d)->dir_flags, static_cast<uint32_t>(k)) << NODE_NAME(d);
            EXPECT_EQ(MAPV_GEOM(d).height, 100.0 * k) << NODE_NAME(d);
            k += 1.0;
        }
    };
    // Shows that the frame did store a list name in the table, so the zeros expected later mean
    // something.
    EXPECT_NE(DIR_GEOM(s.root)->dlist_a, 0u);
    write();
    expect_written();

    // The ids from sub's on given back: the directories before keep theirs.
    node_tables_forget_from(NODE_ID(s.sub));
    EXPECT_EQ(DIR_GEOM(s.sub)->deployment, 0.0);
    EXPECT_EQ(MAPV_GEOM(s.sub).height, 0.0);
    // The root was second in the list, so its 0.25 * 2 must still be there.
    EXPECT_EQ(DIR_GEOM(s.root)->deployment, 0.5);
    // Distinct addresses even after sub's entry was dropped: a forgotten directory must not fall
    // back on another one's entry.
    EXPECT_NE(DIR_GEOM(s.sub), DIR_GEOM(s.root));
    write();

    // The lists go before the tables, because the tables hold the only names by which GL can
    // release them.
    geometry_free_dlists(tree_top);
    node_tables_clear();
    for (GNode *n : s.t.nodes) {
        EXPECT_EQ(MAPV_GEOM(n).height, 0.0) << NODE_NAME(n);
        EXPECT_EQ(GEOM_FLAGS(n), 0u) << NODE_NAME(n);
    }
    for (GNode *d : dirs) {
        const DirGeom *dir = DIR_GEOM(d);
        EXPECT_EQ(dir->deployment, 0.0) << NODE_NAME(d);
        EXPECT_EQ(dir->dir_flags | dir->dlist_a | dir->dlist_b | dir->dlist_c, 0u)
            << NODE_NAME(d);
    }
    // The cleared tables must take new entries again, one per directory as before.
    write();
    expect_written();
}

TEST_F(GeometryTest, TreeVStepFlagsThePathUpToTheTop) {
    SampleTree s;
    current_mode = TreeV;
    for (GNode *n : s.t.nodes) GEOM_FLAGS(n) = 0;
    // Contents shown and no stale bit anywhere, so each stale bit found afterwards was set by the
    // step.
    for (GNode *n : {s.sub, s.root, s.t.top}) DIR_GEOM(n)->dir_flags = CONTENTS_SHOWN;
    DIR_GEOM(s.sub)->deployment = 0.5;

    geometry_colexp_step(s.sub);
    for (GNode *n : {s.sub, s.root, s.t.top}) {
        EXPECT_TRUE(GEOM_FLAGS(n) & TREEV_RELAYOUT) << NODE_NAME(n);
        EXPECT_TRUE(DIR_GEOM(n)->dir_flags & DLIST_B_STALE) << NODE_NAME(n);
    }
    // A sibling off the path from sub to the top keeps its layout.
    EXPECT_FALSE(GEOM_FLAGS(s.big) & TREEV_RELAYOUT);
    current_mode = MapV;
}

TEST_F(GeometryTest, FreeDlistsReleasesOnlyListsThatExist) {
    // A list that belongs to no directory. It must survive both releases, which it would not if
    // they deleted a range or names that were not theirs.
    GLuint sentinel = glGenLists(1);
    glNewList(sentinel, GL_COMPILE);
    triangle_walk();
    glEndList();
    {
        // Never drawn: every list is 0 and stays so.
        SampleTree s;
        geometry_free_dlists(tree_top);
        for (GNode *d : {s.t.top, s.root, s.sub}) {
            const DirGeom *dir = DIR_GEOM(d);
            EXPECT_EQ(dir->dlist_a | dir->dlist_b | dir->dlist_c, 0u);
        }
        EXPECT_TRUE(glIsList(sentinel));
    }
    {
        SampleTree s;
        view_expand(s.sub);
        geometry_init(MapV);
        draw_geometry(1);
        // The names are copied out first, because the release sets the fields to 0 and GL could
        // then no longer be asked about them.
        std::vector<GLuint> made;
        for (GNode *d : {s.t.top, s.root, s.sub}) {
            const DirGeom *dir = DIR_GEOM(d);
            ASSERT_NE(dir->dlist_a, 0u) << NODE_NAME(d);
            ASSERT_NE(dir->dlist_b, 0u) << NODE_NAME(d);
            made.push_back(dir->dlist_a);
            made.push_back(dir->dlist_b);
        }
        geometry_free_dlists(tree_top);
        for (GNode *d : {s.t.top, s.root, s.sub}) {
            const DirGeom *dir = DIR_GEOM(d);
            EXPECT_EQ(dir->dlist_a | dir->dlist_b | dir->dlist_c, 0u) << NODE_NAME(d);
        }
        // Zeroed fields alone would also fit a leak, so GL itself is asked whether the lists are
        // gone.
        for (GLuint l : made) EXPECT_FALSE(glIsList(l)) << l;
        EXPECT_TRUE(glIsList(sentinel));
    }
    glDeleteLists(sentinel, 1);
}

TEST_F(GeometryTest, DirectoryListIsCompiledOnceAndRecompiledWhenStale) {
    SampleTree s;
    DirGeom *root = DIR_GEOM(s.root);
    int compiles = 0;
    // The lambda captures nothing; a static can be used without capture, so this pointer carries
    // the count of this run to it.
    static int *counter;
    counter = &compiles;
    auto draw = [](GNode *) {
        ++*counter;
        triangle_walk();
    };
    top_view(2.0);

    // No list yet: one is made even without the stale bit.
    root->dir_flags = 0;
    // The second argument picks the list, here dlist_b. The call that compiles must also show the
    // result, and the one after it replays without running draw again.
    EXPECT_EQ(gl_feedback([&] { geometry_call_dlist(s.root, 1, draw); }).polygons.size(), 1u);
    EXPECT_NE(root->dlist_b, 0u);
    EXPECT_EQ(compiles, 1);
    EXPECT_EQ(gl_feedback([&] { geometry_call_dlist(s.root, 1, draw); }).polygons.size(), 1u);
    EXPECT_EQ(compiles, 1);

    uint32_t name = root->dlist_b;
    root->dir_flags |= DLIST_B_STALE;
    geometry_call_dlist(s.root, 1, draw);
    EXPECT_EQ(compiles, 2);
    // Recompiling keeps the name, so lists that already call this one by name stay valid.
    EXPECT_EQ(root->dlist_b, name);
    EXPECT_FALSE(root->dir_flags & DLIST_B_STALE);
    geometry_free_dlists(tree_top);
}

TEST(GeometryQueries, MapVHeightsAndClosedNodes) {
    SampleTree s;
    mapv_init();
    struct Case {
        GNode *node;
        double base_z;
        double stack;
        int closed;
    };
    // Root expanded, sub collapsed.
    const Case collapsed_sub[] = {
        {s.root, 0.0, 384.0, 0},
        {s.sub, 384.0, 0.0, 1},
        {s.inner, 768.0, 0.0, 1},
        {s.big, 384.0, 0.0, 1},
    };
    for (const Case &c : collapsed_sub) {
        EXPECT_DOUBLE_EQ(mapv_node_base_z(c.node), c.base_z) << NODE_NAME(c.node);
        EXPECT_DOUBLE_EQ(mapv_stack_height(c.node), c.stack) << NODE_NAME(c.node);
        EXPECT_EQ(node_is_closed(c.node), c.closed) << NODE_NAME(c.node);
    }
    view_expand(s.sub);
    // With sub open, the file of 128 on top of it counts for both sub and the root.
    EXPECT_DOUBLE_EQ(mapv_stack_height(s.root), 384.0 + 128.0);
    EXPECT_DOUBLE_EQ(mapv_stack_height(s.sub), 128.0);
    EXPECT_EQ(node_is_closed(s.sub), 0);
}

TEST(GeometryQueries, CursorSaveAndFactor) {
    SampleTree s;
    mapv_init();
    view_node = s.inner;
    geometry_cursor_save();
    const MapVGeom &g = MAPV_GEOM(s.inner);
    // The two corners of inner's box. It rests on the root and sub at 768 and is 128 high, so it
    // ends at 896.
    const double want[2][3] = {{g.c0.x, g.c0.y, 768.0}, {g.c1.x, g.c1.y, 768.0 + 128.0}};
    for (int c = 0; c < 2; c++)
        for (int a = 0; a < 3; a++) EXPECT_DOUBLE_EQ(cursor_prev_box[c][a], want[c][a]);

    // The factor runs ahead of the flight: a third of the way already gives one half, while both
    // ends are met exactly.
    const struct {
        double progress, factor;
    } cases[] = {{0.0, 0.0}, {1.0 / 3.0, 0.5}, {1.0, 1.0}};
    for (const auto &c : cases) {
        geometry_flight_progress = c.progress;
        EXPECT_NEAR(geometry_cursor_factor(), c.factor, 1e-12) << c.progress;
    }
}

TEST(GeometryQueries, DiscVPositionsAddUpFromTheTop) {
    SampleTree s;
    geometry_init(DiscV);
    // The metanode sits below the origin by the root's radius, so the root
    // disc (1.5 radii out at 90 degrees) is centred near the origin.
    EXPECT_EQ(DISCV_GEOM(s.t.top).radius, 0.0);
    EXPECT_EQ(DISCV_GEOM(s.t.top).pos.x, 0.0);
    // Positions are kept relative to the parent, so moving the metanode moves the whole tree.
    EXPECT_EQ(DISCV_GEOM(s.t.top).pos.y, -DISCV_GEOM(s.root).radius);

    // Each level uses its own decimal place, so the sum shows which ancestors were added: 1 + 10 +
    // 100 + 1000 = 1111. One left out or counted twice would leave a 0 or a 2.
    DISCV_GEOM(s.t.top).pos = {1.0, 2.0};
    DISCV_GEOM(s.root).pos = {10.0, 20.0};
    DISCV_GEOM(s.sub).pos = {100.0, 200.0};
    DISCV_GEOM(s.inner).pos = {1000.0, 2000.0};
    const XYvec *p = discv_node_pos(s.inner);
    EXPECT_DOUBLE_EQ(p->x, 1111.0);
    EXPECT_DOUBLE_EQ(p->y, 2222.0);
    p = discv_node_pos(s.t.top);
    EXPECT_DOUBLE_EQ(p->x, 1.0);
    EXPECT_DOUBLE_EQ(p->y, 2.0);
    // The mode is global, so it is set back for the tests that follow.
    current_mode = MapV;
}

TEST(GeometryQueries, TreeVExtentsAtNegativeAngles) {
    HandTree t;
    GNode *root = t.dir(t.top, "root");
    GNode *left = t.dir(root, "left");
    GNode *right = t.dir(root, "right");
    t.file(root, "f", 10);
    t.finish();
    view_collapse_all(tree_top);
    view_expand(left);  // and root; "right" stays collapsed
    treev_core_radius = 8192.0;
    // Angles are relative to the parent, so left ends up at -100 + 0 - 30 = -130 degrees, negative
    // throughout.
    TREEV_GEOM(t.top).platform_theta = -100.0;
    TREEV_GEOM(t.top).platform_depth = 0.0;
    TREEV_GEOM(root).platform_theta = 0.0;
    TREEV_GEOM(root).platform_depth = 1000.0;
    TREEV_DIR_GEOM(root).platform_arc = 20.0;
    TREEV_GEOM(left).platform_theta = -30.0;
    TREEV_GEOM(left).platform_depth = 500.0;
    TREEV_DIR_GEOM(left).platform_arc = 10.0;
    // Collapsed: must not widen the box.
    TREEV_GEOM(right).platform_theta = 60.0;
    TREEV_GEOM(right).platform_depth = 9000.0;
    TREEV_DIR_GEOM(right).platform_arc = 10.0;

    // Radii add up outwards: the core and a gap of 2048 give 10240 for the root; its depth of 1000
    // and another gap give 13288 for left.
    double r_root = 8192.0 + 2048.0;
    EXPECT_DOUBLE_EQ(treev_platform_radius(root), r_root);
    EXPECT_DOUBLE_EQ(treev_platform_radius(left), r_root + 2048.0 + 1000.0);

    double c0[2], c1[2];
    treev_get_extents(left, c0, c1);
    // Index 0 is the radius and index 1 the angle. The arc of 10 is taken in full to each side.
    EXPECT_DOUBLE_EQ(c0[1], -130.0 - 10.0);
    EXPECT_DOUBLE_EQ(c1[1], -130.0 + 10.0);
    EXPECT_LT(c1[1], 0.0);
    EXPECT_DOUBLE_EQ(c1[0], r_root + 2048.0 + 1000.0 + 500.0);

    treev_get_extents(root, c0, c1);
    EXPECT_DOUBLE_EQ(c0[0], r_root);
    // The root alone spans -120 to -80, and left spans -140 to -120, so the box joins them to -140
    // to -80. The outer radius comes from left, whose platform ends at 13788, beyond the root's
    // own 11240.
    EXPECT_DOUBLE_EQ(c0[1], -140.0);
    EXPECT_DOUBLE_EQ(c1[1], -80.0);
    EXPECT_DOUBLE_EQ(c1[0], r_root + 2048.0 + 1000.0 + 500.0);
    treev_get_extents(root, nullptr, c1);  // outputs are optional
    view_collapse_all(tree_top);
}

// The fit of a tree that must grow the core, against the plain loop: every
// radius laid out in full, growing by 1.25 until the tree fits. The tree is
// six levels deep with most of its platforms at the bottom, so the first
// levels alone fit long before the whole does.
TEST(TreeVFit, GrowingTheCoreLaysOutAsTheWholeWalkAtEachRadius) {
    HandTree t;
    GNode *root = t.dir(t.top, "root");
    std::vector<GNode *> level{root};
    // The levels below the root hold 4, 16, 64, 192 and 192 directories.
    for (int fan : {4, 4, 4, 3, 1}) {
        std::vector<GNode *> next;
        for (GNode *d : level)
            for (int i = 0; i < fan; i++) next.push_back(t.dir(d, "d"));
        level = next;
    }
    for (GNode *d : level) t.file(d, "f", 100);
    t.finish();
    // Directories first, larger first: every directory of a level is alike.
    view_collapse_all(tree_top);
    view_expand_all(root);
    // The layout starts at the metanode, one level above the root that was expanded, so it is
    // opened here by hand.
    DIR_GEOM(t.top)->deployment = 1.0;
    treev_init();
    const double fitted = treev_core_radius;

    struct Layout {
        TreeVGeom g;
        TreeVDirGeom dir;
    };
    // Files have no directory part, so they get a zeroed one that compares equal on both sides.
    auto snapshot = [&t] {
        std::vector<Layout> all;
        for (GNode *n : t.nodes)
            all.push_back(
                {TREEV_GEOM(n), NODE_HAS_DIR_PART(n) ? TREEV_DIR_GEOM(n) : TreeVDirGeom{}});
        return all;
    };
    // Taken before the loop below, which lays out the same tree again and overwrites these
    // entries.
    std::vector<Layout> got = snapshot();

    // The radius goes 8192, 10240, 12800, 16000 and so on. The same platforms take up fewer
    // degrees on a larger circle, so the arc falls until it is within 225.
    double r = 8192.0;
    for (;;) {
        treev_arrange(t.top, r, 1);
        if (TREEV_DIR_GEOM(t.top).subtree_arc <= 225.0) break;
        r *= 1.25;
    }
    // If the first radius fitted, the growing would not be tested at all.
    ASSERT_GT(r, 8192.0) << "the tree must need a larger core";
    // Compared exactly, which demands the same starting radius and the same number of steps, not
    // merely a radius that fits.
    EXPECT_EQ(fitted, r);
    std::vector<Layout> want = snapshot();
    for (size_t i = 0; i < want.size(); i++) {
        SCOPED_TRACE(i);
        // Bytes are compared, so even a difference in the last digit of an angle counts as a
        // different layout.
        EXPECT_EQ(0, std::memcmp(&got[i], &want[i], sizeof(Layout)));
    }
    view_collapse_all(tree_top);
}

}  // namespace
