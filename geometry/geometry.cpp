// The mode-independent half of the geometry: initialization per mode, the
// drawing entry, the two levels of display-list caching and the GL state
// routines that the modes share. The camera queries live in queries.cpp.
#include "geometry/geometry.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <numbers>

#include "color/color.h"
#include "core/util.h"
#include "geometry/discv.h"
#include "geometry/ghosts.h"
#include "geometry/lod.h"
#include "geometry/mapv.h"
#include "geometry/splash.h"
#include "geometry/text.h"
#include "geometry/treev.h"

const double mapv_dir_height = 384.0;
const double mapv_leaf_height = 128.0;
const float mapv_bevel[NUM_NODE_KINDS] = {
    0.0f,    // metanode
    0.032f,  // directory
    0.064f,  // regularfile
    0.333f,  // symlink
    0.0f,    // pipe
    0.0f,    // socket
    0.25f,   // chardevice
    0.25f,   // blockdevice
    0.0f,    // unknown
};
double treev_core_radius = 8192.0;
GeomTables geometry_tables;
double cursor_prev_box[2][3];
int scene_stage = 0;
int label_stage = 0;
double geometry_flight_progress = 1.0;

namespace {

unsigned long change_count = 0;

GLuint scene_dlist = 0;
GLuint scene_label_dlist = 0;

// True while a scene list is being compiled: GL cannot open a directory's
// list inside it, so stale directory lists are then drawn in line instead.
bool compiling_scene = false;

// Clip-space transform of the selection pass being drawn.
double pick_clip[16];

// Calls `visit` on `dnode` and every directory below it, through the
// tree's own links, so no depth is too deep for it. Directories come first
// among the children.
template <class Visit>
void each_directory(GNode *dnode, Visit visit) {
    GNode *node = dnode;
    for (;;) {
        visit(node);
        if (node->children && NODE_IS_DIR(node->children)) {
            node = node->children;
            continue;
        }
        while (node != dnode && !(node->next && NODE_IS_DIR(node->next))) node = node->parent;
        if (node == dnode) return;
        node = node->next;
    }
}

struct ListSlot {
    uint32_t *name;
    uint32_t stale_bit;
};

ListSlot list_slot(DirGeom *dir, int which) {
    switch (which) {
        case 0:
            return {&dir->dlist_a, DLIST_A_STALE};
        case 1:
            return {&dir->dlist_b, DLIST_B_STALE};
        case 2:
            return {&dir->dlist_c, DLIST_C_STALE};
        default:
            fatal_impossible("display list", which);
    }
}

// Names come only from a current GL context; without one (a tree laid out
// before the 3-D view is realized) they are made at the next draw.
void make_scene_lists() {
    if (scene_dlist == 0) scene_dlist = glGenLists(1);
    if (scene_label_dlist == 0) scene_label_dlist = glGenLists(1);
}

// Directories whose whole path up to the top has been marked for a TreeV
// relayout since the last frame: many moving directories of one deep branch
// would each walk the same long path again.
GHashTable *marked_paths = nullptr;

void forget_marked_paths() {
    if (marked_paths) g_hash_table_remove_all(marked_paths);
}

}  // namespace

void geometry_init(VizMode mode) {
    forget_marked_paths();
    make_scene_lists();
    scene_stage = 0;
    label_stage = 0;
    if (!tree_top) return;

    ghosts_prepare();
    DirGeom *meta = DIR_GEOM(tree_top);
    meta->deployment = 1.0;
    meta->dir_flags |= DLIST_A_STALE | DLIST_B_STALE | DLIST_C_STALE;

    switch (mode) {
        case DiscV: {
            DISCV_GEOM(tree_top).radius = 0.0;
            DISCV_GEOM(tree_top).theta = 0.0;
            discv_arrange(tree_top, 270.0);
            GNode *root = root_dnode();
            DISCV_GEOM(tree_top).pos.x = 0.0;
            DISCV_GEOM(tree_top).pos.y = root ? -DISCV_GEOM(root).radius : 0.0;
            // Discs are drawn without normals of their own.
            glNormal3d(0.0, 0.0, 1.0);
            break;
        }
        case MapV:
            mapv_init();
            break;
        case TreeV:
            treev_init();
            break;
        default:
            fatal_impossible("visualization mode", mode);
    }

    geometry_recolor(tree_top);
}

