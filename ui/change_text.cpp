#include "ui/change_text.h"

#include "core/compare.h"
#include "core/util.h"
#include "ui/gui.h"

std::string change_bytes_text(int64_t delta) {
    if (delta == 0) return format_size(0);
    int64_t magnitude = delta == INT64_MIN ? INT64_MAX : delta < 0 ? -delta : delta;
    return std::string(delta > 0 ? "+" : "-") + format_size(magnitude);
}

std::string change_text(GNode *node) {
    switch (compare_change(node)) {
        case Change::added:
            // Translators: the change of an entry that the earlier scan
            // did not have.
            return _("new");
        case Change::deleted:
            // Translators: the change of an entry that is gone since the
            // earlier scan.
            return _("deleted");
        case Change::grown:
        case Change::shrunk:
            return change_bytes_text(compare_delta(node));
        case Change::none:
        case Change::unchanged:
            break;
    }
    return "";
}

std::string change_status_text(GNode *node) {
    std::string path = gui_display_name(node_path(node));
    if (!compare_is_ghost(node)) return path;
    // Translators: a node that is gone since the earlier scan, shown where
    // it was; %s is its absolute name (in Properties, its name).
    char *text = g_strdup_printf(_("%s (deleted)"), path.c_str());
    std::string out = text;
    g_free(text);
    return out;
}

std::string change_date_text(time_t when) {
    if (when == 0) return "";
    GDateTime *date = g_date_time_new_from_unix_local(when);
    if (!date) return "";
    char *formatted = g_date_time_format(date, "%x %X");
    g_date_time_unref(date);
    std::string out = formatted ? formatted : "";
    g_free(formatted);
    return out;
}
