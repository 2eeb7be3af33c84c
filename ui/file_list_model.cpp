/*
 * Serves a directory's children to GTK list views as a flat GtkTreeModel, backed by a vector of
 * borrowed node pointers. file_list_model_new gathers and sorts the rows once; from then on GTK
 * passes iterators holding a row number, and get_value makes each cell's content from the node on
 * request. The interface functions stop at `shown`, while lookups by row or node search the whole
 * vector. A limit therefore belongs before the model is given to a view, and
 * file_list_model_reveal afterwards raises `shown` and announces each added row. The nodes must
 * outlive the model.
 */
#include "ui/file_list_model.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/compare.h"
#include "core/util.h"
#include "ui/change_text.h"
#include "ui/gui.h"

// GObject allocates this as zeroed memory and runs no C++ constructors, so the vector is held by
// pointer, made in file_list_model_init and deleted in finalize. For the same reason the defaults
// of FileListOrder do not apply here; file_list_model_new assigns `order`.
struct FileListModel {
    GObject parent;
    std::vector<GNode *> *rows;
    GdkPixbuf *(*icon)(NodeKind);
    FileListOrder order;
    // Drawn at random from 1 upwards, so it never equals the 0 that set_iter puts into an invalid
    // iterator.
    int stamp;
    // The rows views see: the first `shown` ones.
    int shown;
};
struct FileListModelClass {
    GObjectClass parent_class;
};

namespace {

enum {
    COL_ICON,
    COL_NAME,
    COL_SIZE,
    COL_SHARE,
    COL_ENTRIES,
    COL_MODIFIED,
    COL_CHANGE,
    COL_NODE,
    N_COLUMNS
};

void tree_model_init(GtkTreeModelIface *iface);

}  // namespace

// The macro declares file_list_model_init and file_list_model_class_init as static functions at
// global scope, so their definitions below must stay outside the unnamed namespace.
G_DEFINE_TYPE_WITH_CODE(FileListModel, file_list_model, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(GTK_TYPE_TREE_MODEL, tree_model_init))

