// Fixtures for the geometry tests: trees of records built by hand (exact
// sizes, no file system in between), a real GL context in a small window,
// and GL feedback to see what a drawing call puts out.
#pragma once

#include <GL/gl.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <vector>

#include "color/color.h"
#include "core/anim.h"
#include "core/node.h"
#include "core/node_table.h"
#include "core/view.h"
#include "geometry/geometry.h"
#include "render/camera.h"
#include "render/glarea.h"
#include "render/viewport.h"
#include "tests/support.h"

// One pass of the scene as the viewport makes it: with the camera's flight
// progress and the view's shape.
inline void draw_geometry(int render) {
    geometry_draw(render, camera.flight_progress, viewport_aspect_ratio());
}

inline RGBcolor hand_tree_grey = {0.6f, 0.6f, 0.6f};

// A tree of records made directly, without a scan. Children must be added
// in display order (directories first, then larger first).
class HandTree {
public:
    // What the layers keep per node belongs to the tree before: ids start
    // again.
    HandTree() {
        node_tables_clear();
        top = add(nullptr, NodeKind::metanode, "/", 0);
    }
    ~HandTree() {
        if (tree_top == top) tree_top = nullptr;
        node_tables_clear();
        for (GNode *n : nodes) {
            if (NODE_HAS_DIR_PART(n))
                delete DIR_NODE_DESC(n);
            else
                delete NODE_DESC(n);
        }
        g_node_destroy(top);
    }
    HandTree(const HandTree &) = delete;
    HandTree &operator=(const HandTree &) = delete;

    GNode *dir(GNode *parent, const char *name, int64_t size = 4096) {
        return add(parent, NodeKind::directory, name, size);
    }
    GNode *file(GNode *parent, const char *name, int64_t size,
                NodeKind kind = NodeKind::regularfile) {
        return add(parent, kind, name, size);
    }
    // Totals as the scan leaves them; makes this the current tree.
    void finish() {
        totals(top);
        tree_top = top;
    }
    // finish(), then shown as after loading it: in MapV, the view on
    // `view`, the tree pane's rows open down to each of `expanded` (to
    // `view` when none are given).
    void show(GNode *view, std::initializer_list<GNode *> expanded = {}) {
        finish();
        view_collapse_all(tree_top);
        if (expanded.size() == 0) view_expand(view);
        for (GNode *d : expanded) view_expand(d);
        view_node = view;
        current_mode = MapV;
    }

    GNode *top;
    std::vector<GNode *> nodes;

private:
    GNode *add(GNode *parent, NodeKind kind, const char *name, int64_t size) {
        NodeDesc *desc;
        if (static_cast<int>(kind) <= 1)
            desc = &(new DirNodeDesc{})->node;
        else
            desc = new NodeDesc{};
        desc->kind = kind;
        desc->id = static_cast<uint32_t>(nodes.size());
        desc->name = name;
        desc->size = size;
        GNode *node = g_node_new(desc);
        NODE_COLOR(node) = &hand_tree_grey;
        if (parent) g_node_append(parent, node);
        nodes.push_back(node);
        return node;
    }
    int64_t totals(GNode *node) {
        if (!NODE_HAS_DIR_PART(node)) return NODE_DESC(node)->size;
        int64_t sum = 0;
        for (GNode *c = node->children; c; c = c->next) sum += totals(c);
        DIR_NODE_DESC(node)->subtree_size = sum;
        return NODE_DESC(node)->size + sum;
    }
};

// What a drawing call puts out, in window coordinates (x, y in pixels, z
// the depth 0..1).
struct Feedback {
    struct Vertex {
        float x, y, z;
    };
    std::vector<std::vector<Vertex>> polygons;
    std::vector<std::pair<Vertex, Vertex>> lines;

    bool operator==(const Feedback &o) const {
        return polygons.size() == o.polygons.size() && lines.size() == o.lines.size();
    }
};

