// The properties dialog of a node: a "General" page for every node, a
// "Contents" page for directories and a "Target" page for symbolic links.
#include <string>

#include "core/compare.h"
#include "core/node.h"
#include "core/util.h"
#include "core/view.h"
#include "render/camera.h"
#include "render/colexp.h"
#include "ui/change_text.h"
#include "ui/dialogs.h"
#include "ui/file_list_model.h"
#include "ui/file_pane.h"
#include "ui/gui.h"
#include "ui/icons.h"
#include "ui/node_marks.h"
#include "ui/tree_total.h"
#include "ui/window.h"

namespace {

// The open dialog, or null. Set by dialog_node_properties, cleared by properties_destroyed;
// look_at_target_clicked closes the dialog through it.
GtkWidget *properties_window = nullptr;

// node_info_format's texts live only until its next call, and
// gui_display_name's until its own; everything the dialog shows is copied
// out of the record at once.
struct NodeTexts {
    // The names, the location, the owner and group and the link targets are display forms made by
    // shown(), fit for labels but not for finding a file again.
    std::string name, location;
    std::string size_text, size_short, alloc_text;
    std::string owner_name, group_name;
    std::string access_text, modify_text, change_text;
    // What lies below a directory, without the directory's own entry.
    std::string subtree_text, subtree_short;
    std::string link_target, link_abs_target;
    // Whether the link's text is already the absolute name; the Target page then does not repeat
    // it.
    bool link_same = false;
    // Borrowed from the tree. Null for anything but a link, and for a link whose target
    // link_target_node does not offer.
    GNode *link_node = nullptr;
};

std::string shown(const char *file_name) {
    // Returned as a string of its own, because the next call of gui_display_name overwrites the
    // text. A null name gives the display form of an empty one.
    return gui_display_name(file_name ? file_name : "");
}

// `count` is the number already formatted; `bytes` only selects the singular or plural form. The
// caller frees the result with g_free.
char *bytes_text(const std::string &count, int64_t bytes) {
    // Translators: %s is a byte count with digit grouping, e.g. "1,024".
    return g_strdup_printf(ngettext("%s byte", "%s bytes", static_cast<unsigned long>(bytes)),
                           count.c_str());
}

// "%s bytes", with the abbreviated size in parentheses from one unit on
// (1 kB, or 1 KiB in binary units).
std::string byte_count_text(const std::string &count, const std::string &short_form,
                            int64_t bytes) {
    char *text = bytes_text(count, bytes);
    std::string out = text;
    g_free(text);
    // With a unit of 1024, a size of 1023 gets the plain count alone, while 1024 gets the short
    // form after it.
    if (bytes >= format_size_unit()) {
        // Translators: %s is an abbreviated size, e.g. "1.0 kB".
        text = g_strdup_printf(_(" (%s)"), short_form.c_str());
        out += text;
        g_free(text);
    }
    return out;
}

// The node a symbolic link points to, if it is part of the loaded tree and,
// in TreeV, not folded away inside a collapsed directory.
GNode *link_target_node(const char *abs_target) {
    GNode *target = node_by_path(abs_target);
    // Only the direct parent is checked. In the other modes a target inside a collapsed directory
    // is still returned, and look_at_target_clicked expands that directory first.
    if (target && current_mode == TreeV && target->parent && NODE_IS_DIR(target->parent) &&
        !view_expanded(target->parent))
        return nullptr;
    return target;
}

NodeTexts collect_texts(GNode *node) {
    // The record's texts are all copied before shown() or node_by_path is called, so nothing below
    // depends on `info` staying valid.
    const NodeInfoText *info = node_info_format(node);
    NodeTexts t;
    t.size_text = info->size_text;
    t.size_short = info->size_short;
    t.alloc_text = info->alloc_text;
    t.access_text = info->access_text;
    t.modify_text = info->modify_text;
    t.change_text = info->change_text;
    t.subtree_text = info->subtree_text;
    t.subtree_short = info->subtree_short;
    // The link fields can be null, and a std::string must not be built from a null pointer.
    std::string raw_target = info->link_target ? info->link_target : "";
    std::string raw_abs = info->link_abs_target ? info->link_abs_target : "";
    std::string raw_name = info->name, raw_location = info->location;
    std::string raw_owner = info->owner_name, raw_group = info->group_name;

    t.name = shown(raw_name.c_str());
    t.location = shown(raw_location.c_str());
    t.owner_name = shown(raw_owner.c_str());
    t.group_name = shown(raw_group.c_str());
    if (NODE_KIND(node) == NodeKind::symlink) {
        t.link_target = shown(raw_target.c_str());
        t.link_abs_target = shown(raw_abs.c_str());
        // Compared in raw form, as two different names that are not UTF-8 could look alike once
        // made displayable. A link to "/usr/lib" counts as the same; one to "lib" that resolves to
        // "/usr/lib" does not.
        t.link_same = raw_target == raw_abs;
        // The lookup takes the raw name too, since the display form may no longer match the name
        // in the tree.
        t.link_node = link_target_node(raw_abs.c_str());
    }
    return t;
}

// `format` must take a string and then an unsigned number: "root" and 0 with "%s (uid %u)" give
// "root (uid 0)".
std::string id_text(const char *format, const std::string &name, uint32_t id) {
    char *text = g_strdup_printf(format, name.c_str(), static_cast<unsigned>(id));
    std::string out = text;
    g_free(text);
    return out;
}

// Makes a box in row `top` that spans the columns from `left` up to but not including `right`.
GtkWidget *cell_box(GtkWidget *table, int left, int right, int top) {
    GtkWidget *box = gui_hbox_add(nullptr, 8);
    gui_table_attach(table, box, left, right, top, top + 1);
    return box;
}

// A caption may hold several lines. It pairs with the value_label of the same row only by line
// breaks, so both texts must break at the same places.
GtkWidget *caption_label(GtkWidget *table, int top, const std::string &text) {
    GtkWidget *box = cell_box(table, 0, 1, top);
    gui_box_set_packing(box, false, false, false);
    GtkWidget *label = gui_label_add(box, text.c_str());
    gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_RIGHT);
    gtk_label_set_xalign(GTK_LABEL(label), 1.0f);
    return label;
}