namespace {

FileListModel *model_of(GtkTreeModel *model) {
    return G_TYPE_CHECK_INSTANCE_CAST(model, file_list_model_get_type(), FileListModel);
}

int row_count(FileListModel *m) {
    return m->shown;
}

// Iterators carry the row number.
bool set_iter(FileListModel *m, GtkTreeIter *iter, int row) {
    // Callers pass -1 on purpose to get an invalid iterator. In an empty model row 0 fails here
    // too, so asking for the first row needs no special case.
    if (row < 0 || row >= row_count(m)) {
        iter->stamp = 0;
        return false;
    }
    iter->stamp = m->stamp;
    iter->user_data = GINT_TO_POINTER(row);
    iter->user_data2 = nullptr;
    iter->user_data3 = nullptr;
    return true;
}

int iter_row(FileListModel *m, GtkTreeIter *iter) {
    // A null iterator, or one with another stamp, is logged by GLib and gives -1, which get_path
    // turns into a null path and get_value into an empty value.
    g_return_val_if_fail(iter && iter->stamp == m->stamp, -1);
    return GPOINTER_TO_INT(iter->user_data);
}

GtkTreeModelFlags get_flags(GtkTreeModel *) {
    // Iterators may persist because the vector is not reordered after creation and revealing only
    // adds rows at the end, so a row number keeps naming the same node.
    return static_cast<GtkTreeModelFlags>(GTK_TREE_MODEL_LIST_ONLY |
                                          GTK_TREE_MODEL_ITERS_PERSIST);
}

gint get_n_columns(GtkTreeModel *) {
    return N_COLUMNS;
}

GType get_column_type(GtkTreeModel *, gint column) {
    switch (column) {
        case COL_ICON:
            return GDK_TYPE_PIXBUF;
        case COL_NAME:
        case COL_SIZE:
        case COL_SHARE:
        case COL_ENTRIES:
        case COL_MODIFIED:
        case COL_CHANGE:
            return G_TYPE_STRING;
        case COL_NODE:
            return G_TYPE_POINTER;
    }
    return G_TYPE_INVALID;
}

gboolean get_iter(GtkTreeModel *model, GtkTreeIter *iter, GtkTreePath *path) {
    // The list is flat: a path such as 3:0 would name a child of row 3, and there are none.
    if (gtk_tree_path_get_depth(path) != 1) return FALSE;
    return set_iter(model_of(model), iter, gtk_tree_path_get_indices(path)[0]);
}

GtkTreePath *get_path(GtkTreeModel *model, GtkTreeIter *iter) {
    int row = iter_row(model_of(model), iter);
    return row < 0 ? nullptr : gtk_tree_path_new_from_indices(row, -1);
}

void get_value(GtkTreeModel *model, GtkTreeIter *iter, gint column, GValue *value) {
    FileListModel *m = model_of(model);
    int row = iter_row(m, iter);
    // Initialised before the row is checked, so the caller gets a value of the column's type,
    // holding null, even for a bad iterator.
    g_value_init(value, get_column_type(model, column));
    if (row < 0 || row >= row_count(m)) return;
    GNode *node = (*m->rows)[row];
    switch (column) {
        case COL_ICON:
            g_value_set_object(value, m->icon ? m->icon(NODE_KIND(node)) : nullptr);
            break;
        case COL_NAME:
            g_value_set_string(value, gui_display_name(NODE_NAME(node)));
            break;
        case COL_SIZE:
            // A deleted entry weighs nothing now; its change says what it was.
            if (!compare_is_ghost(node))
                g_value_set_string(value, format_size(file_list_node_size(node)));
            break;
        case COL_SHARE:
            // The text lives in a static buffer; g_value_set_string copies it before the next cell
            // overwrites it.
            g_value_set_string(value, file_list_share_text(file_list_node_share(node)));
            break;
        case COL_ENTRIES:
            // Nodes that are not directories give -1 and leave the cell without text, while an
            // empty directory still gets its count of 0.
            if (int64_t n = file_list_node_entries(node); n >= 0)
                g_value_set_string(value, format_count(n));
            break;
        case COL_MODIFIED:
            // The value takes over the newly allocated string and frees it, so no copy is made.
            g_value_take_string(value, file_list_time_text(NODE_DESC(node)->modify_time));
            break;
        case COL_CHANGE:
            g_value_set_string(value, change_text(node).c_str());
            break;
        case COL_NODE:
            g_value_set_pointer(value, node);
            break;
    }
}

gboolean iter_next(GtkTreeModel *model, GtkTreeIter *iter) {
    FileListModel *m = model_of(model);
    // With 3 rows shown, stepping on from row 2 asks for row 3, which set_iter refuses; that ends
    // the walk.
    return set_iter(m, iter, iter_row(m, iter) + 1);
}

gboolean iter_previous(GtkTreeModel *model, GtkTreeIter *iter) {
    FileListModel *m = model_of(model);
    return set_iter(m, iter, iter_row(m, iter) - 1);
}

gboolean iter_children(GtkTreeModel *model, GtkTreeIter *iter, GtkTreeIter *parent) {
    FileListModel *m = model_of(model);
    if (parent) return set_iter(m, iter, -1);
    return set_iter(m, iter, 0);
}

gboolean iter_has_child(GtkTreeModel *, GtkTreeIter *) {
    return FALSE;
}

gint iter_n_children(GtkTreeModel *model, GtkTreeIter *iter) {
    // A null iterator stands for the invisible root, whose children are the rows.
    return iter ? 0 : row_count(model_of(model));
}

gboolean iter_nth_child(GtkTreeModel *model, GtkTreeIter *iter, GtkTreeIter *parent, gint n) {
    FileListModel *m = model_of(model);
    return set_iter(m, iter, parent ? -1 : n);
}

gboolean iter_parent(GtkTreeModel *model, GtkTreeIter *iter, GtkTreeIter *) {
    return set_iter(model_of(model), iter, -1);
}

void tree_model_init(GtkTreeModelIface *iface) {
    iface->get_flags = get_flags;
    iface->get_n_columns = get_n_columns;
    iface->get_column_type = get_column_type;
    iface->get_iter = get_iter;
    iface->get_path = get_path;
    iface->get_value = get_value;
    iface->iter_next = iter_next;
    iface->iter_previous = iter_previous;
    iface->iter_children = iter_children;
    iface->iter_has_child = iter_has_child;
    iface->iter_n_children = iter_n_children;
    iface->iter_nth_child = iter_nth_child;
    iface->iter_parent = iter_parent;
}

bool name_before(GNode *a, GNode *b) {
    return std::strcmp(NODE_NAME(a), NODE_NAME(b)) < 0;
}

// What a node adds to its directory's total.
int64_t node_weight(GNode *node) {
    const NodeDesc *desc = NODE_DESC(node);
    return NODE_IS_DIR(node) ? desc->size + DIR_NODE_DESC(node)->subtree_size
                             : node_counted_size(desc);
}

// Row order: a strict total order (names are unique among siblings).
struct RowBefore {
    FileListOrder order;
    template <typename Key>
    bool by(GNode *a, GNode *b, Key key) const {
        auto ka = key(a), kb = key(b);
        // Only differing keys are turned round by a descending order. Two files of 4096 bytes
        // named a and b list a first in both directions.
        if (ka != kb) return order.descending ? ka > kb : ka < kb;
        return name_before(a, b);
    }
    bool operator()(GNode *a, GNode *b) const {
        switch (order.key) {
            case FileListKey::size:
                return by(a, b, file_list_node_size);
            case FileListKey::share:
                // The directory's total is the same for every row.
                return by(a, b, node_weight);
            case FileListKey::entries:
                // Non-directories count as -1, so they sort below empty directories, which have 0.
                return by(a, b, file_list_node_entries);
            case FileListKey::modified:
                return by(a, b, [](GNode *n) { return NODE_DESC(n)->modify_time; });
            case FileListKey::change:
                return by(a, b, file_list_node_change);
            case FileListKey::name:
                break;
        }
        // Descending swaps the arguments instead of negating the result: a negated comparison
        // would put a node before itself, which std::sort does not allow.
        return order.descending ? name_before(b, a) : name_before(a, b);
    }
};

}  // namespace

