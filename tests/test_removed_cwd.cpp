// Started in a directory that has been removed: the program says that the
// current directory cannot be named, and the tree it shows does not claim
// to be "/".
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "core/util.h"
#include "tests/support.h"
#include "ui/tree_pane.h"

namespace {

TEST(RemovedWorkingDirectory, IsSaidAndNotShownAsTheTop) {
    ASSERT_TRUE(test_gtk_init());
    char saved[PATH_MAX];
    ASSERT_TRUE(getcwd(saved, sizeof saved));
    TempTree t;
    t.dir("gone");
    ASSERT_EQ(chdir(t.path("gone").c_str()), 0);
    ASSERT_EQ(rmdir(t.path("gone").c_str()), 0);

    testing::internal::CaptureStderr();
    test_app_boot(".", MapV);
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(test_wait_settled(60.0));
    ASSERT_EQ(chdir(saved), 0);

    EXPECT_NE(err.find("the current directory cannot be named"), std::string::npos) << err;
    GNode *root = root_dnode();
    ASSERT_NE(root, nullptr);
    EXPECT_STRNE(tree_pane_row_label(root), _("/. (root)"));
    EXPECT_STRNE(node_path(root), "/");
    // The name the system still gives it, marked as removed.
    EXPECT_EQ(std::string(node_path(root)), t.path("gone") + " (deleted)");
    EXPECT_EQ(root->children, nullptr);
}

}  // namespace