GtkWidget *value_label(GtkWidget *table, int top, const std::string &text) {
    GtkWidget *box = cell_box(table, 1, 2, top);
    GtkWidget *label = gui_label_add(box, text.c_str());
    gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_LEFT);
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    return label;
}

// Takes a table row of its own across both columns, so the next content goes at top + 1.
void table_separator(GtkWidget *table, int top) {
    GtkWidget *separator = gtk_separator_new(GTK_ORIENTATION_HORIZONTAL);
    gui_table_attach(table, separator, 0, 2, top, top + 1);
    gtk_widget_show(separator);
}

// The node's total in the earlier scan and now, and the change between.
void change_rows(GtkWidget *table, int top, GNode *node) {
    // A ghost is a node the earlier scan had and the present one lacks; it is in the tree only for
    // the comparison. The values below make three lines, in the order of the three captions.
    bool ghost = compare_is_ghost(node);
    Change change = compare_change(node);
    // Translators: the sizes of a node in the scan the tree is compared
    // with and now, and the change between them.
    std::string captions = _("Earlier scan:\nNow:\nChange:");
    int64_t old_size = compare_old_size(node);
    std::string values =
        change == Change::added
            ? std::string(_("not there"))
            : byte_count_text(format_count(old_size), format_size(old_size), old_size);
    values += "\n";
    if (ghost) {
        values += _("deleted");
    } else {
        // Taken from the file list's own size function, so that the dialog and the list agree on
        // the present size.
        int64_t now = file_list_node_size(node);
        values += byte_count_text(format_count(now), format_size(now), now);
    }
    values += "\n";
    std::string delta = change_text(node);
    // An empty change text means the sizes do not differ, which is said in words so that the third
    // caption keeps its value.
    values += delta.empty() ? std::string(_("unchanged")) : delta;
    // For a node present in only one of the scans, the bytes it brought or took away are added in
    // parentheses.
    if (change == Change::added || change == Change::deleted)
        values += " (" + change_bytes_text(compare_delta(node)) + ")";
    caption_label(table, top, captions);
    value_label(table, top, values);
    table_separator(table, top + 1);
}