static void file_list_model_finalize(GObject *object) {
    // Frees only the vector; the nodes belong to the tree.
    delete G_TYPE_CHECK_INSTANCE_CAST(object, file_list_model_get_type(), FileListModel)->rows;
    G_OBJECT_CLASS(file_list_model_parent_class)->finalize(object);
}

static void file_list_model_class_init(FileListModelClass *klass) {
    G_OBJECT_CLASS(klass)->finalize = file_list_model_finalize;
}

static void file_list_model_init(FileListModel *m) {
    m->rows = new std::vector<GNode *>;
    m->icon = nullptr;
    // Iterators of another model must not pass for ours.
    m->stamp = static_cast<int>(g_random_int_range(1, G_MAXINT));
}

int64_t file_list_node_size(GNode *node) {
    int64_t size = NODE_DESC(node)->size;
    // subtree_size leaves out the directory's own entry, so it is added: an entry of 4096 with
    // 10000 below it gives 14096.
    return NODE_IS_DIR(node) ? size + DIR_NODE_DESC(node)->subtree_size : size;
}

double file_list_node_share(GNode *node) {
    GNode *parent = node->parent;
    if (!parent || !NODE_HAS_DIR_PART(parent)) return 0.0;
    int64_t total = DIR_NODE_DESC(parent)->subtree_size;
    // An empty total would otherwise be a division by zero.
    if (total <= 0) return 0.0;
    // A weight of 14096 in a total of 56384 gives 0.25, shown as 25.0 %. The clamp keeps the
    // result within the range the bar and the text expect.
    return std::clamp(static_cast<double>(node_weight(node)) / static_cast<double>(total), 0.0,
                      1.0);
}

int64_t file_list_node_entries(GNode *node) {
    if (!NODE_IS_DIR(node)) return -1;
    int64_t n = 0;
    // Starts at the directory kind, so kinds numbered before it are left out. The counts cover the
    // whole subtree, not just the direct children.
    for (int k = static_cast<int>(NodeKind::directory); k < NUM_NODE_KINDS; k++)
        n += DIR_NODE_DESC(node)->subtree_counts[k];
    return n;
}

int64_t file_list_node_change(GNode *node) {
    return compare_delta(node);
}

const char *file_list_share_text(double share) {
    // Overwritten by the next call, so callers must copy or use the text first, and must not free
    // it.
    static char text[32];
    // Translators: a share of the directory's total in per cent, with one
    // decimal (e.g. "42.5 %").
    g_snprintf(text, sizeof text, _("%.1f %%"), share * 100.0);
    return text;
}

