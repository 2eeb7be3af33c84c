#include "color/config_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/util.h"

namespace {

// A run of like-named entries being walked in `section`.
struct Run {
    std::string section;
    std::string name;                // empty until the first cfg_list_next
    std::vector<std::string> items;  // section paths, or the texts of a list key
    bool sections = false;
    int index = -1;
};

}  // namespace

struct CfgStore {
    std::string path;
    GKeyFile *file = nullptr;
    // The file was there and was read as it is: it may be replaced freely.
    bool exists = false;
    bool clean = true;
    bool warned = false;
    std::vector<std::string> sections;  // the current one last; empty at the top
    std::vector<Run> runs;
};

namespace {

// A settings file holds a few kilobytes; one far larger is not one (or
// was filled by accident), and reading it would hold the program up.
constexpr off_t kMaxFileBytes = 1000000;

// Files found damaged by a read of this run: a value that could not be
// used is seen only by the reader, and must not be lost unseen by a save.
std::set<std::string> damaged_files;
// Files whose reading was refused for their size: they are kept by
// renaming, never read whole.
std::set<std::string> oversized_files;
// What was said last: the readers of one file at a start see the same
// problem one after the other, and it is said once.
std::string said_last;
CfgObserver observer;

void report(const std::string &message) {
    if (message == said_last) return;
    said_last = message;
    if (observer.problem)
        observer.problem(message.c_str(), observer.data);
    else
        std::fprintf(stderr, "brelm: %s\n", message.c_str());
}

std::string printed(const char *format, const char *a, const char *b) {
    char *text = g_strdup_printf(format, a, b);
    std::string result = text;
    g_free(text);
    return result;
}

std::string expand_home(const char *name) {
    if (name[0] == '~' && name[1] == '/') return std::string(g_get_home_dir()) + (name + 1);
    return name;
}

std::string current(const CfgStore *store) {
    return store->sections.empty() ? std::string() : store->sections.back();
}

std::string below(const std::string &section, const char *name) {
    return section.empty() ? std::string(name) : section + "/" + name;
}

void warn(CfgStore *store, const std::string &what) {
    // Whatever cannot be read is lost at the next save unless kept.
    store->clean = false;
    damaged_files.insert(store->path);
    if (store->warned) return;
    store->warned = true;
    // Translators: %s is the settings file, then what is wrong with it.
    report(printed(_("%s: %s; what cannot be read keeps its default"), store->path.c_str(),
                   what.c_str()));
}

// The lines a key file can hold: groups, keys with values, comments and
// blank lines, all in UTF-8. The others are dropped, so that what can be
// read of a damaged file still is.
std::string readable_lines(const char *data, size_t length) {
    std::string kept;
    bool in_section = false;
    const char *end = data + length;
    for (const char *line = data; line < end;) {
        const char *stop = static_cast<const char *>(memchr(line, '\n', end - line));
        if (!stop) stop = end;
        std::string text(line, stop - line);
        line = stop + 1;
        size_t first = text.find_first_not_of(" \t\r");
        bool ok = g_utf8_validate(text.c_str(), text.size(), nullptr) &&
                  text.find('\0') == std::string::npos;
        if (ok && first != std::string::npos && text[first] != '#') {
            if (text[first] == '[')
                ok = in_section = text.find(']') != std::string::npos;
            else
                ok = in_section && text.find('=') != std::string::npos && text[first] != '=';
        }
        if (ok) kept += text + "\n";
    }
    return kept;
}

// The file's bytes, or false (with the store marked) when it cannot be
// read, is not a regular file (a FIFO would block the reading forever) or
// is too large to be a settings file.
bool read_bounded(CfgStore *store, std::string *data) {
    int fd = open(store->path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return false;
        store->exists = true;
        warn(store, g_strerror(errno));
        return false;
    }
    store->exists = true;
    struct stat st;
    bool ok = fstat(fd, &st) == 0;
    if (ok && !S_ISREG(st.st_mode)) {
        warn(store, _("not a regular file"));
        ok = false;
    } else if (ok && st.st_size > kMaxFileBytes) {
        store->clean = false;
        damaged_files.insert(store->path);
        oversized_files.insert(store->path);
        char *limit = g_format_size(kMaxFileBytes);
        // Translators: the settings file, then a size ("1.0 MB").
        report(printed(_("%s is larger than a settings file can be (%s); it is not read, and "
                         "the settings keep their defaults"),
                       store->path.c_str(), limit));
        g_free(limit);
        ok = false;
    }
    while (ok) {
        char buffer[65536];
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got < 0) warn(store, g_strerror(errno));
            ok = got == 0;
            break;
        }
        data->append(buffer, static_cast<size_t>(got));
        // Grown since it was measured: read no further.
        if (data->size() > static_cast<size_t>(kMaxFileBytes)) {
            warn(store, _("it grows while it is read"));
            ok = false;
        }
    }
    close(fd);
    return ok;
}

