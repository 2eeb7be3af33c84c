// Small functions every module uses. Results in storage of a function's
// own stay valid until that function is called again.
#include "core/util.h"

#include <errno.h>
#include <grp.h>
#include <malloc.h>
#include <pwd.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// Sizes as the desktop writes them: GLib's own texts and translations.
bool binary_units = false;

char count_buf[256];

struct DigitGrouping {
    const char *separator;  // UTF-8
    const char *sizes;      // as the C library's grouping: sizes from the right
};

// Digits are grouped as the locale groups them; where it does not (the C
// locale), in threes with "," as designed, unless "," is the locale's
// decimal mark, which a narrow no-break space then leaves unambiguous.
DigitGrouping digit_grouping() {
    static std::string seen, separator = ",", sizes = "\3";
    const struct lconv *lc = localeconv();
    std::string raw =
        std::string(lc->thousands_sep) + '\x01' + lc->grouping + '\x01' + lc->decimal_point;
    if (raw != seen) {
        seen = raw;
        sizes = *lc->grouping ? lc->grouping : "\3";
        separator = ",";
        if (*lc->thousands_sep) {
            char *utf8 = g_locale_to_utf8(lc->thousands_sep, -1, nullptr, nullptr, nullptr);
            separator = utf8 ? utf8 : " ";
            g_free(utf8);
        } else if (std::strcmp(lc->decimal_point, ",") == 0) {
            separator = "\u202F";
        }
    }
    return {separator.c_str(), sizes.c_str()};
}
char size_buf[64];
char *path_buf = nullptr;
char *merge_buf = nullptr;
char *cwd_buf = nullptr;
size_t cwd_size = 0;
char hex_buf[8];

NodeInfoText info = {};
// The link-reading buffer behind info.link_target.
std::string link_buf;

void set_text(char **field, const char *text) {
    mem_free(*field);
    *field = str_dup(text);
}

// Everything before the last "/", "/" when that is empty (the standard
// directory-name split for absolute names).
std::string dir_part(const char *path) {
    const char *slash = std::strrchr(path, '/');
    if (!slash) return ".";
    if (slash == path) return "/";
    return std::string(path, slash - path);
}

std::string read_link(const char *path) {
    std::string buf(256, '\0');
    for (;;) {
        ssize_t n = readlink(path, buf.data(), buf.size());
        if (n < 0) return "";
        if (static_cast<size_t>(n) < buf.size()) {
            buf.resize(n);
            return buf;
        }
        buf.resize(buf.size() * 2);
    }
}

// The locale's preferred form of a date and time, in the local time zone
// (in the C locale the form ctime gives, without its newline).
std::string time_text(time_t t) {
    GDateTime *when = g_date_time_new_from_unix_local(static_cast<gint64>(t));
    if (!when) return "";
    char *text = g_date_time_format(when, "%c");
    g_date_time_unref(when);
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 8;
}

unsigned component_byte(float v) {
    // Out-of-range components would print more than two digits and
    // overrun the seven-character result.
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 255;
    return static_cast<unsigned>(v * 255.0 + 0.5);
}

}  // namespace

void fatal_error(const char *message) {
    std::fprintf(stderr, "ERROR: %s\n", message);
    std::fflush(stderr);
    std::exit(1);
}

void fatal_impossible(const char *what, long long value, const std::source_location &where) {
    // The build's path up to the module's directory says nothing more.
    std::string file = where.file_name();
    size_t last = file.rfind('/');
    if (last != std::string::npos && last > 0) {
        size_t dir = file.rfind('/', last - 1);
        if (dir != std::string::npos) file.erase(0, dir + 1);
    }
    // Translators: an internal error; %s is what had an impossible value
    // (in English), %lld that value, then the source file and line.
    char *message = g_strdup_printf(_("internal error: impossible %s %lld in %s:%u"), what,
                                    value, file.c_str(), where.line());
    fatal_error(message);
}

void *mem_alloc(size_t size) {
    // malloc(0) may return null, which is not a failure.
    void *block = std::malloc(size ? size : 1);
    if (!block) fatal_error(_("Out of memory"));
    return block;
}

void *mem_realloc(void *block, size_t size) {
    // realloc(block, 0) would free the block.
    void *moved = std::realloc(block, size ? size : 1);
    if (!moved) fatal_error(_("Out of memory"));
    return moved;
}

char *str_dup(const char *text) {
    size_t len = std::strlen(text) + 1;
    char *copy = static_cast<char *>(mem_alloc(len));
    std::memcpy(copy, text, len);
    return copy;
}

void mem_free(void *block) {
    std::free(block);
}

void mem_limit_arenas() {
    // An arena per thread keeps what each thread once freed for that thread
    // alone: the scan's readers and the toolkit's threads together held
    // megabytes that way. A few shared arenas cost the readers little, as
    // they allocate in blocks.
    mallopt(M_ARENA_MAX, 4);
}