void general_page(GtkWidget *notebook, GNode *node, const NodeTexts &t) {
    NodeDesc *desc = NODE_DESC(node);
    bool is_dir = NODE_IS_DIR(node);
    GtkWidget *page = gui_vbox_add(nullptr, 10);
    // Rows 0, 2 and 4 hold the name, the facts and the times, each followed by a separator. While
    // a comparison is active, change_rows fills rows 6 and 7, hence 8 rows instead of 6.
    GtkWidget *table = gui_table_add(page, compare_active() ? 8 : 6, 2, false, 0);

    GtkWidget *icon_box = cell_box(table, 0, 1, 0);
    gui_box_set_packing(icon_box, false, false, false);
    // Indexed by the numeric value of the kind, so the icon table must follow the order of
    // NodeKind, as must node_kind_names below. A null entry leaves the cell without an icon.
    const char *const *icon = kind_icons_32_xpm[static_cast<int>(desc->kind)];
    if (icon) gui_pixmap_xpm_add(icon_box, icon);
    std::string name = t.name;
    if (compare_is_ghost(node)) {
        char *deleted = g_strdup_printf(_("%s (deleted)"), t.name.c_str());
        name = deleted;
        g_free(deleted);
    }
    value_label(table, 0, name);
    table_separator(table, 1);

    // Both texts are built side by side and shown as one label each. Every line break added to one
    // needs its match in the other, or the values slide away from their captions.
    std::string captions, values;
    captions = _("Type:\n\n");
    captions += _("Location:\n\n");
    values = _(node_kind_names[static_cast<int>(desc->kind)]);
    values += "\n\n" + t.location + "\n\n";
    if (is_dir) {
        // The totals weigh what the scan was told to weigh.
        captions += tree_sizes_on_disk ? _("Total on disk:\n\n") : _("Total size:\n\n");
        // The directory's own entry and all below it, as the file list and
        // du give it; the Contents page tells what is below alone.
        int64_t total = desc->size + DIR_NODE_DESC(node)->subtree_size;
        std::string count = format_count(total);
        values += byte_count_text(count, format_size(total), total);
    } else {
        captions += _("Size:\n");
        captions += _("Allocation:\n\n");
        // The size is the file's apparent length and the allocation what it takes up on disk; the
        // two can differ either way, as with sparse files or partly filled blocks.
        values += byte_count_text(t.size_text, t.size_short, node_apparent_size(desc));
        values += "\n";
        char *alloc = bytes_text(t.alloc_text, node_disk_size(desc));
        values += alloc;
        g_free(alloc);
    }
    captions += _("Owner:\n");
    captions += _("Group:");
    // Ends the size or allocation line and leaves the blank line that the captions already have
    // before the owner.
    values += "\n\n";
    // Translators: %s is the owner's login name, %u its numeric user id.
    values += id_text(_("%s (uid %u)"), t.owner_name, desc->owner_id);
    values += "\n";
    // Translators: %s is the group's name, %u its numeric group id.
    values += id_text(_("%s (gid %u)"), t.group_name, desc->group_id);
    // The mask is needed because `links` also carries flag bits such as NODE_COUNTED_ELSEWHERE.
    // Directories are left out, since on many file systems their count reflects their
    // subdirectories and not further names.
    if (int links = desc->links & NODE_LINK_COUNT; !is_dir && links > 1) {
        captions += "\n\n";
        captions += _("Links:");
        values += "\n\n" + std::to_string(links);
    }
    caption_label(table, 2, captions);
    value_label(table, 2, values);
    table_separator(table, 3);

    captions = _("Modified:\n");
    // Translators: when the file's status last changed (its owner,
    // permissions, links or contents: the inode's change time).
    captions += _("Status changed:\n");
    captions += _("Accessed:");
    // Same order as the captions above: modified, status changed, accessed.
    values = t.modify_text + "\n" + t.change_text + "\n" + t.access_text;
    caption_label(table, 4, captions);
    value_label(table, 4, values);
    table_separator(table, 5);
    if (compare_active()) change_rows(table, 6, node);

    // Notes wrap at about 40 characters, so a long sentence makes the page taller and not the
    // dialog wider.
    auto note_label = [page](const char *note) {
        GtkWidget *label = gui_label_add(page, note);
        gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
        gtk_label_set_max_width_chars(GTK_LABEL(label), 40);
        gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    };
    // The same sentence as the row's tooltip gives; an ordinary node has none and gets no note.
    if (const char *note = node_mark_reason(node)) note_label(note);
    // Zero for a node that stands for itself alone, which skips the note.
    if (uint32_t folded = node_folded_count(desc)) {
        std::string files = format_count(folded);
        // Translators: %s is a number of files (more than one).
        char *text = g_strdup_printf(
            ngettext("Stands for %s small file of this directory, folded into one node: its "
                     "sizes are their sums, its times the newest of theirs.",
                     "Stands for %s small files of this directory, folded into one node: its "
                     "sizes are their sums, its times the newest of theirs.",
                     folded),
            files.c_str());
        note_label(text);
        g_free(text);
    }
    // Empty when there is nothing to say about the tree's totals; otherwise the note appears for
    // any node, whichever one the dialog is for.
    if (std::string reduced = tree_total_reduction_text(); !reduced.empty())
        note_label(reduced.c_str());

    gui_notebook_page_add(notebook, _("General"), page);
}

