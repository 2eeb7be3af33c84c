// Node colours: the default configuration, the three spectra with their
// under- and overflow colours, time-stamp placement, wildcard groups and
// recolouring the whole tree. Trees are built by hand, so every time stamp
// and name is exactly what the case needs.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "color/color.h"
#include "core/node.h"
#include "core/util.h"
#include "core/view.h"
#include "geometry/geometry.h"
#include "tests/color_fixtures.h"

namespace {

// The old end of the time range, and also the stamp add() gives a node when the test names none.
// Such a node therefore sits exactly on the oldest end of the spectrum, not below it.
constexpr time_t kOld = 1'000'000'000;
constexpr time_t kPeriod = 604800;
constexpr time_t kNew = kOld + kPeriod;

// A metanode, a root and whatever the test adds, installed as tree_top.
class HandTree {
public:
    // Ids restart at 0 with each tree, so the node tables are cleared before the first add(). The
    // metanode gets id 0 and the root id 1. The previous tree_top is saved before it is replaced,
    // and the destructor puts it back.
    HandTree() {
        node_tables_clear();
        top_ = add(nullptr, NodeKind::metanode, "/");
        root_ = add(top_, NodeKind::directory, "root");
        saved_top_ = tree_top;
        tree_top = top_;
    }
    // tree_top is restored first, so it never points at freed nodes. g_node_destroy frees the
    // GNodes of the whole tree but not their descriptors; those belong to the two vectors, which
    // are destroyed after this body has run.
    ~HandTree() {
        tree_top = saved_top_;
        g_node_destroy(top_);
    }
    GNode *root() const { return root_; }
    GNode *add(GNode *parent, NodeKind kind, const char *name, time_t t = kOld) {
        NodeDesc *desc;
        // Kinds numbered 0 and 1 get a DirNodeDesc, and the tree node points at the NodeDesc
        // embedded in it. DIR_GEOM is used on directories in these tests, so a plain NodeDesc
        // would not do for them.
        if (static_cast<int>(kind) <= 1) {
            dirs_.push_back(std::make_unique<DirNodeDesc>());
            desc = &dirs_.back()->node;
        } else {
            files_.push_back(std::make_unique<NodeDesc>());
            desc = files_.back().get();
        }
        desc->kind = kind;
        desc->id = next_id_++;
        desc->name = name;
        // All three stamps are equal, so a node's place in the range is the same whichever stamp
        // is configured. A test that needs them to differ overwrites them afterwards. Size is not
        // set here either.
        desc->access_time = desc->modify_time = desc->change_time = t;
        GNode *node = g_node_new(desc);
        // A null parent starts a new tree, as for the metanode. Otherwise the node becomes the
        // last child, so the first child added stays the one that node->children reaches.
        if (parent) g_node_append(parent, node);
        return node;
    }

private:
    // The vectors hold pointers and not the descriptors themselves: growing a vector moves its
    // elements, while the GNodes keep raw addresses of the descriptors.
    std::vector<std::unique_ptr<DirNodeDesc>> dirs_;
    std::vector<std::unique_ptr<NodeDesc>> files_;
    GNode *top_ = nullptr, *root_ = nullptr, *saved_top_ = nullptr;
    uint32_t next_id_ = 0;
};

// A null colour ends only this helper, before the pointer is read, and the calling test goes on.
// The tolerance of 1e-3 is below one 8-bit colour step (1/255, about 0.0039), so a colour that is
// off by one step still fails.
void expect_color(const RGBcolor *actual, RGBcolor expected, const char *what) {
    ASSERT_NE(actual, nullptr) << what;
    EXPECT_NEAR(actual->r, expected.r, 1e-3) << what;
    EXPECT_NEAR(actual->g, expected.g, 1e-3) << what;
    EXPECT_NEAR(actual->b, expected.b, 1e-3) << what;
}

// Returns the pointer and not the value, so that tests can also check whether two nodes share one
// colour object.
const RGBcolor *color_of(GNode *node) {
    return NODE_COLOR(node);
}

// What a directory holding mostly `c` shows with the default directory
// colour: half of each.
RGBcolor mixed_with_grey(RGBcolor c) {
    // The grey is about 0.627 in each channel. The file colour FF FF A0 gives (0.627 + 1) / 2 =
    // 0.814 for red and green and stays at 0.627 for blue; black gives 0.314, which keeps it
    // distinct from plain grey.
    const float grey = 0xA0 / 255.0f;
    return {(grey + c.r) / 2, (grey + c.g) / 2, (grey + c.b) / 2};
}

class ColorTest : public ::testing::Test {
protected:
    // The colour configuration and current_mode are global and outlive a test, so both are reset
    // here. The mode matters because a configuration installed under Splash leaves node colours as
    // they are.
    void SetUp() override {
        current_mode = MapV;
        color_init();  // back to the defaults
    }

