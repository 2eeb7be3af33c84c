// Finding things in the widget trees and the accessibility trees of the
// real main window and its dialogs, as a person or a screen reader finds
// them.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/dialogs.h"
#include "ui/window.h"

// The children of a container, in order.
inline std::vector<GtkWidget *> widget_children(GtkWidget *container) {
    std::vector<GtkWidget *> out;
    GList *kids = gtk_container_get_children(GTK_CONTAINER(container));
    for (GList *l = kids; l; l = l->next) out.push_back(GTK_WIDGET(l->data));
    g_list_free(kids);
    return out;
}

// `widget` and every widget below it, depth-first in child order.
inline void widget_walk(GtkWidget *widget, const std::function<void(GtkWidget *)> &visit) {
    visit(widget);
    if (GTK_IS_CONTAINER(widget))
        for (GtkWidget *c : widget_children(widget)) widget_walk(c, visit);
}

// Appends the widgets of `type` at or below `widget` to `out`, depth-first
// in child order.
inline void widget_collect(GtkWidget *widget, GType type, std::vector<GtkWidget *> *out) {
    widget_walk(widget, [&](GtkWidget *w) {
        if (G_TYPE_CHECK_INSTANCE_TYPE(w, type)) out->push_back(w);
    });
}

// The texts of the labels at or below `widget`, in widget order.
inline std::vector<std::string> widget_labels(GtkWidget *widget) {
    std::vector<std::string> labels;
    widget_walk(widget, [&](GtkWidget *w) {
        if (GTK_IS_LABEL(w)) labels.push_back(gtk_label_get_text(GTK_LABEL(w)));
    });
    return labels;
}

// The first button at or below `root` with a label of that text, or null.
inline GtkWidget *widget_find_button(GtkWidget *root, const std::string &label) {
    GtkWidget *found = nullptr;
    widget_walk(root, [&](GtkWidget *w) {
        if (found || !GTK_IS_BUTTON(w)) return;
        for (const auto &l : widget_labels(w))
            if (l == label) found = w;
    });
    return found;
}

// The shown top-level window titled `title` (the last one listed when there
// are several), or null.
inline GtkWidget *toplevel_titled(const char *title) {
    GtkWidget *found = nullptr;
    GList *windows = gtk_window_list_toplevels();
    for (GList *w = windows; w; w = w->next) {
        const char *t = gtk_window_get_title(GTK_WINDOW(w->data));
        if (t && std::string(t) == title && gtk_widget_get_visible(GTK_WIDGET(w->data)))
            found = GTK_WIDGET(w->data);
    }
    g_list_free(windows);
    return found;
}

// What the status bar shows, without the space its texts begin with.
inline std::string statusbar_shown(StatusBarId bar) {
    const char *text = window_statusbar_text(bar);
    if (!text) return "";
    return text[0] == ' ' ? text + 1 : text;
}

// The items of the node's context menu now open, as they read, in order.
inline std::vector<std::string> context_menu_items() {
    std::vector<std::string> items;
    GList *labels = context_menu_labels();
    for (GList *l = labels; l; l = l->next) items.push_back(static_cast<const char *>(l->data));
    g_list_free(labels);
    return items;
}

// `root` and every accessible object below it, depth-first in child order.
inline void accessible_walk(AtkObject *root, const std::function<void(AtkObject *)> &visit) {
    visit(root);
    int n = atk_object_get_n_accessible_children(root);
    for (int i = 0; i < n; i++) {
        AtkObject *child = atk_object_ref_accessible_child(root, i);
        if (!child) continue;
        accessible_walk(child, visit);
        g_object_unref(child);
    }
}

// The first accessible object at or below `in` of that role and name, or
// null.
inline AtkObject *accessible_find(AtkObject *in, AtkRole role, const std::string &name) {
    AtkObject *found = nullptr;
    accessible_walk(in, [&](AtkObject *o) {
        const char *n = atk_object_get_name(o);
        if (!found && atk_object_get_role(o) == role && n && name == n) found = o;
    });
    return found;
}

// The names a screen reader reads for the objects of `role` at or below
// `in`, in tree order.
inline std::vector<std::string> accessible_names(AtkObject *in, AtkRole role) {
    std::vector<std::string> names;
    accessible_walk(in, [&](AtkObject *o) {
        const char *name = atk_object_get_name(o);
        if (atk_object_get_role(o) == role && name) names.push_back(name);
    });
    return names;
}

// What a screen reader reads in a table cell: its own name, or that of its
// text part when the cell also holds an icon.
inline std::string table_cell_text(AtkObject *cell) {
    if (const char *name = atk_object_get_name(cell); name && *name) return name;
    std::string text;
    for (int i = 0; i < atk_object_get_n_accessible_children(cell) && text.empty(); i++) {
        AtkObject *part = atk_object_ref_accessible_child(cell, i);
        if (const char *name = atk_object_get_name(part)) text = name;
        g_object_unref(part);
    }
    return text;
}

// Column `column` of every row of an accessible table.
inline std::vector<std::string> table_column(AtkObject *table, int column) {
    std::vector<std::string> texts;
    for (int row = 0, n = atk_table_get_n_rows(ATK_TABLE(table)); row < n; row++) {
        AtkObject *cell = atk_table_ref_at(ATK_TABLE(table), row, column);
        texts.push_back(cell ? table_cell_text(cell) : "");
        if (cell) g_object_unref(cell);
    }
    return texts;
}

// Whether the window's access list (the controls it turns off while it is
// busy) is all sensitive.
inline bool controls_sensitive() {
    for (GList *l = window_access_widgets(); l; l = l->next)
        if (!gtk_widget_get_sensitive(GTK_WIDGET(l->data))) return false;
    return true;
}