// A box packed to expand without filling, so what it holds stays centred.
GtkWidget *centred_box(GtkWidget *parent, bool vertical, int spacing) {
    GtkWidget *box = vertical ? gui_vbox_add(parent, spacing) : gui_hbox_add(parent, spacing);
    gui_widget_set_packing(box, true, false, true);
    return box;
}

void contents_page(GtkWidget *notebook, GNode *dnode, const NodeTexts &t) {
    GtkWidget *page = gui_vbox_add(nullptr, 10);
    // Each box centres only along its parent's direction, so two are nested: the row is centred
    // vertically in the page and the column horizontally in the row.
    GtkWidget *row = centred_box(page, false, 0);
    GtkWidget *column = centred_box(row, true, 10);
    gui_label_add(column, _("This directory contains:"));
    GtkWidget *counts = kind_count_table(dnode);
    // A null table is skipped, and the page then shows only the heading and the size.
    if (counts) {
        gtk_box_pack_start(GTK_BOX(column), counts, FALSE, FALSE, 0);
        gtk_widget_show(counts);
    }
    GtkWidget *separator = gtk_separator_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_box_pack_start(GTK_BOX(column), separator, FALSE, FALSE, 0);
    gtk_widget_show(separator);
    // Less than the General page's total by the directory's own entry: 10,000 bytes here where
    // that page gives 14,096.
    gui_label_add(column, byte_count_text(t.subtree_text, t.subtree_short,
                                          DIR_NODE_DESC(dnode)->subtree_size)
                              .c_str());
    gui_notebook_page_add(notebook, _("Contents"), page);
}

GtkWidget *read_only_entry(GtkWidget *parent, const std::string &text) {
    GtkWidget *row = gui_hbox_add(parent, 0);
    GtkWidget *entry = gui_entry_add(row, text.c_str(), nullptr, nullptr);
    // Not editable, yet the text can still be selected and copied, which a plain label would not
    // offer.
    gtk_editable_set_editable(GTK_EDITABLE(entry), FALSE);
    // Wide enough for the usual path to show whole.
    int chars = static_cast<int>(g_utf8_strlen(text.c_str(), -1));
    // Counted in characters, not bytes, and held between 20 and 60: a target of 12 characters gets
    // 20, one of 45 gets 45, and one of 90 gets 60 and scrolls.
    gtk_entry_set_width_chars(GTK_ENTRY(entry), chars < 20 ? 20 : chars > 60 ? 60 : chars);
    return entry;
}

