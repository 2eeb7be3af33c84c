// The view's state of a scanned tree, read and changed headless: which
// directories are expanded, who is told of each change and in what order,
// and the directory the panes show as the tree changes under it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/node.h"
#include "core/scanner.h"
#include "core/util.h"
#include "core/view.h"
#include "tests/support.h"

namespace {

// What one observer was told, as text: "+a/b" expanded alone, "-a*"
// collapsed with everything below, "show a/b chosen".
struct Heard {
    std::vector<std::string> said;
    std::string root;

    // The root itself becomes ".", since cutting one character past the end of its path would
    // throw. For anything below, the extra one skips the slash: with root /tmp/t, /tmp/t/a/b gives
    // a/b.
    std::string name(GNode *node) const {
        std::string path = node_path(node);
        return path == root ? "." : path.substr(root.size() + 1);
    }
};

// The data pointer is the one stored in the ViewObserver, here the Heard that keeps the log.
void heard_expanded(GNode *dir, bool expanded, ViewReach reach, void *data) {
    auto *h = static_cast<Heard *>(data);
    h->said.push_back(std::string(expanded ? "+" : "-") + h->name(dir) +
                      (reach == ViewReach::below ? "*" : ""));
}

void heard_shown(GNode *dir, ViewShow how, void *data) {
    auto *h = static_cast<Heard *>(data);
    h->said.push_back("show " + (dir ? h->name(dir) : std::string("none")) +
                      (how == ViewShow::chosen ? " chosen" : " followed"));
}

class ViewTest : public ::testing::Test {
protected:
    // The directories must exist before the scan that turns them into nodes. The observer is added
    // last, so the log starts with the changes a test makes itself.
    void SetUp() override {
        scan_set_observer(nullptr);
        for (const char *d : {"a/b/c", "a/d", "e"}) tree.dir(d);
        tree.file("a/f", 10);
        scan_tree(tree.root().c_str());
        heard.root = tree.root();
        view_add_observer(&observer);
    }
    // The observer lives in the fixture while the view's list outlasts it, so it is taken out
    // before the fixture dies, and before the tree is forgotten.
    void TearDown() override {
        view_remove_observer(&observer);
        view_forget_tree();
    }
    // An empty name stands for the root.
    GNode *at(const char *rel) { return *rel ? test_node(tree, rel) : root_dnode(); }
    // The expanded directories of the tree, by name.
    std::vector<std::string> expanded() {
        std::vector<std::string> open;
        // The fixed order of this list makes the result comparable as a plain vector. It repeats
        // the directories made in SetUp, so a directory added there has to be added here too.
        for (const char *rel : {"", "a", "a/b", "a/b/c", "a/d", "e"})
            if (view_expanded(at(rel))) open.push_back(*rel ? rel : ".");
        return open;
    }

