// The widget layer's folder selection: a field for a folder's name, with
// completion of the folders below what is typed, over GTK's folder browser.
//
// The program only reads. GTK's own file chooser dialog makes the folder a
// typed name or a completion names when it does not exist; this one is a
// plain dialog that embeds the browser, so nothing but its OK decides, and
// its OK takes only a folder that is there. The browser's own location
// field (opened by Ctrl+L or by typing) is never used: those keys come to
// the field above it.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/util.h"
#include "ui/gui.h"
#include "ui/gui_dialog_parts.h"

namespace {

// Folders offered by the completion at most: a directory of a million
// entries would not be read through for a hint.
constexpr int kMaxOffered = 2000;

struct FolderDialog {
    GtkWidget *dialog = nullptr;
    GtkWidget *field = nullptr;
    GtkWidget *chooser = nullptr;
    GtkWidget *message_bar = nullptr;
    GtkWidget *message = nullptr;
    GtkListStore *offered = nullptr;
    // The directory whose folders are offered now, as typed ("" for the
    // browser's current folder).
    std::string offered_for;
    bool offered_valid = false;
    bool syncing = false;
    // Typed in since the field last showed the browser's choice.
    bool edited = false;
};

FolderDialog *folder_dialog(GtkWidget *widget) {
    return static_cast<FolderDialog *>(
        g_object_get_data(G_OBJECT(gtk_widget_get_toplevel(widget)), "folder_dialog"));
}

std::string browser_folder(FolderDialog *fd) {
    char *folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(fd->chooser));
    std::string result = folder ? folder : g_get_home_dir();
    g_free(folder);
    return result;
}

// A typed name as a path: "~" is the home directory, and a relative name
// lies in the folder the browser shows.
std::string typed_path(FolderDialog *fd, const std::string &typed) {
    if (typed == "~") return g_get_home_dir();
    if (typed.rfind("~/", 0) == 0) return std::string(g_get_home_dir()) + typed.substr(1);
    if (!typed.empty() && typed[0] == '/') return typed;
    return browser_folder(fd) + "/" + typed;
}

void say(FolderDialog *fd, const char *text) {
    if (!text) {
        gtk_widget_hide(fd->message_bar);
        return;
    }
    gtk_label_set_text(GTK_LABEL(fd->message), text);
    gtk_widget_show(fd->message_bar);
}

// Offers the folders of the directory the text names up to its last "/",
// as the text would continue with them.
void offer_folders(FolderDialog *fd, const std::string &text) {
    size_t slash = text.rfind('/');
    std::string typed_dir = slash == std::string::npos ? "" : text.substr(0, slash + 1);
    if (fd->offered_valid && typed_dir == fd->offered_for) return;
    fd->offered_for = typed_dir;
    fd->offered_valid = true;
    gtk_list_store_clear(fd->offered);
    std::string dir = typed_dir.empty() ? browser_folder(fd) : typed_path(fd, typed_dir);
    GDir *listing = g_dir_open(dir.c_str(), 0, nullptr);
    if (!listing) return;
    std::vector<std::string> names;
    while (const char *name = g_dir_read_name(listing)) {
        if (static_cast<int>(names.size()) >= kMaxOffered) break;
        std::string path = dir + "/" + name;
        struct stat st;
        if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) names.push_back(name);
    }
    g_dir_close(listing);
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
        std::string offered = typed_dir + name + "/";
        char *shown = g_filename_display_name(offered.c_str());
        gtk_list_store_insert_with_values(fd->offered, nullptr, -1, 0, shown, -1);
        g_free(shown);
    }
}

// Names are matched as typed, case and all: the file system tells them
// apart. Hidden folders are offered once a dot is typed.
gboolean offered_match(GtkEntryCompletion *completion, const char *key, GtkTreeIter *iter,
                       gpointer) {
    (void)key;
    GtkTreeModel *model = gtk_entry_completion_get_model(completion);
    const char *typed =
        gtk_entry_get_text(GTK_ENTRY(gtk_entry_completion_get_entry(completion)));
    char *candidate = nullptr;
    gtk_tree_model_get(model, iter, 0, &candidate, -1);
    size_t n = std::strlen(typed);
    bool match =
        candidate && std::strncmp(candidate, typed, n) == 0 && std::strlen(candidate) > n;
    if (match) {
        const char *last = std::strrchr(typed, '/');
        const char *part = last ? last + 1 : typed;
        size_t slash = last ? static_cast<size_t>(last - typed + 1) : 0;
        match = part[0] == '.' || candidate[slash] != '.';
    }
    g_free(candidate);
    return match;
}