void look_at_target_clicked(GtkWidget *, void *data) {
    // Never null here, because target_page makes the button insensitive when there is no target
    // node.
    GNode *target = static_cast<GNode *>(data);
    // The parent is expanded before the camera moves, so that the target is not folded away when
    // it is looked at.
    if (target->parent && NODE_IS_DIR(target->parent) && !view_expanded(target->parent))
        colexp(target->parent, COLEXP_EXPAND_ANY);
    camera_look_at_auto(target);
    // Runs properties_destroyed, which clears the pointer. It comes last, as the button that was
    // clicked goes away with the dialog.
    if (properties_window) gtk_widget_destroy(properties_window);
}

void target_page(GtkWidget *notebook, const NodeTexts &t) {
    GtkWidget *page = gui_vbox_add(nullptr, 10);
    // The label is created empty first so that it stands above its entry; its text is set
    // afterwards because the mnemonic needs the entry it should focus.
    GtkWidget *label = gui_label_add(page, "");
    gui_label_set_mnemonic(label, _("This symlink _points to:"),
                           read_only_entry(page, t.link_target));
    label = gui_label_add(page, "");
    gui_label_set_mnemonic(label, _("_Absolute name of target:"),
                           read_only_entry(page, t.link_same ? std::string(_("(same as above)"))
                                                             : t.link_abs_target));
    GtkWidget *row = gui_hbox_add(page, 10);
    GtkWidget *button = gui_button_add(row, _("_Look at target node"),
                                       G_CALLBACK(look_at_target_clicked), t.link_node);
    gui_widget_set_packing(button, true, false, true);
    // The link's text stays readable even when its target is outside the loaded tree; only the
    // jump is unavailable.
    gtk_widget_set_sensitive(button, t.link_node != nullptr);
    gui_notebook_page_add(notebook, _("Target"), page);
}

void close_clicked(GtkWidget *, void *data) {
    gtk_widget_destroy(GTK_WIDGET(data));
}

void properties_destroyed(GtkWidget *widget, void *) {
    // Compared first, so that destroying an older dialog leaves the pointer to a newer one alone.
    if (properties_window == widget) properties_window = nullptr;
}

}  // namespace

void dialog_node_properties(GNode *node) {
    gui_set_cursor(main_window, 150);
    gui_update();
    // Everything that node_info_format supplies is gathered here in one go, and the pages work
    // from these copies. The node itself is still read while they are built.
    NodeTexts texts = collect_texts(node);
    gui_set_cursor(main_window, 0);

    GtkWidget *dialog = gui_dialog_window(_("Properties"), nullptr);
    properties_window = dialog;
    g_signal_connect(dialog, "destroy", G_CALLBACK(properties_destroyed), nullptr);
    // Modal to the main window, which keeps the user from changing the tree there while the
    // dialog's button holds a pointer into it.
    gui_window_modalize(dialog, main_window);

    GtkWidget *vbox = gui_vbox_add(dialog, 5);
    GtkWidget *notebook = gui_notebook_add(vbox);
    general_page(notebook, node, texts);
    // The page kinds exclude each other: a directory gets Contents, a symbolic link gets Target,
    // and other nodes have the General page alone.
    if (NODE_IS_DIR(node)) contents_page(notebook, node, texts);
    if (NODE_KIND(node) == NodeKind::symlink) target_page(notebook, texts);
    gui_button_add(vbox, _("_Close"), G_CALLBACK(close_clicked), dialog);

    gtk_widget_show(dialog);
}

// Null once the dialog has been closed, or before the first was opened.
GtkWidget *dialog_properties_window() {
    return properties_window;
}
