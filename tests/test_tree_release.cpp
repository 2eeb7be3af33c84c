// A tree read anew while something still works on the old one: a fold
// half way, a camera flight, a search, a mode switch whose flight has not
// begun. Whatever named the old tree's nodes ends with it; the new tree
// comes up as after any scan, and the program goes on (under the
// sanitizers, nothing touches a released record).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/startup.h"
#include "core/anim.h"
#include "core/node.h"
#include "core/scanner.h"
#include "core/util.h"
#include "core/view.h"
#include "geometry/node_geom.h"
#include "render/camera.h"
#include "render/colexp.h"
#include "tests/support.h"
#include "ui/file_pane.h"
#include "ui/find.h"
#include "ui/rescan.h"

namespace {

std::unique_ptr<TempTree> tree;

GNode *node(const std::string &rel) {
    return node_by_path(rel.empty() ? tree->root().c_str() : tree->path(rel).c_str());
}

// Nested directories, so a recursive fold takes a level's time per level.
void make_tree(TempTree &t) {
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            for (int k = 0; k < 6; k++)
                t.file("a/b" + std::to_string(i) + "/c" + std::to_string(j) + "/f" +
                           std::to_string(k),
                       1000 + 10 * k);
    t.file("d/g", 500);
}

class TreeReleaseTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(test_gtk_init());
        tree = std::make_unique<TempTree>();
        make_tree(*tree);
        test_app_boot(tree->root().c_str(), MapV);
        ASSERT_TRUE(test_wait_settled(60.0));
    }
    static void TearDownTestSuite() { tree.reset(); }
    void SetUp() override {
        if (current_mode != MapV) switch_mode(MapV);
        ASSERT_TRUE(test_wait_settled(40.0));
    }
};

// Each way of reading the whole tree again, with a fold, a flight and a
// search going on.
TEST_F(TreeReleaseTest, WhatWorkedOnTheOldTreeEndsWithIt) {
    const struct {
        const char *name;
        void (*read)();
    } cases[] = {
        {"rescan", [] { rescan_root(); }},
        {"load_root",
         [] {
             camera_look_at_auto(node("d/g"));
             test_pump(0.1);
             ASSERT_TRUE(camera_is_moving());
             load_root(tree->root().c_str());
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        GNode *a = node("a");
        ASSERT_NE(a, nullptr);
        colexp(a, COLEXP_EXPAND_RECURSIVE);
        ASSERT_TRUE(test_wait_settled(40.0));
        // Viewed from elsewhere, so the fold moves no camera and a rescan
        // may start during it.
        camera_look_at_auto(node("d"));
        ASSERT_TRUE(test_wait_settled(40.0));
        find_open();
        gtk_entry_set_text(GTK_ENTRY(find_entry()), "f");
        // The fold of three levels is under way, so is the search, and a
        // flight (which a rescan waits for, a change of root does not).
        colexp(a, COLEXP_COLLAPSE_RECURSIVE);
        test_pump(0.1);
        ASSERT_TRUE(rescan_possible());
        double *folding = &DIR_GEOM(a)->deployment;
        ASSERT_TRUE(anim_is_morphing(folding));

        c.read();
        EXPECT_NE(tree_top, nullptr);
        // Its records are gone: no fold may go on writing into them (the
        // new tree's own folds, should one reuse the address, start later).
        EXPECT_FALSE(anim_is_morphing(folding));
        ASSERT_TRUE(test_wait_settled(60.0));
        EXPECT_EQ(current_mode, MapV);
        EXPECT_EQ(file_pane_shown_dir(), view_node);
        gtk_widget_destroy(find_window());
    }
}

// A mode switch schedules its flight for the frame after; a reading of the
// whole tree in between leaves it nothing to fly into.
TEST_F(TreeReleaseTest, AModeSwitchRightBeforeARescanEndsInTheNewTree) {
    for (VizMode mode : {TreeV, DiscV, MapV}) {
        SCOPED_TRACE(mode);
        switch_mode(mode);
        ASSERT_TRUE(rescan_possible());
        rescan_root();
        ASSERT_TRUE(test_wait_settled(60.0));
        EXPECT_EQ(current_mode, mode);
        EXPECT_EQ(view_node, root_dnode());
        EXPECT_FALSE(camera_is_moving());
    }
}

}  // namespace
