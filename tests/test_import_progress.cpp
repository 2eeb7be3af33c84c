// A scan file opened in the window is read with a progress bar beside the
// total, and the window answers while it is read; the bar goes with the
// reading, whether the file was sound or not.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "color/color.h"
#include "core/scanner.h"
#include "tests/support.h"
#include "ui/open_scan.h"
#include "ui/tree_total.h"
#include "ui/window.h"

namespace {

// A scan file of `files` files in directories of a thousand, cut short
// before its end when `cut`.
void write_scan(const std::string &file, int files, bool cut) {
    FILE *f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "[1,2,{},\n[{\"name\":\"/big\"}");
    for (int i = 0; i < files; i++) {
        if (i % 1000 == 0) std::fprintf(f, "%s,\n[{\"name\":\"d%d\"}", i ? "]" : "", i / 1000);
        std::fprintf(f, ",\n{\"name\":\"file-%d\",\"asize\":%d}", i, i % 977);
    }
    if (!cut) std::fprintf(f, "]]]\n");
    std::fclose(f);
}

struct Seen {
    int turns = 0;  // the window's own turns while the file was read
    bool bar_shown = false;
    double fraction = 0.0;
};

gboolean look(gpointer data) {
    auto *seen = static_cast<Seen *>(data);
    seen->turns++;
    GtkWidget *bar = tree_total_progress();
    if (bar && gtk_widget_get_visible(bar)) {
        seen->bar_shown = true;
        seen->fraction = gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(bar));
    }
    return G_SOURCE_CONTINUE;
}

TEST(ImportProgress, TheWindowAnswersWhileABarShowsTheReading) {
    ASSERT_TRUE(test_gtk_init());
    TempTree t;
    test_app_window(MapV);
    color_init();
    load_root(t.root().c_str());
    ASSERT_TRUE(test_wait_settled(40.0));

    struct Case {
        bool cut;
    } cases[] = {{false}, {true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cut ? "a file cut short" : "a sound file");
        std::string file = t.path(c.cut ? "cut.json" : "big.json");
        constexpr int kFiles = 200000;
        write_scan(file, kFiles, c.cut);
        Seen seen;
        guint source = g_timeout_add(2, look, &seen);
        dialog_open_scan_chosen(file.c_str());
        int turns = seen.turns;
        g_source_remove(source);
        EXPECT_GT(turns, 0);
        EXPECT_TRUE(seen.bar_shown);
        EXPECT_GT(seen.fraction, 0.0);
        EXPECT_LE(seen.fraction, 1.0);
        // The reading is over: no bar, whatever came of it.
        EXPECT_FALSE(gtk_widget_get_visible(tree_total_progress()));
        if (c.cut) {
            EXPECT_NE(dialog_open_scan_error(), nullptr);
            if (dialog_open_scan_error()) gtk_widget_destroy(dialog_open_scan_error());
        } else {
            ASSERT_TRUE(test_wait_settled(60.0));
            // The metanode, the root, the directories and the files.
            EXPECT_EQ(scan_node_count(), 2u + kFiles / 1000 + kFiles);
        }
    }
}

}  // namespace