void on_field_changed(GtkEditable *editable, gpointer) {
    FolderDialog *fd = folder_dialog(GTK_WIDGET(editable));
    if (!fd || fd->syncing) return;
    fd->edited = true;
    say(fd, nullptr);
    offer_folders(fd, gtk_entry_get_text(GTK_ENTRY(fd->field)));
}

// The field shows the folder the browser would choose.
void show_browser_choice(FolderDialog *fd) {
    char *name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(fd->chooser));
    std::string chosen = name ? name : browser_folder(fd);
    g_free(name);
    char *shown = g_filename_display_name(chosen.c_str());
    fd->syncing = true;
    gtk_entry_set_text(GTK_ENTRY(fd->field), shown);
    fd->syncing = false;
    fd->edited = false;
    fd->offered_valid = false;
    g_free(shown);
    say(fd, nullptr);
}

// What is being typed stays: the browser also moves by itself (a folder it
// finished reading).
void on_browser_moved(GtkFileChooser *chooser, gpointer) {
    FolderDialog *fd = folder_dialog(GTK_WIDGET(chooser));
    if (fd && !(fd->edited && gtk_widget_has_focus(fd->field))) show_browser_choice(fd);
}

// Keys that would open the browser's own location field go to ours.
gboolean on_key(GtkWidget *dialog, GdkEventKey *event, gpointer) {
    FolderDialog *fd = folder_dialog(dialog);
    if (!fd) return FALSE;
    auto mods = event->state & gtk_accelerator_get_default_mod_mask();
    bool location_key =
        mods == GDK_CONTROL_MASK && (event->keyval == GDK_KEY_l || event->keyval == GDK_KEY_L);
    if (location_key) {
        gtk_widget_grab_focus(fd->field);
        return TRUE;
    }
    GtkWidget *focus = gtk_window_get_focus(GTK_WINDOW(dialog));
    if (!focus || !gtk_widget_is_ancestor(focus, fd->chooser) || GTK_IS_EDITABLE(focus))
        return FALSE;
    gunichar typed = gdk_keyval_to_unicode(event->keyval);
    bool printable = !(mods & ~GDK_SHIFT_MASK) && typed && g_unichar_isgraph(typed);
    if (!printable) return FALSE;
    gtk_widget_grab_focus(fd->field);
    {
        char text[8] = {};
        g_unichar_to_utf8(typed, text);
        gtk_entry_set_text(GTK_ENTRY(fd->field), text);
        gtk_editable_set_position(GTK_EDITABLE(fd->field), -1);
    }
    return TRUE;
}

// Why a typed folder cannot be chosen, or null when it can. `shown` is the
// name as the message shows it.
char *refusal(const std::string &path, const char *shown) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        // Translators: %s is a folder name a person typed.
        return g_strdup_printf(_("\"%s\" does not exist."), shown);
    if (!S_ISDIR(st.st_mode))
        // Translators: %s is a name a person typed.
        return g_strdup_printf(_("\"%s\" is not a directory."), shown);
    if (access(path.c_str(), R_OK | X_OK) != 0)
        // Translators: %s is a folder name a person typed.
        return g_strdup_printf(_("\"%s\" cannot be read."), shown);
    return nullptr;
}

void on_response(GtkDialog *dialog, int response, gpointer) {
    GtkWidget *widget = GTK_WIDGET(dialog);
    FolderDialog *fd = folder_dialog(widget);
    if (response != GTK_RESPONSE_ACCEPT || !fd) {
        gtk_widget_destroy(widget);
        return;
    }
    const char *typed = gtk_entry_get_text(GTK_ENTRY(fd->field));
    char *bytes = g_filename_from_utf8(typed, -1, nullptr, nullptr, nullptr);
    std::string path = *typed ? typed_path(fd, bytes ? bytes : typed) : browser_folder(fd);
    g_free(bytes);
    char *shown = g_filename_display_name(path.c_str());
    char *refused = refusal(path, shown);
    g_free(shown);
    if (refused) {
        say(fd, refused);
        g_free(refused);
        gtk_widget_grab_focus(fd->field);
        return;
    }
    void *data;
    UserCallback callback = gui_user_callback(widget, &data);
    gtk_widget_destroy(widget);
    if (callback) callback(path.c_str(), data);
}

void free_folder_dialog(gpointer data) {
    auto *fd = static_cast<FolderDialog *>(data);
    g_object_unref(fd->offered);
    delete fd;
}

GtkWidget *message_bar(FolderDialog *fd) {
    GtkWidget *bar = gtk_info_bar_new();
    gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_ERROR);
    fd->message = gtk_label_new("");
    gtk_label_set_line_wrap(GTK_LABEL(fd->message), TRUE);
    gtk_label_set_xalign(GTK_LABEL(fd->message), 0.0f);
    gtk_widget_show(fd->message);
    gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))),
                      fd->message);
    gtk_widget_set_no_show_all(bar, TRUE);
    return bar;
}

