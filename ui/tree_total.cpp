#include "ui/tree_total.h"

#include <algorithm>
#include <string>

#include "core/node.h"
#include "core/scanner.h"
#include "core/util.h"
#include "ui/gui.h"

namespace {

GtkWidget *label = nullptr;
GtkWidget *progress = nullptr;

uint32_t entries_below(GNode *dnode) {
    uint32_t n = 0;
    for (int k = 1; k < NUM_NODE_KINDS; k++) n += DIR_NODE_DESC(dnode)->subtree_counts[k];
    return n;
}

}  // namespace

void tree_total_attach(GtkWidget *statusbar) {
    // Beside the bar, not in it: a status bar shows assistive tools its
    // message alone.
    GtkWidget *box = gtk_widget_get_parent(statusbar);
    if (!GTK_IS_BOX(box)) return;
    int position = 0;
    gtk_container_child_get(GTK_CONTAINER(box), statusbar, "position", &position, nullptr);
    GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    g_object_ref(statusbar);
    gtk_container_remove(GTK_CONTAINER(box), statusbar);
    gtk_box_pack_start(GTK_BOX(row), statusbar, TRUE, TRUE, 0);
    g_object_unref(statusbar);
    gtk_box_pack_start(GTK_BOX(box), row, FALSE, FALSE, 0);
    gtk_box_reorder_child(GTK_BOX(box), row, position);

    label = gtk_label_new("");
    gtk_widget_set_margin_start(label, 6);
    gtk_widget_set_margin_end(label, 6);
    // Translators: what assistive tools say the total is.
    atk_object_set_description(gtk_widget_get_accessible(label),
                               _("Size and entries of the whole tree"));
    gtk_box_pack_end(GTK_BOX(row), label, FALSE, FALSE, 0);
    gtk_widget_show_all(row);
    g_signal_connect(label, "destroy", G_CALLBACK(gtk_widget_destroyed), &label);

    progress = gtk_progress_bar_new();
    gtk_widget_set_valign(progress, GTK_ALIGN_CENTER);
    gtk_widget_set_margin_start(progress, 6);
    // Translators: what assistive tools say the bar shows.
    atk_object_set_description(gtk_widget_get_accessible(progress),
                               _("How much of the scan file has been read"));
    gtk_box_pack_end(GTK_BOX(row), progress, FALSE, FALSE, 0);
    g_signal_connect(progress, "destroy", G_CALLBACK(gtk_widget_destroyed), &progress);
}

void tree_total_reading(uint64_t done, uint64_t total, void *) {
    // Before the window exists (an import named on the command line) there
    // is nothing to show nor to answer.
    if (!progress) return;
    if (total > 0)
        gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(progress),
                                      std::min(1.0, static_cast<double>(done) / total));
    else
        gtk_progress_bar_pulse(GTK_PROGRESS_BAR(progress));
    gtk_widget_show(progress);
    gui_update();
}

void tree_total_reading_done(void *) {
    if (progress) gtk_widget_hide(progress);
}

void tree_total_update() {
    // A new tree: whatever file was read for it has been read.
    tree_total_reading_done();
    if (!label) return;
    GNode *root = root_dnode();
    if (!root) {
        gtk_label_set_text(GTK_LABEL(label), "");
        return;
    }
    int64_t total = NODE_DESC(root)->size + DIR_NODE_DESC(root)->subtree_size;
    std::string size = format_size(total);
    uint32_t n = entries_below(root);
    std::string count = format_count(n);
    // Translators: the whole tree's total size (e.g. "504.0 MB") and its
    // number of entries (e.g. "12,345"), in the status bar. The totals
    // weigh what the scan was told to weigh: the second form is for a scan
    // of the bytes on disk.
    const char *format =
        tree_sizes_on_disk
            ? ngettext("Total on disk: %s, %s entry", "Total on disk: %s, %s entries", n)
            : ngettext("Total: %s, %s entry", "Total: %s, %s entries", n);
    char *text = g_strdup_printf(format, size.c_str(), count.c_str());
    std::string shown = text;
    g_free(text);
    std::string reduced = tree_total_reduction_text();
    if (!reduced.empty()) shown += " \u2014 " + reduced;
    gtk_label_set_text(GTK_LABEL(label), shown.c_str());
}

std::string tree_total_reduction_text() {
    const ScanReduction &r = scan_tree_reduction();
    if (r.fold_nodes == 0) return "";
    std::string files = format_count(static_cast<int64_t>(r.files_folded));
    std::string nodes = format_count(static_cast<int64_t>(r.fold_nodes));
    std::string budget = format_size(static_cast<int64_t>(r.budget));
    // Translators: the tree was too large for its memory budget (the third
    // %s, e.g. "4.0 GB"): this many small files (the first %s) are shown
    // as this many nodes (the second), one a directory; every total is
    // still whole.
    char *text =
        g_strdup_printf(ngettext("Reduced to fit %3$s: %1$s small files folded into %2$s node",
                                 "Reduced to fit %3$s: %1$s small files folded into %2$s nodes",
                                 static_cast<unsigned long>(r.fold_nodes)),
                        files.c_str(), nodes.c_str(), budget.c_str());
    std::string out = text;
    g_free(text);
    return out;
}

GtkWidget *tree_total_progress() {
    return progress;
}

GtkWidget *tree_total_label() {
    return label;
}