    TempTree tree;
    Heard heard;
    ViewObserver observer{&heard, heard_expanded, heard_shown};
};

using Names = std::vector<std::string>;

// The cases form one sequence: each starts from the folds the previous one left, so moving or
// removing a row changes what the later rows must expect.
TEST_F(ViewTest, EachFoldChangesWhatItNamesAndTellsOnlyOfChanges) {
    EXPECT_EQ(expanded(), Names{}) << "a tree starts collapsed";
    struct Case {
        const char *what;
        void (*fold)(GNode *);
        const char *dir;
        Names open;
        Names said;
    };
    // Without captures these lambdas convert to plain function pointers, so they fit the same
    // table column as view_expand.
    auto open = [](GNode *d) { view_set_expanded(d, true); };
    auto close = [](GNode *d) { view_set_expanded(d, false); };
    const Case cases[] = {
        {"expand: the ancestors first",
         view_expand,
         "a/b",
         {".", "a", "a/b"},
         {"+.", "+a", "+a/b"}},
        {"expand again", view_expand, "a/b", {".", "a", "a/b"}, {}},
        {"expand all below", view_expand_all, "a", {".", "a", "a/b", "a/b/c", "a/d"}, {"+a*"}},
        {"one collapsed, those below keep their state",
         close,
         "a/b",
         {".", "a", "a/b/c", "a/d"},
         {"-a/b"}},
        {"collapse all below", view_collapse_all, "a", {"."}, {"-a*"}},
        {"collapse all, nothing open there", view_collapse_all, "a", {"."}, {}},
        {"exactly one expanded", open, "a/b/c", {".", "a/b/c"}, {"+a/b/c"}},
        {"a file is no directory", open, "a/f", {".", "a/b/c"}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The log is emptied before each fold, so an empty expected list means that a fold without
        // effect told nobody.
        heard.said.clear();
        c.fold(at(c.dir));
        EXPECT_EQ(expanded(), c.open);
        EXPECT_EQ(heard.said, c.said);
    }
    EXPECT_FALSE(view_expanded(at("a/f")));
    EXPECT_FALSE(view_expanded(nullptr));
}

TEST_F(ViewTest, ObserversAreToldInTheirOrderAndOnlyWhileRegistered) {
    Heard second{{}, tree.root()};
    ViewObserver other{&second, heard_expanded, nullptr};
    // One that leaves while it is told leaves the others their turn.
    struct Leaving {
        // Filled in after the observer is built, because the two point at each other.
        const ViewObserver *self;
        int told = 0;
    } leaving;
    ViewObserver leaves{&leaving,
                        [](GNode *, bool, ViewReach, void *data) {
                            auto *l = static_cast<Leaving *>(data);
                            l->told++;
                            view_remove_observer(l->self);
                        },
                        nullptr};
    leaving.self = &leaves;
    // The leaving observer stands between the fixture's and the other one. If removal during the
    // round upset the walk, the one after it would miss its turn.
    view_add_observer(&leaves);
    view_add_observer(&other);
    view_add_observer(&other);
    view_set_expanded(at("e"), true);
    EXPECT_EQ(leaving.told, 1);
    EXPECT_EQ(heard.said, Names{"+e"});
    EXPECT_EQ(second.said, Names{"+e"}) << "told once, though added twice";

    // One removal is enough although it was added twice: the next change no longer reaches it.
    view_remove_observer(&other);
    view_set_expanded(at("e"), false);
    EXPECT_EQ(leaving.told, 1);
    EXPECT_EQ(second.said, Names{"+e"});
    EXPECT_EQ(heard.said, (Names{"+e", "-e"}));
}

TEST_F(ViewTest, TheShownDirectoryIsToldEveryTimeAndFollowsTheTreeAway) {
    // The same directory is shown twice in a row and both calls are told, each with its own
    // reason; unlike folds, a repeat is not filtered out.
    view_show_dir(at("a/b/c"), ViewShow::followed);
    view_show_dir(at("a/b/c"), ViewShow::chosen);
    EXPECT_EQ(heard.said, (Names{"show a/b/c followed", "show a/b/c chosen"}));
    EXPECT_EQ(view_shown_dir(), at("a/b/c"));

    struct Case {
        const char *shown, *leaving, *after;
    };
    const Case cases[] = {
        {"a/b/c", "a", "a"},    // below the directory read again: that directory
        {"a/b", "a/b", "a/b"},  // the directory itself stays
        {"e", "a", "e"},        // elsewhere: unchanged
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown);
        view_show_dir(at(c.shown), ViewShow::chosen);
        heard.said.clear();
        // Forgetting what lies below "a" moves the view from a/b/c up to "a", since its node is
        // about to go. With "a/b" shown and forgotten below, the shown node itself remains.
        view_forget_below(at(c.leaving));
        EXPECT_EQ(view_shown_dir(), at(c.after));
        EXPECT_EQ(heard.said, Names{}) << "nobody is told";
    }
    view_forget_tree();
    EXPECT_EQ(view_shown_dir(), nullptr);
}

// A directory read again keeps its own state; what is below it is new.
TEST_F(ViewTest, ADirectoryReadAgainStaysExpanded) {
    view_expand_all(at("a"));
    ASSERT_TRUE(scan_subtree(at("a"), nullptr));
    EXPECT_TRUE(view_expanded(at("a")));
    // The lookup is made again after the scan, because the nodes below "a" were replaced and
    // pointers taken earlier would be stale.
    EXPECT_FALSE(view_expanded(at("a/b")));
    EXPECT_FALSE(view_expanded(at("a/d")));
}

}  // namespace