template <typename F>
Feedback gl_feedback(F draw) {
    static std::vector<GLfloat> buf(1 << 21);
    glFeedbackBuffer(static_cast<GLsizei>(buf.size()), GL_3D, buf.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    GLint n = glRenderMode(GL_RENDER);
    EXPECT_GE(n, 0) << "feedback buffer overflow";
    Feedback fb;
    auto vertex = [&](GLint &i) {
        Feedback::Vertex v{buf[i], buf[i + 1], buf[i + 2]};
        i += 3;
        return v;
    };
    for (GLint i = 0; i < n;) {
        int token = static_cast<int>(buf[i++]);
        switch (token) {
            case GL_POLYGON_TOKEN: {
                int count = static_cast<int>(buf[i++]);
                std::vector<Feedback::Vertex> poly;
                for (int k = 0; k < count; k++) poly.push_back(vertex(i));
                fb.polygons.push_back(poly);
                break;
            }
            case GL_LINE_TOKEN:
            case GL_LINE_RESET_TOKEN: {
                Feedback::Vertex a = vertex(i);
                fb.lines.emplace_back(a, vertex(i));
                break;
            }
            case GL_PASS_THROUGH_TOKEN:
                i += 1;
                break;
            default:  // points, bitmaps and pixel rectangles carry one vertex
                i += 3;
                break;
        }
    }
    return fb;
}

// A 200 x 200 window with a GL context of its own, current for each test.
class GeometryGL : public ::testing::Test {
protected:
    static constexpr int SIZE = 200;
    // Depth range of the views; a world height z shows as depth
    // 0.5 * (1 - z / DEPTH).
    static constexpr double DEPTH = 10000.0;

    static void SetUpTestSuite() {
        ASSERT_TRUE(test_gtk_init());
        // Frames are drawn by the tests themselves.
        anim_set_frame_hook(+[] {});
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window), SIZE, SIZE);
        area = glarea_new();
        gtk_container_add(GTK_CONTAINER(window), area);
        gtk_widget_show_all(window);
        ASSERT_TRUE(test_pump_until([] { return glarea_make_current(area); }));
    }
    static void TearDownTestSuite() {
        gtk_widget_destroy(window);
        window = area = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(glarea_make_current(area));
        glViewport(0, 0, SIZE, SIZE);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }

    // Nearest hit at window pixel (x, y) of a select pass through `lens`
    // (the projection after the pick matrix) drawing `draw`: its names; all
    // hit records' names go to `all` when given.
    static std::vector<GLuint> pick_through(int x, int y, const std::function<void()> &lens,
                                            const std::function<void()> &draw,
                                            std::vector<std::vector<GLuint>> *all = nullptr) {
        static GLuint buf[4096];
        GLint viewport[4] = {0, 0, SIZE, SIZE};
        glSelectBuffer(4096, buf);
        glRenderMode(GL_SELECT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPickMatrix(x, y, 1.0, 1.0, viewport);
        lens();
        glMatrixMode(GL_MODELVIEW);
        draw();
        GLint hits = glRenderMode(GL_RENDER);
        EXPECT_GE(hits, 0) << "selection buffer overflow";
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        std::vector<GLuint> best;
        GLuint best_z = 0xFFFFFFFF;
        GLuint *rec = buf;
        for (GLint h = 0; h < hits; h++) {
            GLuint names = rec[0];
            if (all) all->emplace_back(rec + 3, rec + 3 + names);
            if (rec[1] < best_z) {
                best_z = rec[1];
                best.assign(rec + 3, rec + 3 + names);
            }
            rec += 3 + names;
        }
        return best;
    }
    // The same for the scene as drawn, seen from above as in top_view.
    static std::vector<GLuint> pick(int x, int y, double half,
                                    std::vector<std::vector<GLuint>> *all = nullptr) {
        return pick_through(
            x, y, [&] { glOrtho(-half, half, -half, half, -DEPTH, DEPTH); },
            [] { draw_geometry(0); }, all);
    }

    // Looks straight down on the square of half side `half` around the
    // origin.
    static void top_view(double half) {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-half, half, -half, half, -DEPTH, DEPTH);
        glMatrixMode(GL_MODELVIEW);
    }
    // World x, y and height of a feedback vertex in the top view.
    static double world_x(const Feedback::Vertex &v, double half) {
        return (v.x / SIZE * 2.0 - 1.0) * half;
    }
    static double world_y(const Feedback::Vertex &v, double half) {
        return (v.y / SIZE * 2.0 - 1.0) * half;
    }
    static double world_z(const Feedback::Vertex &v) { return DEPTH * (1.0 - 2.0 * v.z); }

    static inline GtkWidget *window = nullptr;
    static inline GtkWidget *area = nullptr;
};