GtkWidget *name_row(FolderDialog *fd) {
    GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    GtkWidget *label = gtk_label_new(nullptr);
    fd->field = gtk_entry_new();
    gui_label_set_mnemonic(label, _("_Folder:"), fd->field);
    gtk_entry_set_activates_default(GTK_ENTRY(fd->field), TRUE);
    gtk_box_pack_start(GTK_BOX(row), label, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), fd->field, TRUE, TRUE, 0);
    fd->offered = gtk_list_store_new(1, G_TYPE_STRING);
    GtkEntryCompletion *completion = gtk_entry_completion_new();
    gtk_entry_completion_set_model(completion, GTK_TREE_MODEL(fd->offered));
    gtk_entry_completion_set_text_column(completion, 0);
    gtk_entry_completion_set_match_func(completion, offered_match, nullptr, nullptr);
    gtk_entry_completion_set_inline_completion(completion, TRUE);
    gtk_entry_completion_set_popup_single_match(completion, FALSE);
    gtk_entry_set_completion(GTK_ENTRY(fd->field), completion);
    g_object_unref(completion);
    g_signal_connect(fd->field, "changed", G_CALLBACK(on_field_changed), nullptr);
    gtk_widget_show_all(row);
    return row;
}

}  // namespace

GtkWidget *gui_filesel_window(const char *title, const char *file_name, UserCallback callback,
                              void *data) {
    GtkWidget *dialog = gtk_dialog_new_with_buttons(
        title, nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, _("_Cancel"), GTK_RESPONSE_CANCEL,
        _("_OK"), GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    gtk_window_set_default_size(GTK_WINDOW(dialog), 720, 480);
    auto *fd = new FolderDialog;
    fd->dialog = dialog;
    g_object_set_data_full(G_OBJECT(dialog), "folder_dialog", fd, free_folder_dialog);

    GtkWidget *content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    gtk_box_set_spacing(GTK_BOX(content), 6);
    gtk_container_set_border_width(GTK_CONTAINER(content), 5);
    gtk_box_pack_start(GTK_BOX(content), name_row(fd), FALSE, FALSE, 0);
    fd->message_bar = message_bar(fd);
    gtk_box_pack_start(GTK_BOX(content), fd->message_bar, FALSE, FALSE, 0);
    fd->chooser = gtk_file_chooser_widget_new(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
    GtkFileChooser *chooser = GTK_FILE_CHOOSER(fd->chooser);
    gtk_file_chooser_set_create_folders(chooser, FALSE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_box_pack_start(GTK_BOX(content), fd->chooser, TRUE, TRUE, 0);
    gtk_widget_show(fd->chooser);

    // A name ending in "/" opens the browser inside that directory; any
    // other name is selected in its parent.
    size_t len = file_name ? std::strlen(file_name) : 0;
    if (len > 1 && file_name[len - 1] == '/')
        gtk_file_chooser_set_current_folder(chooser, file_name);
    else if (len > 0)
        gtk_file_chooser_set_filename(chooser, file_name);
    show_browser_choice(fd);
    g_signal_connect(chooser, "selection-changed", G_CALLBACK(on_browser_moved), nullptr);
    g_signal_connect(chooser, "current-folder-changed", G_CALLBACK(on_browser_moved), nullptr);
    g_signal_connect(dialog, "key-press-event", G_CALLBACK(on_key), nullptr);
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), nullptr);

    gui_place_dialog(dialog);
    gui_set_user_callback(dialog, callback, data);
    gui_modal_if_grabbed(dialog);
    gtk_widget_show(dialog);
    gtk_widget_grab_focus(fd->field);
    return dialog;
}

GtkWidget *gui_filesel_chooser(GtkWidget *dialog) {
    auto *fd =
        static_cast<FolderDialog *>(g_object_get_data(G_OBJECT(dialog), "folder_dialog"));
    return fd ? fd->chooser : nullptr;
}

GtkWidget *gui_filesel_field(GtkWidget *dialog) {
    auto *fd =
        static_cast<FolderDialog *>(g_object_get_data(G_OBJECT(dialog), "folder_dialog"));
    return fd ? fd->field : nullptr;
}

void gui_filesel_say(GtkWidget *dialog, const char *message) {
    auto *fd =
        static_cast<FolderDialog *>(g_object_get_data(G_OBJECT(dialog), "folder_dialog"));
    if (fd) say(fd, message);
}
