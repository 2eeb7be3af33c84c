// What TreeV's two ways of drawing share: the walks through the
// directories' display lists (treev_draw.cpp) and the level-of-detail
// frames (treev_lod.cpp), which record the same drawing into arrays.
#pragma once

#include <GL/gl.h>
#include <glib.h>

class LodBatch;

namespace treev {

constexpr double RING_GAP = 2048.0;
constexpr double BLOCK_SIDE = 256.0;
constexpr double MARKER_SIDE = 224.0;
constexpr double MARKER_HEIGHT = 4.0;
constexpr double BLOCK_SPACING = 384.0;
constexpr double FIRST_ROW = 256.0;
// One block spacing, and the width of the connectors, as angles at radius
// 1 (divide by the radius).
constexpr double SPACING_ANGLE = 22001.579333023612;
constexpr double BAND_ANGLE = 14667.719555349075;
// 512 as an angle at radius 1: the directory name keeps clear of the
// platform's ends.
constexpr double NAME_MARGIN_ANGLE = 29335.43911069815;
constexpr double STEM_LENGTH = 1024.0;
constexpr double HALF_BAND = 128.0;
constexpr double SEGMENT_DEGREES = 5.0;
constexpr double END_PULL = 256.0;
constexpr double NAME_GLYPH_HEIGHT = 782.2663910402152;
constexpr double LABEL_DEPTH = 97.7832988800269;
constexpr double DIR_LABEL_WIDTH = 208.0;
constexpr double FILE_LABEL_WIDTH = 224.0;
constexpr double CURSOR_ARM = 0.1458980337503155;
constexpr int ARC_POINTS = 73;

// A folder outline with its tab towards the outside, around a block's
// centre.
constexpr double FOLDER_MARK[8][2] = {
    {-112.0, -112.0},
    {96.0, -112.0},
    {96.0, -14.216701119973095},
    {112.0, 1.783298880026905},
    {112.0, 96.0},
    {96.0, 112.0},
    {-112.0, 112.0},
    {-112.0, -112.0},
};

// Drawing goes to GL, or into the batch a level-of-detail walk records
// (then names are left out).
extern LodBatch *recording;
void g_begin(GLenum mode);
void g_end();
void g_vertex(double x, double y, double z);
void g_normal(double x, double y, double z);
void g_name(GLuint name);

void set_color(GNode *node);
// What the node's block stands on, and its height (a directory's shrinks
// as its platform grows).
double base_height(GNode *node);
double block_height(GNode *node);
// A block on the platform of inner radius `radius`, full or a directory's
// marker, and a collapsed (or unfolding) directory's block with its mark.
void draw_block_kind(GNode *node, double radius, bool marker);
void draw_closed_dir(GNode *dnode, double parent_radius);
// Places the children in rows (and draws their blocks when asked);
// returns the depth the rows take.
double place_rows(GNode *dnode, double radius, bool draw);
// A directory's stem and the branch out to its fully expanded child
// directories from `first_full` to `last_full` (none: null); the core
// ring for the metanode.
void draw_connectors(GNode *dnode, double radius, GNode *first_full, GNode *last_full);
void draw_cursor();

}  // namespace treev

// The level-of-detail branch of treev_draw.
void treev_lod_draw(int render);
