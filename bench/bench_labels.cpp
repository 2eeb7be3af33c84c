// Label-heavy frames: a tree with every directory expanded, in MapV or in
// TreeV, timed as first (direct, every label list compiled and its glyphs
// met for the first time), second (compiling the scene) and steady frames;
// or the glyphs of every name of a tree met at once, and what the glyph
// atlas then holds. Built twice: bench_labels with the glyph atlas and,
// where git history is at hand, bench_labels_old with the one-bit font
// (bench/labels.sh runs the two side by side).
//
//   bench_labels mapv|treev [DIR]   (default /usr/share)
//   bench_labels names [DIR]        (default /usr)
// Needs an X display with GLX. Prints "key value" lines.
#include <GL/gl.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/observers.h"
#include "bench/support.h"
#include "core/scanner.h"
#include "core/util.h"
#include "core/view.h"
#include "geometry/text.h"
#include "render/viewport.h"
#include "ui/gui.h"
#include "ui/window.h"

namespace {

void frames(VizMode mode, const char *name) {
    bench_show_mode(mode);
    std::printf("%s_first %.4f\n", name, bench_timed_frame());
    std::printf("%s_second %.4f\n", name, bench_timed_frame());
    const int count = 20;
    double steady = 0.0;
    for (int i = 0; i < count; i++) steady += bench_timed_frame();
    std::printf("%s_steady %.5f\n", name, steady / count);
}

void draw_names(GNode *node) {
    text_draw_flat(NODE_NAME(node), {0.0, 0.0, 0.0}, {100.0, 10.0});
    for (GNode *child = node->children; child; child = child->next) draw_names(child);
}

}  // namespace

int main(int argc, char **argv) {
    app_wire_layers();
    const char *what = argc > 1 ? argv[1] : "mapv";
    bool names = std::strcmp(what, "names") == 0;
    VizMode mode = std::strcmp(what, "treev") == 0 ? TreeV : MapV;
    const char *dir = argc > 2 ? argv[2] : names ? "/usr" : "/usr/share";
    bench_open_window(&argc, &argv, mode);
    TextAtlasStats start = text_atlas_stats();
    std::printf("startup_glyphs %zu\n", start.glyphs);
    std::printf("startup_raster %.4f\n", start.raster_seconds);

    scan_tree(dir);
    std::printf("nodes %u\n", scan_node_count());
    if (!names) {
        view_node = root_dnode();
        view_expand_all(root_dnode());
        gui_update();
        frames(mode, mode == TreeV ? "treev" : "mapv");
        return 0;
    }

    // Every name drawn once, compiled into a list that is thrown away: the
    // cost of meeting the tree's glyphs for the first time.
    viewport_make_current();
    TextAtlasStats before = text_atlas_stats();
    double t0 = now_seconds();
    GLuint list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    draw_names(root_dnode());
    glEndList();
    text_flush();
    glFinish();
    double names_time = now_seconds() - t0;
    glDeleteLists(list, 1);
    TextAtlasStats after = text_atlas_stats();
    std::printf("names_draw %.4f\n", names_time);
    std::printf("names_new_glyphs %zu\n", after.glyphs - before.glyphs);
    std::printf("names_raster %.4f\n", after.raster_seconds - before.raster_seconds);

    // Names in a script of many characters: a thousand ideographs, met in
    // two frames (900, then 100 that make the texture grow from 1024 to
    // 2048 rows): the cost of each glyph and of the largest growth.
    gunichar next = 0x4e00;
    for (int batch : {900, 100}) {
        std::string ideographs;
        char buf[8];
        for (int i = 0; i < batch; i++) ideographs.append(buf, g_unichar_to_utf8(next++, buf));
        t0 = now_seconds();
        glNewList(list = glGenLists(1), GL_COMPILE);
        text_draw_flat(ideographs.c_str(), {0.0, 0.0, 0.0}, {1e6, 10.0});
        glEndList();
        text_flush();
        glFinish();
        std::printf("ideographs_%d_draw %.4f\n", batch, now_seconds() - t0);
        glDeleteLists(list, 1);
        TextAtlasStats last = text_atlas_stats();
        std::printf("ideographs_%d_raster %.4f\n", batch,
                    last.raster_seconds - after.raster_seconds);
        std::printf("ideographs_%d_texels %dx%d\n", batch, last.width, last.height);
        after = last;
    }
    std::printf("atlas_longest_growth %.4f\n", after.grow_seconds);
    std::printf("atlas_glyphs %zu\n", after.glyphs);
    std::printf("atlas_texels %dx%d\n", after.width, after.height);
    std::printf("atlas_texture_bytes %zu\n", after.texture_bytes);
    std::printf("atlas_memory_bytes %zu\n", after.memory_bytes);
    return 0;
}