void geometry_draw_begin() {
    // Glyphs first met while a list was compiled reach the texture here.
    text_flush();
    forget_marked_paths();
    make_scene_lists();
    glInitNames();
    glPushName(0);
}

void geometry_draw(int render, double flight_progress, double aspect_ratio) {
    geometry_draw_begin();
    geometry_flight_progress = flight_progress;
    switch (current_mode) {
        case DiscV:
            discv_draw(render);
            break;
        case MapV:
            mapv_draw(render);
            break;
        case TreeV:
            treev_draw(render);
            break;
        case Splash:
            splash_draw(aspect_ratio);
            break;
        default:
            fatal_impossible("visualization mode", current_mode);
    }
}

void geometry_free_dlists(GNode *dnode) {
    if (!dnode || !NODE_HAS_DIR_PART(dnode)) return;
    each_directory(dnode, [](GNode *node) {
        DirGeom *dir = DIR_GEOM(node);
        for (uint32_t *list : {&dir->dlist_a, &dir->dlist_b, &dir->dlist_c}) {
            if (*list != 0) {
                glDeleteLists(*list, 1);
                *list = 0;
            }
        }
    });
}

void geometry_queue_rebuild(GNode *dnode) {
    if (dnode && NODE_HAS_DIR_PART(dnode))
        DIR_GEOM(dnode)->dir_flags |= DLIST_A_STALE | DLIST_B_STALE | DLIST_C_STALE | LOD_STALE;
    geometry_scene_changed();
}

void geometry_recolor(GNode *dnode) {
    color_assign_recursive(dnode);
    if (!NODE_HAS_DIR_PART(dnode)) return;
    // The lists keep the colours they were compiled with.
    each_directory(dnode, [](GNode *node) {
        DIR_GEOM(node)->dir_flags |= DLIST_A_STALE | DLIST_B_STALE | DLIST_C_STALE | LOD_STALE;
    });
    geometry_scene_changed();
}

void geometry_scene_changed() {
    change_count++;
    geometry_restart_stages();
}

unsigned long geometry_change_count() {
    return change_count;
}

void geometry_restart_stages() {
    scene_stage = 0;
    label_stage = 0;
}

void geometry_colexp_step(GNode *dnode) {
    DirGeom *dir = DIR_GEOM(dnode);
    bool shown = dir->deployment > DEPLOY_COLLAPSED;
    bool was_shown = (dir->dir_flags & CONTENTS_SHOWN) != 0;
    if (shown != was_shown)
        geometry_queue_rebuild(dnode);
    else
        geometry_scene_changed();

    if (current_mode == TreeV) {
        // The angles and connectors of every ancestor depend on the moving
        // directory.
        if (!marked_paths) marked_paths = g_hash_table_new(g_direct_hash, g_direct_equal);
        for (GNode *node = dnode; node; node = node->parent) {
            if (!g_hash_table_add(marked_paths, node)) break;
            GEOM_FLAGS(node) |= TREEV_RELAYOUT;
            DIR_GEOM(node)->dir_flags |= DLIST_B_STALE;
        }
        geometry_scene_changed();
    }
}

void geometry_colexp_initiated(GNode *dnode, double platform_radius) {
    if (current_mode != TreeV) return;
    // TreeV sizes only the platforms of expanded directories.
    if (DIR_GEOM(dnode)->deployment < DEPLOY_COLLAPSED)
        treev_platform_size(
            dnode, platform_radius >= 0.0 ? platform_radius : treev_platform_radius(dnode));
}

void geometry_cursor_save() {
    if (!view_node) return;
    switch (current_mode) {
        case MapV: {
            const MapVGeom &g = MAPV_GEOM(view_node);
            double zb = mapv_node_base_z(view_node);
            cursor_prev_box[0][0] = g.c0.x;
            cursor_prev_box[0][1] = g.c0.y;
            cursor_prev_box[0][2] = zb;
            cursor_prev_box[1][0] = g.c1.x;
            cursor_prev_box[1][1] = g.c1.y;
            cursor_prev_box[1][2] = zb + g.height;
            break;
        }
        case TreeV:
            treev_node_extents(view_node, cursor_prev_box[0], cursor_prev_box[1]);
            break;
        default:
            break;
    }
}

