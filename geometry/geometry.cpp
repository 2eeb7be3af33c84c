#include "geometry/geometry.h"

const double mapv_dir_height = 384.0;
const double mapv_leaf_height = 128.0;
const float mapv_bevel[NUM_NODE_KINDS] = {0.0f, 0.032f, 0.064f, 0.333f, 0.0f,
                                          0.0f, 0.25f,  0.25f,  0.0f};
double treev_core_radius = 8192.0;
double cursor_prev_box[2][3];
int scene_stage = 0;
int label_stage = 0;

void geometry_init(VizMode) {}
void geometry_draw(int) {}
void geometry_free_dlists(GNode *) {}
void geometry_queue_rebuild(GNode *) {}
void geometry_scene_changed() {}
void geometry_colexp_step(GNode *) {}
void geometry_colexp_initiated(GNode *) {}
void geometry_cursor_save() {}
void geometry_call_dlist(GNode *, int, void (*)(GNode *)) {}
void geometry_update_contents_shown(GNode *) {}
void geometry_cached_pass(uint32_t, int *, void (*)()) {}
uint32_t geometry_scene_dlist() { return 0; }
uint32_t geometry_scene_label_dlist() { return 0; }
double geometry_cursor_factor() { return 1.0; }
void outline_pass_begin() {}
void outline_pass_end() {}
void cursor_begin() {}
void cursor_hidden_style() {}
void cursor_visible_style() {}
void cursor_end() {}
const XYvec *discv_node_pos(GNode *) {
    static XYvec p;
    return &p;
}
double mapv_node_base_z(GNode *) { return 0.0; }
double mapv_stack_height(GNode *) { return 0.0; }
int node_is_closed(GNode *) { return 1; }
double treev_platform_radius(GNode *) { return 0.0; }
double treev_node_theta(GNode *) { return 0.0; }
double treev_max_leaf_height(GNode *) { return 0.0; }
void treev_node_extents(GNode *, double[3], double[3]) {}
void treev_get_extents(GNode *, double[2], double[2]) {}