void load(CfgStore *store) {
    std::string data;
    if (!read_bounded(store, &data)) {
        if (store->exists) store->clean = false;
        return;
    }
    GError *error = nullptr;
    auto flags = static_cast<GKeyFileFlags>(G_KEY_FILE_KEEP_COMMENTS);
    if (!g_key_file_load_from_data(store->file, data.data(), data.size(), flags, &error)) {
        store->clean = false;
        warn(store, error->message);
        g_clear_error(&error);
        std::string kept = readable_lines(data.data(), data.size());
        if (!g_key_file_load_from_data(store->file, kept.c_str(), kept.size(), flags, &error))
            g_clear_error(&error);
    }
}

// The sections of a run: "<section>/<name>" itself, and "<section>/<name> N"
// for any number N, in the file's order.
std::vector<std::string> run_sections(CfgStore *store, const std::string &base) {
    std::vector<std::string> found;
    gsize n = 0;
    char **groups = g_key_file_get_groups(store->file, &n);
    for (gsize i = 0; i < n; i++) {
        std::string g = groups[i];
        if (g == base) {
            found.push_back(g);
            continue;
        }
        if (g.size() <= base.size() + 1 || g.compare(0, base.size(), base) != 0 ||
            g[base.size()] != ' ')
            continue;
        std::string number = g.substr(base.size() + 1);
        if (number.find_first_not_of("0123456789") == std::string::npos) found.push_back(g);
    }
    g_strfreev(groups);
    return found;
}

Run *current_run(CfgStore *store) {
    if (store->runs.empty()) return nullptr;
    Run &run = store->runs.back();
    return run.section == current(store) ? &run : nullptr;
}

// The value under `key` in the current section, or null.
char *raw_value(CfgStore *store, const char *key) {
    if (Run *run = current_run(store))
        if (!run->sections && run->name == key && run->index >= 0 &&
            run->index < static_cast<int>(run->items.size()))
            return g_strdup(run->items[run->index].c_str());
    std::string section = current(store);
    if (section.empty()) return nullptr;
    GError *error = nullptr;
    char *value = g_key_file_get_string(store->file, section.c_str(), key, &error);
    if (error) {
        bool absent =
            g_error_matches(error, G_KEY_FILE_ERROR, G_KEY_FILE_ERROR_KEY_NOT_FOUND) ||
            g_error_matches(error, G_KEY_FILE_ERROR, G_KEY_FILE_ERROR_GROUP_NOT_FOUND);
        if (!absent) warn(store, section + " / " + key + ": " + error->message);
        g_error_free(error);
        return nullptr;
    }
    return value;
}

// Where the file really is: a settings file kept elsewhere and linked here
// stays a link.
std::string write_target(const std::string &path) {
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        if (char *real = realpath(path.c_str(), nullptr)) {
            std::string target = real;
            free(real);
            return target;
        }
    return path;
}

bool keep_copy(CfgStore *store, const std::string &target) {
    std::string copy = store->path + ".bak";
    GError *error = nullptr;
    bool ok = false;
    // Too large to copy in passing: the file itself becomes the copy.
    if (oversized_files.count(store->path)) {
        ok = rename(target.c_str(), copy.c_str()) == 0;
        if (!ok)
            g_set_error_literal(&error, G_FILE_ERROR, g_file_error_from_errno(errno),
                                g_strerror(errno));
    } else {
        char *data = nullptr;
        gsize length = 0;
        ok = g_file_get_contents(target.c_str(), &data, &length, &error) &&
             g_file_set_contents(copy.c_str(), data, length, &error);
        g_free(data);
    }
    if (!ok) {
        // Translators: %s is the copy of the settings file, then the reason.
        report(printed(_("cannot keep a copy of the settings as %s: %s"), copy.c_str(),
                       error ? error->message : ""));
        g_clear_error(&error);
    } else {
        // Translators: the settings file, then the name of its copy.
        report(printed(_("%s could not be read whole; it is kept as %s"), store->path.c_str(),
                       copy.c_str()));
    }
    return ok;
}

}  // namespace

void cfg_observe(const CfgObserver &given) {
    observer = given;
}

CfgStore *cfg_open(const char *file_name) {
    auto *store = new CfgStore;
    store->path = expand_home(file_name);
    store->file = g_key_file_new();
    load(store);
    return store;
}

CfgStore *cfg_open_for_update(const char *file_name) {
    auto *store = new CfgStore;
    store->path = expand_home(file_name);
    store->file = g_key_file_new();
    // Told when it was read for use; the save says what it keeps.
    store->warned = true;
    load(store);
    if (damaged_files.count(store->path)) store->clean = false;
    return store;
}

void cfg_close(CfgStore *store) {
    if (!store) return;
    g_key_file_free(store->file);
    delete store;
}

void cfg_enter(CfgStore *store, const char *section) {
    if (std::strcmp(section, "..") == 0) {
        if (!store->sections.empty()) store->sections.pop_back();
        return;
    }
    if (Run *run = current_run(store))
        if (run->sections && run->name == section && run->index >= 0 &&
            run->index < static_cast<int>(run->items.size())) {
            store->sections.push_back(run->items[run->index]);
            return;
        }
    store->sections.push_back(below(current(store), section));
}