    // Installs a time range kOld .. kNew with `spectrum` and colours by it.
    void use_time_range(SpectrumKind spectrum, TimestampKind stamp = TIMESTAMP_MODIFY) {
        ColorConfig config;
        // Starts from a copy of the installed configuration, so what is not set below keeps its
        // value, such as the blue and red end colours that the gradient cases rely on.
        color_get_config(&config);
        config.by_timestamp.old_time = kOld;
        config.by_timestamp.new_time = kNew;
        config.by_timestamp.spectrum_type = spectrum;
        config.by_timestamp.timestamp_type = stamp;
        // Installing also recolours tree_top at once, so a test builds its tree before calling
        // this. The configuration is copied on installation, which is why the local one is still
        // freed here.
        color_set_config(&config, COLOR_BY_TIMESTAMP);
        color_config_free(&config);
    }

    // Installs wildcard groups (colour, patterns) and colours by them.
    void use_groups(const std::vector<std::pair<RGBcolor, std::vector<const char *>>> &groups) {
        ColorConfig config;
        color_get_config(&config);
        // Frees the copied groups and leaves the list null, so the appends below start from an
        // empty list. The default colour is a plain value and survives, and names that match no
        // group still get it.
        color_config_free(&config);
        for (const auto &[color, patterns] : groups) {
            // color_config_free releases groups and patterns later, so they come from mem_alloc
            // and str_dup and not from new or string literals. wp_list must be null before the
            // first append, because g_list_append takes null as the empty list.
            auto *group = static_cast<WildcardGroup *>(mem_alloc(sizeof(WildcardGroup)));
            group->color = color;
            group->wp_list = nullptr;
            for (const char *p : patterns)
                group->wp_list = g_list_append(group->wp_list, str_dup(p));
            // Appending keeps the groups in the order given. That order matters, since the first
            // matching group decides the colour.
            config.by_wpattern.wpgroup_list =
                g_list_append(config.by_wpattern.wpgroup_list, group);
        }
        color_set_config(&config, COLOR_BY_WPATTERN);
        color_config_free(&config);
    }
};

TEST_F(ColorTest, DefaultsColourEveryKind) {
    const auto &cases = default_kind_colors;
    EXPECT_EQ(color_get_mode(), COLOR_BY_NODETYPE);
    HandTree tree;
    std::vector<GNode *> nodes;
    for (const KindColor &c : cases) nodes.push_back(tree.add(tree.root(), c.kind, "n"));
    // A second regular file makes that kind the most numerous under the root. With every size at
    // zero, the count is what settles the root's colour.
    GNode *second_file = tree.add(tree.root(), NodeKind::regularfile, "m");
    color_assign_recursive(tree_top);

    // Two of the nine nodes are regular files, all of them empty.
    expect_color(color_of(tree.root()), mixed_with_grey(rgb(0xFF, 0xFF, 0xA0)),
                 "root directory");
    for (size_t i = 0; i < nodes.size(); i++)
        expect_color(color_of(nodes[i]), cases[i].color, node_kind_names[int(cases[i].kind)]);
    // Colours are shared references into the module, never per-node copies.
    EXPECT_EQ(color_of(second_file), color_of(nodes[1]));

    ColorConfig config;
    color_get_config(&config);
    EXPECT_EQ(config.by_timestamp.spectrum_type, SPECTRUM_RAINBOW);
    EXPECT_EQ(config.by_timestamp.timestamp_type, TIMESTAMP_MODIFY);
    // Checks only the length of the default range, not where it starts or ends.
    EXPECT_EQ(config.by_timestamp.new_time - config.by_timestamp.old_time, kPeriod);
    expect_color(&config.by_timestamp.old_color, rgb(0, 0, 0xFF), "old colour");
    expect_color(&config.by_timestamp.new_color, rgb(0xFF, 0, 0), "new colour");
    // A fresh configuration brings the usual groups, archives first.
    ASSERT_EQ(g_list_length(config.by_wpattern.wpgroup_list), 6u);
    auto *archives = static_cast<WildcardGroup *>(config.by_wpattern.wpgroup_list->data);
    expect_color(&archives->color, rgb(0xFF, 0x33, 0x33), "archives");
    // g_list_find_custom passes each pattern and "*.gz" to the comparison and stops at a result of
    // 0, so strcmp finds an exact string; no wildcard matching happens here.
    EXPECT_NE(g_list_find_custom(archives->wp_list, "*.gz", GCompareFunc(strcmp)), nullptr);
    expect_color(&config.by_wpattern.default_color, rgb(0xFF, 0xFF, 0xA0), "default colour");
    color_config_free(&config);
}

TEST_F(ColorTest, WildcardModeWithoutGroupsUsesDefaultColour) {
    HandTree tree;
    GNode *dir = tree.add(tree.root(), NodeKind::directory, "d");
    GNode *file = tree.add(dir, NodeKind::regularfile, "f.c");
    GNode *link = tree.add(tree.root(), NodeKind::symlink, "l");
    GNode *empty = tree.add(tree.root(), NodeKind::directory, "e");
    // With no groups nothing can match, so the file and the symlink both fall back to the default
    // colour. The directory without files is expected in plain grey, not in a mixture.
    use_groups({});
    const RGBcolor tinted = mixed_with_grey(rgb(0xFF, 0xFF, 0xA0));
    expect_color(color_of(tree.root()), tinted, "root");
    expect_color(color_of(dir), tinted, "directory");
    expect_color(color_of(empty), rgb(0xA0, 0xA0, 0xA0), "empty directory");
    expect_color(color_of(file), rgb(0xFF, 0xFF, 0xA0), "file");
    expect_color(color_of(link), rgb(0xFF, 0xFF, 0xA0), "symlink");
}

// The out-of-range colours are the end colours at half brightness: rainbow red {1, 0, 0} becomes
// {0.5, 0, 0} one second past the range. For heat the oldest end is black, so its underflow colour
// looks the same as the end itself.
TEST_F(ColorTest, TimeStampsPlaceNodesOnTheSpectrum) {
    struct Case {
        const char *what;
        SpectrumKind spectrum;
        time_t t;
        RGBcolor expected;
    } cases[] = {
        {"rainbow newest end", SPECTRUM_RAINBOW, kNew, {1, 0, 0}},
        {"rainbow oldest end", SPECTRUM_RAINBOW, kOld, {1, 0, 1}},
        {"rainbow overflow", SPECTRUM_RAINBOW, kNew + 1, {0.5, 0, 0}},
        {"rainbow underflow", SPECTRUM_RAINBOW, kOld - 1, {0.5, 0, 0.5}},
        // Entry 511 of 1023, by hand: rainbow_color(512 / 1023) is in the
        // green-to-cyan band, f = 2560 / 1023 - 2, blue = (1 - cos(pi f)) / 2.
        {"rainbow middle", SPECTRUM_RAINBOW, kOld + kPeriod / 2, {0, 1, 0.50384}},
        {"heat oldest end", SPECTRUM_HEAT, kOld, {0, 0, 0}},
        {"heat underflow", SPECTRUM_HEAT, kOld - 1, {0, 0, 0}},
        {"heat newest end", SPECTRUM_HEAT, kNew, {1, 1, 1}},
        {"heat overflow", SPECTRUM_HEAT, kNew + 1, {0.5, 0.5, 0.5}},
        {"gradient oldest end", SPECTRUM_GRADIENT, kOld, {0, 0, 1}},
        {"gradient newest end", SPECTRUM_GRADIENT, kNew, {1, 0, 0}},
        {"gradient underflow", SPECTRUM_GRADIENT, kOld - 1, {0, 0, 0.5}},
        {"gradient overflow", SPECTRUM_GRADIENT, kNew + 1, {0.5, 0, 0}},
    };
    for (const Case &c : cases) {
        // Each case gets a new tree, built before use_time_range so that the installation colours
        // it. Both nodes carry the same stamp, and the directory's expected colour is the file's
        // mixed with grey.
        HandTree tree;
        GNode *file = tree.add(tree.root(), NodeKind::regularfile, "f", c.t);
        GNode *dir = tree.add(tree.root(), NodeKind::directory, "d", c.t);
        use_time_range(c.spectrum);
        expect_color(color_of(file), c.expected, c.what);
        // An empty directory by its own time stamp.
        expect_color(color_of(dir), mixed_with_grey(c.expected), c.what);
    }
}

TEST_F(ColorTest, TimeStampKindChoosesTheStamp) {
    struct Case {
        TimestampKind stamp;
        RGBcolor expected;
    } cases[] = {
        {TIMESTAMP_ACCESS, {0, 0, 0}},        // access time at the oldest end
        {TIMESTAMP_MODIFY, {1, 1, 1}},        // modify time at the newest end
        {TIMESTAMP_ATTRIB, {0.5, 0.5, 0.5}},  // change time after the range
    };
    for (const Case &c : cases) {
        HandTree tree;
        GNode *file = tree.add(tree.root(), NodeKind::regularfile, "f");
        // Each stamp lands in a different place on the heat spectrum: black, white and, 100
        // seconds past the range, half grey. Reading the wrong field would therefore show up as a
        // wrong colour.
        NODE_DESC(file)->access_time = kOld;
        NODE_DESC(file)->modify_time = kNew;
        NODE_DESC(file)->change_time = kNew + 100;
        use_time_range(SPECTRUM_HEAT, c.stamp);
        expect_color(color_of(file), c.expected, "time stamp kind");
    }
}

TEST_F(ColorTest, EmptyTimeRangeStaysInsideTheTables) {
    struct Case {
        time_t t;
        RGBcolor expected;
    } cases[] = {
        {kOld, {0.5, 0.5, 0.5}},      // 0 / 0
        {kOld + 5, {0.5, 0.5, 0.5}},  // after the range
        {kOld - 5, {0, 0, 0}},        // before it
    };
    for (const Case &c : cases) {
        HandTree tree;
        GNode *file = tree.add(tree.root(), NodeKind::regularfile, "f", c.t);
        ColorConfig config;
        color_get_config(&config);
        // With both ends equal, a position in the range means dividing by zero: 0 / 0, 5 / 0 and
        // -5 / 0 for the three cases. Converting NaN or infinity to an integer index is undefined
        // in C++, so these must be caught first. The first two are expected in the overflow
        // colour, the last in the underflow colour.
        config.by_timestamp.old_time = config.by_timestamp.new_time = kOld;
        config.by_timestamp.spectrum_type = SPECTRUM_HEAT;
        color_set_config(&config, COLOR_BY_TIMESTAMP);
        color_config_free(&config);
        expect_color(color_of(file), c.expected, "empty range");
    }
}

TEST_F(ColorTest, SpectrumFunctions) {
    RGBcolor old_c = {0, 0, 1}, new_c = {1, 0, 0};
    // The old colour comes first, matching position 0. The gradient needs both ends; the rainbow
    // is called with null for them.
    const RGBcolor *ends[2] = {&old_c, &new_c};
    struct Case {
        const char *what;
        // The rainbow has five bands, each 0.2 wide. Position 1.0 times 5 would start a sixth, so
        // it has to count as the end of the fifth, which is magenta. spectrum_color runs the
        // rainbow backwards, so its position 0 gives the same magenta.
        RGBcolor actual;
        RGBcolor expected;
    } cases[] = {
        {"rainbow 0 red", rainbow_color(0.0), {1, 0, 0}},
        {"rainbow 0.2 yellow", rainbow_color(0.2), {1, 1, 0}},
        {"rainbow 0.4 green", rainbow_color(0.4), {0, 1, 0}},
        {"rainbow 0.6 cyan", rainbow_color(0.6), {0, 1, 1}},
        {"rainbow 0.8 blue", rainbow_color(0.8), {0, 0, 1}},
        {"rainbow 1 stays in the last band", rainbow_color(1.0), {1, 0, 1}},
        {"heat half orange", heat_color(0.5), {1, 0.5, 0}},
        {"heat quarter red", heat_color(0.25), {0.5, 0, 0}},
        {"gradient middle", spectrum_color(SPECTRUM_GRADIENT, 0.5, ends), {0.5, 0, 0.5}},
        {"spectrum rainbow is reversed",
         spectrum_color(SPECTRUM_RAINBOW, 0.0, nullptr),
         {1, 0, 1}},
    };
    for (const Case &c : cases) expect_color(&c.actual, c.expected, c.what);
}

TEST_F(ColorTest, WildcardGroupsMatchNamesInOrder) {
    const RGBcolor red = {1, 0, 0}, green = {0, 1, 0};
    struct Case {
        const char *name;
        NodeKind kind;
        RGBcolor expected;
    } cases[] = {
        {"a.tar.gz", NodeKind::regularfile, red},  // both groups match: the first wins
        {"b.gz", NodeKind::symlink, red},
        {".gz", NodeKind::regularfile,
         rgb(0xFF, 0xFF, 0xA0)},  // leading dot needs a literal dot
        {"A.GZ", NodeKind::regularfile, rgb(0xFF, 0xFF, 0xA0)},  // no case folding
        {"a.txt", NodeKind::regularfile, green},                 // second pattern of group 2
        {"x.gz", NodeKind::directory, rgb(0xA0, 0xA0, 0xA0)},    // directories keep theirs
        {"other", NodeKind::pipe, rgb(0xFF, 0xFF, 0xA0)},
    };
    HandTree tree;
    std::vector<GNode *> nodes;
    for (const Case &c : cases) nodes.push_back(tree.add(tree.root(), c.kind, c.name));
    // The name a.tar.gz fits both "*.gz" and "a.*", and group order makes it red. The third group
    // has no patterns, so its blue must not appear on any node.
    use_groups({{red, {"*.gz"}}, {green, {"*.zip", "a.*"}}, {{0, 0, 1}, {}}});
    for (size_t i = 0; i < nodes.size(); i++)
        expect_color(color_of(nodes[i]), cases[i].expected, cases[i].name);
}

TEST_F(ColorTest, DirectoriesShowWhatTheyHoldMixedWithTheirGrey) {
    HandTree tree;
    auto file = [&](GNode *dir, NodeKind kind, const char *name, int64_t size, time_t t) {
        // Sizes are set after add() and before any colouring, because a directory's colour depends
        // on the bytes its files hold.
        NODE_DESC(tree.add(dir, kind, name, t))->size = size;
    };
    GNode *src = tree.add(tree.root(), NodeKind::directory, "src");
    for (const char *name : {"a.c", "b.c", "c.c"})
        file(src, NodeKind::regularfile, name, 10, kOld);
    // One file of 100 bytes against three of 10: "*.gz" wins by bytes (100 to 30) although "*.c"
    // has more files.
    file(src, NodeKind::regularfile, "big.gz", 100, kOld);
    GNode *deep =
        tree.add(tree.add(src, NodeKind::directory, "deep"), NodeKind::directory, "deeper");
    // The only new stamp in the tree; every directory and every other file has kOld. White on src
    // or the root can only have come up from here.
    file(deep, NodeKind::regularfile, "new.txt", 5, kNew);
    // All three entries have size zero, so bytes cannot decide and the count does: two symlinks
    // against one regular file.
    GNode *links = tree.add(tree.root(), NodeKind::directory, "links");
    file(links, NodeKind::symlink, "l1", 0, kOld);
    file(links, NodeKind::symlink, "l2", 0, kOld);
    file(links, NodeKind::regularfile, "f", 0, kOld);
    // The inner add() returns only_dirs and the outer one returns sub, so sub->parent is a second
    // directory with no files anywhere below it.
    GNode *sub = tree.add(tree.add(tree.root(), NodeKind::directory, "only_dirs"),
                          NodeKind::directory, "sub");
    const RGBcolor grey = rgb(0xA0, 0xA0, 0xA0), red = {1, 0, 0}, green = {0, 1, 0};

    struct Case {
        const char *what;
        GNode *dir;
        RGBcolor expected;
    };
    // Recolours the tree now that sizes are set. By kind, the root holds 135 bytes in regular
    // files and none in symlinks, so it shows the file colour.
    color_set_mode(COLOR_BY_NODETYPE);
    const RGBcolor files = mixed_with_grey(rgb(0xFF, 0xFF, 0xA0));
    for (const Case &c :
         {Case{"kind: files", src, files},
          {"kind: the most numerous of empty ones", links, mixed_with_grey({1, 1, 1})},
          {"kind: no files below", sub, grey},
          {"kind: no files below, one level up", sub->parent, grey},
          {"kind: everything below", tree.root(), files}})
        expect_color(color_of(c.dir), c.expected, c.what);
    // Shared references, as every node's colour.
    EXPECT_EQ(color_of(src), color_of(tree.root()));

    // The root adds up every level: 100 bytes for "*.gz", 30 for "*.c" and 5 for "*.txt", so it is
    // red like src. Names in links match no group and count towards the default colour.
    use_groups({{red, {"*.gz"}}, {{0, 0, 1}, {"*.c"}}, {green, {"*.txt"}}});
    for (const Case &c :
         {Case{"wildcards: most bytes, not most files", src, mixed_with_grey(red)},
          {"wildcards: below", deep, mixed_with_grey(green)},
          {"wildcards: no group matches", links, mixed_with_grey(rgb(0xFF, 0xFF, 0xA0))},
          {"wildcards: no files below", sub, grey},
          {"wildcards: the sum of every level", tree.root(), mixed_with_grey(red)}})
        expect_color(color_of(c.dir), c.expected, c.what);

    // In this mode a directory without files is not plain grey: sub has its own stamp, kOld, which
    // is black on the heat spectrum and gives a darker grey when mixed.
    use_time_range(SPECTRUM_HEAT);
    for (const Case &c :
         {Case{"time: the newest stamp three levels down", src, mixed_with_grey({1, 1, 1})},
          {"time: up to the root", tree.root(), mixed_with_grey({1, 1, 1})},
          {"time: old contents", links, mixed_with_grey({0, 0, 0})},
          {"time: its own stamp", sub, mixed_with_grey({0, 0, 0})}})
        expect_color(color_of(c.dir), c.expected, c.what);
}

TEST_F(ColorTest, SetModeRecoloursTheWholeTree) {
    HandTree tree;
    GNode *d = tree.root();
    // Each directory becomes the parent of the next, giving root/a/b/c/d. As "a" is added before
    // shallow.gz, following first children from the root runs down this chain to deep.gz.
    for (const char *name : {"a", "b", "c", "d"}) d = tree.add(d, NodeKind::directory, name);
    GNode *deep = tree.add(d, NodeKind::regularfile, "deep.gz");
    GNode *shallow = tree.add(tree.root(), NodeKind::regularfile, "shallow.gz");
    color_assign_recursive(tree_top);
    use_groups({{{0, 0, 1}, {"*.gz"}}});
    // Leaves wildcard mode again, so that the call below is a real change of mode with the groups
    // already installed.
    color_set_mode(COLOR_BY_NODETYPE);

    // Every directory's geometry goes stale, down to the deepest.
    for (GNode *n = tree.root(); n; n = n->children)
        if (NODE_IS_DIR(n)) DIR_GEOM(n)->dir_flags = 0;
    // The flags were cleared just before, so a DLIST_A_STALE bit found afterwards was set by this
    // call.
    color_set_mode(COLOR_BY_WPATTERN);
    expect_color(color_of(deep), {0, 0, 1}, "deepest file");
    expect_color(color_of(shallow), {0, 0, 1}, "top-level file");
    for (GNode *n = tree.root(); n && NODE_IS_DIR(n); n = n->children)
        EXPECT_TRUE(DIR_GEOM(n)->dir_flags & DLIST_A_STALE) << NODE_NAME(n);

    // The same mode again still recolours: a hand-made colour is replaced.
    NODE_COLOR(deep) = nullptr;
    color_set_mode(COLOR_BY_WPATTERN);
    expect_color(color_of(deep), {0, 0, 1}, "same mode again");
}

TEST_F(ColorTest, ConfigurationIsCopiedDeeply) {
    use_groups({{{1, 0, 0}, {"*.gz", "*.tgz"}}});
    ColorConfig copy;
    color_get_config(&copy);
    auto *group = static_cast<WildcardGroup *>(copy.by_wpattern.wpgroup_list->data);
    // Editing the copy leaves the installed configuration alone.
    mem_free(group->wp_list->data);
    // The replacement must come from str_dup as well, because color_config_free will release it
    // along with the rest of the copy.
    group->wp_list->data = str_dup("*.c");
    group->color = {0, 1, 0};

    HandTree tree;
    GNode *file = tree.add(tree.root(), NodeKind::regularfile, "x.gz");
    // Colours by the installed configuration; the edited copy has not been handed over yet. The
    // file x.gz turning red shows that the edits did not reach the installed group.
    color_set_mode(COLOR_BY_WPATTERN);
    expect_color(color_of(file), {1, 0, 0}, "installed group unchanged");

    // Installing the edited copy takes a copy of its own: freeing ours after
    // it leaves the installed groups intact.
    color_set_config(&copy, COLOR_BY_WPATTERN);
    color_config_free(&copy);
    // use_groups relies on this null: it frees a configuration and then appends to the same list.
    EXPECT_EQ(copy.by_wpattern.wpgroup_list, nullptr);
    expect_color(color_of(file), rgb(0xFF, 0xFF, 0xA0), "edited group installed");
    // This node is added after the last recolouring, so it needs the explicit
    // color_assign_recursive below before its colour can be checked.
    GNode *c_file = tree.add(tree.root(), NodeKind::regularfile, "y.c");
    color_assign_recursive(tree_top);
    expect_color(color_of(c_file), {0, 1, 0}, "edited pattern matches");
}

TEST_F(ColorTest, InstallingDuringAScanLeavesNodeColoursAlone) {
    HandTree tree;
    GNode *file = tree.add(tree.root(), NodeKind::regularfile, "f", kNew);
    color_assign_recursive(tree_top);
    const RGBcolor *before = color_of(file);

    // Under Splash the configuration and mode are installed but the tree is not recoloured.
    // Setting current_mode back to MapV does not recolour it either, so the file keeps the very
    // same colour pointer until the next assignment.
    current_mode = Splash;
    use_time_range(SPECTRUM_HEAT);
    current_mode = MapV;
    EXPECT_EQ(color_of(file), before);
    EXPECT_EQ(color_get_mode(), COLOR_BY_TIMESTAMP);
    // The tables are in place: the next assignment uses them.
    color_assign_recursive(tree_top);
    expect_color(color_of(file), {1, 1, 1}, "after the scan");
}

}  // namespace
