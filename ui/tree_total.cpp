#include "ui/tree_total.h"

#include <string>

#include "core/node.h"
#include "core/util.h"

namespace {

GtkWidget *label = nullptr;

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
}

void tree_total_update() {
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
    gtk_label_set_text(GTK_LABEL(label), text);
    g_free(text);
}

GtkWidget *tree_total_label() {
    return label;
}