char *str_strip(char *text) {
    size_t start = std::strspn(text, " \t");
    size_t len = std::strlen(text + start);
    std::memmove(text, text + start, len + 1);
    while (len > 0 && (text[len - 1] == ' ' || text[len - 1] == '\t')) len--;
    text[len] = '\0';
    return static_cast<char *>(mem_realloc(text, len + 1));
}

char *str_append(char *text, const char *tail) {
    size_t len = std::strlen(text), tail_len = std::strlen(tail);
    text = static_cast<char *>(mem_realloc(text, len + tail_len + 1));
    std::memcpy(text + len, tail, tail_len + 1);
    return text;
}

const char *format_count(int64_t value) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%" PRId64, value);
    const char *first = digits[0] == '-' ? digits + 1 : digits;
    DigitGrouping grouping = digit_grouping();
    size_t sep_len = std::strlen(grouping.separator);
    char *out = count_buf + sizeof count_buf - 1;
    *out = '\0';
    int in_group = 0;
    const char *size = grouping.sizes;
    for (const char *p = digits + std::strlen(digits); p > first;) {
        if (*size > 0 && *size != CHAR_MAX && in_group == *size) {
            out -= sep_len;
            std::memcpy(out, grouping.separator, sep_len);
            in_group = 0;
            // The last size repeats.
            if (size[1]) size++;
        }
        *--out = *--p;
        in_group++;
    }
    if (first != digits) *--out = '-';
    return out;
}

void format_size_set_binary(bool binary) {
    binary_units = binary;
}

bool format_size_binary() {
    return binary_units;
}

int64_t format_size_unit() {
    return binary_units ? 1024 : 1000;
}

const char *format_size(int64_t value) {
    auto flags = binary_units ? G_FORMAT_SIZE_IEC_UNITS : G_FORMAT_SIZE_DEFAULT;
    char *text = g_format_size_full(static_cast<guint64>(std::max<int64_t>(value, 0)), flags);
    g_strlcpy(size_buf, text, sizeof size_buf);
    g_free(text);
    return size_buf;
}

const char *node_path(GNode *node) {
    size_t total = 0;
    for (GNode *n = node; n; n = n->parent) total += std::strlen(NODE_NAME(n)) + 1;
    mem_free(path_buf);
    path_buf = static_cast<char *>(mem_alloc(total));
    size_t pos = total;
    for (GNode *n = node; n; n = n->parent) {
        const char *name = NODE_NAME(n);
        size_t len = std::strlen(name);
        path_buf[--pos] = '/';
        pos -= len;
        std::memcpy(path_buf + pos, name, len);
    }
    path_buf[total - 1] = '\0';
    // A root of "/" or a root directly below "/" doubles the slashes.
    if (path_buf[0] == '/' && path_buf[1] == '/')
        return path_buf + (path_buf[2] == '/' ? 2 : 1);
    return path_buf;
}

GNode *node_by_path(const char *path) {
    GNode *root = root_dnode();
    if (!root || !path) return nullptr;
    // The caller's text may be node_path's own buffer, which the call below
    // replaces.
    std::string wanted = path;
    std::string root_name = node_path(root);
    if (wanted.compare(0, root_name.size(), root_name) != 0) return nullptr;
    size_t k = root_name.size() == 1 ? 0 : root_name.size();
    std::string rest = wanted.substr(k);
    if (rest.empty() || rest == "/") return root;
    if (rest[0] != '/') return nullptr;

    GNode *match = root;
    size_t pos = 0;
    while (pos < rest.size()) {
        while (pos < rest.size() && rest[pos] == '/') pos++;
        if (pos == rest.size()) break;
        size_t end = rest.find('/', pos);
        if (end == std::string::npos) end = rest.size();
        std::string component = rest.substr(pos, end - pos);
        pos = end;
        GNode *child = match->children;
        while (child && component != NODE_NAME(child)) child = child->next;
        if (!child) return nullptr;
        match = child;
    }
    return match;
}

const char *path_merge(const char *dir, const char *path) {
    // Either text may be this function's previous result.
    std::string in;
    if (!*path)
        in = dir;
    else if (*path == '/')
        in = path;
    else
        in = std::string(dir) + "/" + path;

    std::string out;
    out.reserve(in.size());
    for (size_t i = 0; i <= in.size(); i++) {
        bool at_end = i == in.size();
        char c = at_end ? '/' : in[i];
        if (c != '/') {
            out += c;
            continue;
        }
        // A component ends here.
        size_t slash = out.rfind('/');
        size_t start = slash == std::string::npos ? 0 : slash + 1;
        std::string_view component(out.data() + start, out.size() - start);
        if (component == "." || component == "..") {
            bool up = component == "..";
            out.erase(slash == std::string::npos ? 0 : slash);
            if (up) {
                size_t prev = out.rfind('/');
                out.erase(prev == std::string::npos ? 0 : prev);
            }
        }
        if (!at_end && (out.empty() || out.back() != '/')) out += '/';
    }
    // "/.." and "/." leave nothing; the name they stand for is "/".
    if (out.empty()) out = "/";

    merge_buf = static_cast<char *>(mem_realloc(merge_buf, out.size() + 1));
    std::memcpy(merge_buf, out.c_str(), out.size() + 1);
    return merge_buf;
}

