// A tree nested deeper than the 32 matrices of the GL modelview stack,
// fully expanded, in the real window: both modes draw every level without
// a GL error, and the deepest file can be looked at.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <string>

#include "core/util.h"
#include "core/view.h"
#include "geometry/geometry.h"
#include "render/camera.h"
#include "render/colexp.h"
#include "tests/support.h"

namespace {

constexpr int LEVELS = 40;
int gl_errors = 0;

void count_gl_errors(const gchar *, GLogLevelFlags, const gchar *message, gpointer) {
    if (g_str_has_prefix(message, "GL error")) gl_errors++;
}

TEST(DeepTree, EveryLevelDrawsInBothModes) {
    test_gtk_init();
    g_log_set_handler("brelm", G_LOG_LEVEL_WARNING, count_gl_errors, nullptr);
    TempTree tree;
    std::string rel;
    for (int i = 0; i < LEVELS; i++) rel += "d" + std::to_string(i) + "/";
    tree.file(rel + "leaf", 5000);
    test_app_boot(tree.root().c_str(), MapV);
    ASSERT_TRUE(test_wait_settled(40.0));

    colexp(root_dnode(), COLEXP_EXPAND_RECURSIVE);
    ASSERT_TRUE(test_wait_settled(60.0));
    GNode *leaf = node_by_path(tree.path(rel + "leaf").c_str());
    ASSERT_NE(leaf, nullptr);
    EXPECT_TRUE(view_expanded(leaf->parent));

    for (VizMode mode : {MapV, TreeV}) {
        if (current_mode != mode) {
            switch_mode(mode);
            ASSERT_TRUE(test_wait_settled(40.0));
        }
        gl_errors = 0;
        camera_look_at(leaf, EASE_LINEAR, 0.2);
        ASSERT_TRUE(test_wait_settled(40.0));
        EXPECT_EQ(view_node, leaf);
        // Steady frames too: replayed from the scene lists.
        for (int i = 0; i < 3; i++) {
            anim_request_redraw();
            ASSERT_TRUE(test_wait_settled(20.0));
        }
        EXPECT_EQ(gl_errors, 0) << "mode " << mode;
        GLint depth = 0;
        glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
        EXPECT_LE(depth, 2) << "mode " << mode;
    }
}

}  // namespace