char *file_list_time_text(time_t when) {
    GDateTime *t = g_date_time_new_from_unix_local(static_cast<gint64>(when));
    // GLib gives null for a time outside the years it can represent. The empty string is allocated
    // as well, so the caller can free the result in every case.
    if (!t) return g_strdup("");
    // The locale's short date and its time of day.
    char *text = g_date_time_format(t, "%x %X");
    g_date_time_unref(t);
    return text ? text : g_strdup("");
}

GtkTreeModel *file_list_model_new(GNode *dnode, GdkPixbuf *(*icon)(NodeKind),
                                  FileListOrder order) {
    auto *m = static_cast<FileListModel *>(g_object_new(file_list_model_get_type(), nullptr));
    m->icon = icon;
    m->order = order;
    // Without a directory the model is valid but has no rows.
    if (dnode) {
        for (GNode *c = dnode->children; c; c = c->next) m->rows->push_back(c);
        std::sort(m->rows->begin(), m->rows->end(), RowBefore{order});
    }
    // All rows are visible until file_list_model_limit says otherwise.
    m->shown = static_cast<int>(m->rows->size());
    return GTK_TREE_MODEL(m);
}

bool is_file_list_model(GtkTreeModel *model) {
    return model && G_TYPE_CHECK_INSTANCE_TYPE(model, file_list_model_get_type());
}

int file_list_model_rows(GtkTreeModel *model) {
    return is_file_list_model(model) ? static_cast<int>(model_of(model)->rows->size()) : 0;
}

GNode *file_list_model_node(GtkTreeModel *model, int row) {
    if (!is_file_list_model(model)) return nullptr;
    FileListModel *m = model_of(model);
    return row >= 0 && row < static_cast<int>(m->rows->size()) ? (*m->rows)[row] : nullptr;
}

void file_list_model_limit(GtkTreeModel *model, int rows) {
    if (!is_file_list_model(model)) return;
    FileListModel *m = model_of(model);
    // No signal goes out for rows hidden here, so a view already holding the model would go on
    // counting them.
    m->shown = std::clamp(rows, 0, static_cast<int>(m->rows->size()));
}

int file_list_model_shown(GtkTreeModel *model) {
    return is_file_list_model(model) ? model_of(model)->shown : 0;
}

bool file_list_model_reveal(GtkTreeModel *model, int rows) {
    if (!is_file_list_model(model)) return false;
    FileListModel *m = model_of(model);
    int total = static_cast<int>(m->rows->size());
    // Clamped to what is still hidden: with 2000 of 2500 rows shown, asking for 1000 stops at
    // 2500, and the function returns false.
    int end = m->shown + std::clamp(rows, 0, total - m->shown);
    GtkTreePath *path = gtk_tree_path_new_from_indices(m->shown, -1);
    for (; m->shown < end; gtk_tree_path_next(path)) {
        GtkTreeIter iter;
        // `shown` is raised before set_iter runs, so the new row already passes its range check,
        // and a view that reads the model while handling the signal finds the row there.
        set_iter(m, &iter, m->shown++);
        gtk_tree_model_row_inserted(model, path, &iter);
    }
    gtk_tree_path_free(path);
    return m->shown < total;
}

int file_list_model_row_of(GtkTreeModel *model, GNode *node) {
    if (!node || !is_file_list_model(model)) return -1;
    FileListModel *m = model_of(model);
    const std::vector<GNode *> &rows = *m->rows;
    // Rows are children of one directory, so another parent rules the node out without a search.
    // Names are unique only among siblings, which the comparison below relies on.
    if (rows.empty() || node->parent != rows.front()->parent) return -1;
    // Must use the order the rows were sorted by. A million rows take about 20 comparisons.
    auto at = std::lower_bound(rows.begin(), rows.end(), node, RowBefore{m->order});
    if (at != rows.end() && *at == node) return static_cast<int>(at - rows.begin());
    // A size changed since the rows were sorted (a subtree read again): the
    // order no longer holds, but the node may still be a row.
    at = std::find(rows.begin(), rows.end(), node);
    return at != rows.end() ? static_cast<int>(at - rows.begin()) : -1;
}