void cfg_list_begin(CfgStore *store) {
    Run run;
    run.section = current(store);
    store->runs.push_back(run);
}

void cfg_list_end(CfgStore *store) {
    if (!store->runs.empty()) store->runs.pop_back();
}

bool cfg_list_next(CfgStore *store, const char *entry_name) {
    Run *run = current_run(store);
    if (!run) return false;
    if (run->name != entry_name) {
        run->name = entry_name;
        run->index = -1;
        run->items = run_sections(store, below(run->section, entry_name));
        run->sections = !run->items.empty();
        if (!run->sections && !run->section.empty()) {
            gsize n = 0;
            char **texts = g_key_file_get_string_list(store->file, run->section.c_str(),
                                                      entry_name, &n, nullptr);
            for (gsize i = 0; texts && i < n; i++)
                if (g_utf8_validate(texts[i], -1, nullptr)) run->items.push_back(texts[i]);
            g_strfreev(texts);
        }
    }
    run->index++;
    return run->index < static_cast<int>(run->items.size());
}

char *cfg_read_string(CfgStore *store, const char *key, const char *default_text) {
    char *value = raw_value(store, key);
    char *out = str_dup(value ? value : default_text ? default_text : "");
    g_free(value);
    return out;
}

int cfg_read_int(CfgStore *store, const char *key, int default_value) {
    char *value = raw_value(store, key);
    if (!value) return default_value;
    char *end = nullptr;
    errno = 0;
    long long n = g_ascii_strtoll(g_strstrip(value), &end, 10);
    bool ok = *value && end && *end == '\0' && errno == 0 && n >= INT_MIN && n <= INT_MAX;
    g_free(value);
    if (!ok) {
        cfg_reject(store, key);
        return default_value;
    }
    return static_cast<int>(n);
}

int cfg_read_enum(CfgStore *store, const char *key, const char *const *names,
                  int default_index) {
    char *value = raw_value(store, key);
    if (!value) return default_index;
    int found = -1;
    for (int i = 0; names[i]; i++)
        if (std::strcmp(g_strstrip(value), names[i]) == 0) found = i;
    g_free(value);
    if (found < 0) {
        cfg_reject(store, key);
        return default_index;
    }
    return found;
}

void cfg_reject(CfgStore *store, const char *key) {
    // Translators: a section of the settings file, a key in it.
    char *what = g_strdup_printf(_("%s / %s: unusable value"), current(store).c_str(), key);
    warn(store, what);
    g_free(what);
}

void cfg_clear(CfgStore *store) {
    std::string section = current(store);
    if (section.empty()) return;
    gsize n = 0;
    char **groups = g_key_file_get_groups(store->file, &n);
    for (gsize i = 0; i < n; i++) {
        std::string g = groups[i];
        if (g == section || g.compare(0, section.size() + 1, section + "/") == 0)
            g_key_file_remove_group(store->file, groups[i], nullptr);
    }
    g_strfreev(groups);
}

void cfg_write_string(CfgStore *store, const char *key, const char *value) {
    std::string section = current(store);
    if (!section.empty()) g_key_file_set_string(store->file, section.c_str(), key, value);
}

void cfg_write_int(CfgStore *store, const char *key, int value) {
    std::string section = current(store);
    if (!section.empty()) g_key_file_set_integer(store->file, section.c_str(), key, value);
}

void cfg_write_enum(CfgStore *store, const char *key, const char *const *names, int index) {
    cfg_write_string(store, key, names[index]);
}

void cfg_write_list(CfgStore *store, const char *key, GList *texts) {
    std::string section = current(store);
    if (section.empty()) return;
    std::vector<const char *> list;
    for (GList *l = texts; l; l = l->next) list.push_back(static_cast<const char *>(l->data));
    // An empty list is still a key, so the section shows in the file.
    g_key_file_set_string_list(store->file, section.c_str(), key, list.data(), list.size());
}

void cfg_list_add(CfgStore *store, const char *entry_name) {
    std::string base = below(current(store), entry_name);
    size_t count = run_sections(store, base).size();
    // The section comes into being with its first key, so each entry must
    // be written before the next is added.
    store->sections.push_back(base + " " + std::to_string(count + 1));
}

bool cfg_save(CfgStore *store) {
    std::string target = write_target(store->path);
    struct stat st;
    if (lstat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        // Translators: %s is the settings file, then the reason.
        report(printed(_("cannot save the settings in %s: %s"), store->path.c_str(),
                       _("not a regular file")));
        return false;
    }
    if (store->exists && !store->clean && !keep_copy(store, target)) return false;
    gsize length = 0;
    char *data = g_key_file_to_data(store->file, &length, nullptr);
    GError *error = nullptr;
    bool ok = g_file_set_contents(target.c_str(), data, length, &error);
    g_free(data);
    if (!ok) {
        // Translators: %s is the settings file, then the reason.
        report(printed(_("cannot save the settings in %s: %s"), store->path.c_str(),
                       error->message));
        g_error_free(error);
        return false;
    }
    store->exists = true;
    store->clean = true;
    damaged_files.erase(store->path);
    oversized_files.erase(store->path);
    said_last.clear();
    return true;
}