const NodeInfoText *node_info_format(GNode *node) {
    NodeDesc *desc = NODE_DESC(node);
    std::string abs_name = node_path(node);
    std::string location = dir_part(abs_name.c_str());

    set_text(&info.name, *desc->name ? desc->name : _("/. (root)"));
    set_text(&info.location, location == "/" ? _("/. (root)") : location.c_str());
    // Whichever of the two the tree weighs, the texts keep their meaning.
    int64_t size = node_apparent_size(desc), alloc = node_disk_size(desc);
    set_text(&info.size_text, format_count(size));
    set_text(&info.size_short, format_size(size));
    set_text(&info.alloc_text, format_count(alloc));
    set_text(&info.alloc_short, format_size(alloc));

    struct passwd *pw = getpwuid(desc->owner_id);
    set_text(&info.owner_name, pw ? pw->pw_name : _("Unknown"));
    struct group *gr = getgrgid(desc->group_id);
    set_text(&info.group_name, gr ? gr->gr_name : _("Unknown"));

    set_text(&info.access_text, time_text(desc->access_time).c_str());
    set_text(&info.modify_text, time_text(desc->modify_time).c_str());
    set_text(&info.change_text, time_text(desc->change_time).c_str());

    if (desc->kind == NodeKind::directory) {
        int64_t subtree = DIR_NODE_DESC(node)->subtree_size;
        set_text(&info.subtree_text, format_count(subtree));
        set_text(&info.subtree_short, format_size(subtree));
    } else {
        set_text(&info.subtree_text, "");
        set_text(&info.subtree_short, "");
    }

    if (desc->kind == NodeKind::symlink) {
        link_buf = read_link(abs_name.c_str());
        info.link_target = link_buf.c_str();
        info.link_abs_target = path_merge(location.c_str(), info.link_target);
    } else {
        link_buf.clear();
        info.link_target = "";
        info.link_abs_target = "";
    }
    return &info;
}

RGBcolor hex_to_rgb(const char *text) {
    if (*text == '#') text++;
    unsigned value[3] = {0, 0, 0};
    for (int i = 0; i < 6 && text[i]; i++)
        value[i / 2] += hex_digit(text[i]) * (i % 2 ? 1 : 16);
    return RGBcolor{static_cast<float>(value[0] / 255.0), static_cast<float>(value[1] / 255.0),
                    static_cast<float>(value[2] / 255.0)};
}

const char *rgb_to_hex(const RGBcolor *color) {
    std::snprintf(hex_buf, sizeof hex_buf, "#%02X%02X%02X", component_byte(color->r),
                  component_byte(color->g), component_byte(color->b));
    return hex_buf;
}

double now_seconds() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 0.000001;
}

const char *current_dir() {
    if (!cwd_buf) {
        cwd_size = 256;
        cwd_buf = static_cast<char *>(mem_alloc(cwd_size));
    }
    while (!getcwd(cwd_buf, cwd_size)) {
        if (errno != ERANGE) {
            // The directory has no name to give (it was removed, or a
            // directory above it cannot be read). The kernel still describes
            // it ("/tmp/x (deleted)" for a removed one); that, or ".", stands
            // for it, never the name of another directory such as "/".
            char link[PATH_MAX];
            ssize_t n = readlink("/proc/self/cwd", link, sizeof link - 1);
            if (n > 0 && link[0] == '/') {
                link[n] = '\0';
            } else {
                std::strcpy(link, ".");
            }
            cwd_size = std::strlen(link) + 1;
            cwd_buf = static_cast<char *>(mem_realloc(cwd_buf, cwd_size));
            std::strcpy(cwd_buf, link);
            return cwd_buf;
        }
        cwd_size *= 2;
        cwd_buf = static_cast<char *>(mem_realloc(cwd_buf, cwd_size));
    }
    cwd_size = std::strlen(cwd_buf) + 1;
    cwd_buf = static_cast<char *>(mem_realloc(cwd_buf, cwd_size));
    return cwd_buf;
}

bool spawn_child() {
    pid_t pid = fork();
    if (pid < 0) fatal_error("cannot fork( )");
    return pid == 0;
}

GList *list_replace(GList *list, const void *old_data, void *new_data) {
    GList *elem = g_list_find(list, old_data);
    if (elem) elem->data = new_data;
    return elem;
}

GList *list_insert_before(GList *list, const void *sibling_data, void *data) {
    if (!sibling_data) return g_list_append(list, data);
    return g_list_insert_before(list, g_list_find(list, sibling_data), data);
}