void geometry_call_dlist(GNode *dnode, int which, void (*draw)(GNode *dnode)) {
    DirGeom *dir = DIR_GEOM(dnode);
    ListSlot slot = list_slot(dir, which);
    if ((dir->dir_flags & slot.stale_bit) || *slot.name == 0) {
        if (compiling_scene) {
            // Stays stale: the next direct frame compiles it.
            draw(dnode);
            return;
        }
        if (*slot.name == 0) *slot.name = glGenLists(1);
        if (*slot.name == 0) {
            draw(dnode);  // no GL context to hold a list
            return;
        }
        glNewList(*slot.name, GL_COMPILE_AND_EXECUTE);
        draw(dnode);
        glEndList();
        dir->dir_flags &= ~slot.stale_bit;
    } else {
        glCallList(*slot.name);
    }
}

void geometry_update_contents_shown(GNode *dnode) {
    DirGeom *dir = DIR_GEOM(dnode);
    if (dir->deployment < DEPLOY_COLLAPSED)
        dir->dir_flags &= ~CONTENTS_SHOWN;
    else
        dir->dir_flags |= CONTENTS_SHOWN;
}

void geometry_cached_pass(uint32_t list, int *stage, void (*walk)()) {
    // A pass inside another pass's compilation (the outline pass replaying
    // the geometry) must not open a second list.
    if (list == 0) {  // no GL context to hold a list
        walk();
        return;
    }
    bool compile = *stage == 1 && !compiling_scene;
    if (compile) {
        glNewList(list, GL_COMPILE_AND_EXECUTE);
        compiling_scene = true;
    }
    if (*stage < 2)
        walk();
    else
        glCallList(list);
    if (compile) {
        glEndList();
        compiling_scene = false;
    }
    if (*stage < 2) ++*stage;
}

void geometry_select_pass(uint32_t list, int *stage, void (*walk)(), void (*pick_walk)()) {
    if (list == 0) {
        pick_walk();
        return;
    }
    if (*stage == 1 && !compiling_scene) {
        // Compiled only: the hits come from the pick walk.
        glNewList(list, GL_COMPILE);
        compiling_scene = true;
        walk();
        glEndList();
        compiling_scene = false;
    }
    pick_walk();
    if (*stage < 2) ++*stage;
}

void geometry_pick_region_begin() {
    double projection[16], modelview[16];
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
    lod_multiply(projection, modelview, pick_clip);
}

bool geometry_outside_pick(const double (*points)[3], int n) {
    return lod_beyond_plane(pick_clip, points, n);
}

uint32_t geometry_scene_dlist() {
    return scene_dlist;
}

uint32_t geometry_scene_label_dlist() {
    return scene_label_dlist;
}

double geometry_cursor_factor() {
    return std::sin(geometry_flight_progress * std::numbers::pi / 2.0);
}

void geometry_draw_cursor(const double box[2][3],
                          void (*draw_lines)(const double p0[3], const double p1[3])) {
    double k = geometry_cursor_factor();
    double p[2][3];
    for (int c = 0; c < 2; c++)
        for (int a = 0; a < 3; a++)
            p[c][a] = cursor_prev_box[c][a] + k * (box[c][a] - cursor_prev_box[c][a]);
    cursor_begin();
    cursor_hidden_style();
    draw_lines(p[0], p[1]);
    cursor_visible_style();
    draw_lines(p[0], p[1]);
    cursor_end();
}

void outline_pass_begin() {
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHT0);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
}

void outline_pass_end() {
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glEnable(GL_LIGHT0);
    glEnable(GL_CULL_FACE);
}

void cursor_begin() {
    glDisable(GL_LIGHTING);
}

void cursor_hidden_style() {
    glDepthFunc(GL_GREATER);
    glEnable(GL_LINE_STIPPLE);
    glLineStipple(3, 0x3333);
    glLineWidth(3.0f);
    glColor3f(0.75f, 0.75f, 0.75f);
}

void cursor_visible_style() {
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_LINE_STIPPLE);
    glLineWidth(5.0f);
    glColor3f(1.0f, 1.0f, 1.0f);
}

void cursor_end() {
    glLineWidth(1.0f);
    glEnable(GL_LIGHTING);
}
