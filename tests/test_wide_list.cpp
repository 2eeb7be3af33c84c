// A directory of 200,000 entries in the file list: shown whole (the later
// rows in slices), in name order, the sizes in view beside the longest
// name, any row found at once, and the same once sorted by size.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "core/util.h"
#include "tests/support.h"
#include "tests/view_fixtures.h"
#include "ui/file_pane.h"

namespace {

constexpr int kEntries = 200000;

// Empty files "f000000" .. below `dir`, made relative to its descriptor.
void make_entries(const std::string &dir, int count) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    char name[16];
    for (int i = 0; i < count; i++) {
        std::snprintf(name, sizeof name, "f%06d", i);
        int f = openat(fd, name, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(f, 0) << name;
        close(f);
    }
    close(fd);
}

int text_width(GtkWidget *widget, const std::string &text) {
    PangoLayout *layout = gtk_widget_create_pango_layout(widget, text.c_str());
    int width = 0;
    pango_layout_get_pixel_size(layout, &width, nullptr);
    g_object_unref(layout);
    return width;
}

TEST(WideDirectory, ListedWholeInNameOrder) {
    ASSERT_TRUE(test_gtk_init());
    TempTree t;
    t.dir("wide");
    make_entries(t.path("wide"), kEntries);
    const std::string longest = "zz-" + std::string(120, 'W');
    t.file("wide/" + longest, 10);
    t.file("other", 10);
    test_app_boot(t.root().c_str(), MapV);
    ASSERT_TRUE(test_wait_settled(120.0));
    GNode *wide = child(root_dnode(), "wide");
    ASSERT_NE(wide, nullptr);

    // What a click on its row in the tree pane does.
    file_pane_show_dir(wide);
    GtkTreeView *view = GTK_TREE_VIEW(file_pane_widget());
    GtkTreeModel *model = gtk_tree_view_get_model(view);
    ASSERT_NE(model, nullptr);
    // A row far down can be selected at once, while later rows still
    // arrive in slices.
    GNode *deep = child(wide, "f150000");
    ASSERT_NE(deep, nullptr);
    file_pane_show_node(deep);
    EXPECT_EQ(file_pane_selected(), deep);
    auto listed_whole = [&] {
        return gtk_tree_model_iter_n_children(gtk_tree_view_get_model(view), nullptr) ==
               kEntries + 1;
    };
    ASSERT_TRUE(test_pump_until(listed_whole, 120.0));
    EXPECT_EQ(gtk_tree_view_get_model(view), model);
    // The view itself holds the last row, not only the model.
    GtkTreePath *last_path = gtk_tree_path_new_from_indices(kEntries, -1);
    GdkRectangle area;
    gtk_tree_view_get_background_area(view, last_path, nullptr, &area);
    EXPECT_GT(area.height, 0);
    // The first rows are on screen, in byte order of their names.
    GtkTreePath *top = nullptr;
    ASSERT_TRUE(test_pump_until(
        [&] {
            if (top) gtk_tree_path_free(top);
            top = nullptr;
            return gtk_tree_view_get_path_at_pos(view, 4, 4, &top, nullptr, nullptr, nullptr);
        },
        60.0));
    EXPECT_EQ(gtk_tree_path_get_indices(top)[0], 0);
    gtk_tree_path_free(top);
    GtkTreeIter iter;
    ASSERT_TRUE(gtk_tree_model_iter_nth_child(model, &iter, nullptr, 0));
    gchar *first = nullptr;
    gtk_tree_model_get(model, &iter, 1, &first, -1);
    EXPECT_STREQ(first, "f000000");
    g_free(first);
    ASSERT_TRUE(gtk_tree_model_iter_nth_child(model, &iter, nullptr, kEntries));
    gchar *last = nullptr;
    gtk_tree_model_get(model, &iter, 1, &last, -1);
    EXPECT_EQ(std::string(last), longest);
    g_free(last);

    // The longest name gives way to the sizes: they stay in view beside it
    // (the columns after them are reached by scrolling sideways).
    GtkTreeViewColumn *column = gtk_tree_view_get_column(view, 0);
    EXPECT_LT(gtk_tree_view_column_get_width(column), text_width(GTK_WIDGET(view), longest));
    GtkAdjustment *across = gtk_scrollable_get_hadjustment(GTK_SCROLLABLE(view));
    EXPECT_EQ(gtk_adjustment_get_value(across), 0.0);
    gtk_tree_view_get_cell_area(view, last_path, gtk_tree_view_get_column(view, 1), &area);
    EXPECT_GE(area.x, gtk_tree_view_column_get_width(column));
    EXPECT_LE(area.x + area.width, gtk_widget_get_allocated_width(GTK_WIDGET(view)));

    gtk_tree_path_free(last_path);

    // The row is still selected once all have come.
    EXPECT_EQ(file_pane_selected(), deep);

    // Sorted by size, largest first: the one file with bytes on top, the
    // empty ones after it in name order, and a row far down still found.
    GtkTreeViewColumn *size_column = gtk_tree_view_get_column(view, 1);
    ASSERT_NE(size_column, nullptr);
    gtk_button_clicked(GTK_BUTTON(gtk_tree_view_column_get_button(size_column)));
    EXPECT_EQ(file_pane_selected(), deep) << "the selection survives the sort at once";
    ASSERT_TRUE(test_pump_until(listed_whole, 120.0));
    model = gtk_tree_view_get_model(view);
    for (const auto &[row, name] : std::vector<std::pair<int, std::string>>{
             {0, longest}, {1, "f000000"}, {kEntries, "f199999"}}) {
        ASSERT_TRUE(gtk_tree_model_iter_nth_child(model, &iter, nullptr, row));
        gchar *text = nullptr;
        gtk_tree_model_get(model, &iter, 1, &text, -1);
        EXPECT_EQ(std::string(text), name) << row;
        g_free(text);
    }
    EXPECT_EQ(file_pane_selected(), deep) << "the selection outlives the sort";
    GNode *other = child(wide, "f000777");
    ASSERT_NE(other, nullptr);
    file_pane_show_node(other);
    EXPECT_EQ(file_pane_selected(), other);
    ASSERT_TRUE(gtk_tree_model_iter_nth_child(model, &iter, nullptr, 778));
    gchar *at = nullptr;
    gtk_tree_model_get(model, &iter, 1, &at, -1);
    EXPECT_STREQ(at, "f000777");
    g_free(at);
    ASSERT_TRUE(test_wait_settled(60.0));
}

}  // namespace
