// Small functions every module uses: the fatal exit, allocation that never
// fails visibly, text helpers, count and size formatting, node naming,
// path normalisation, the node information texts, colour text, time, the
// current directory, process creation and two list helpers.
//
// Functions that return text in storage of their own (format_count,
// format_size, node_path, path_merge, node_info_format, current_dir,
// rgb_to_hex) return text valid only until their next call.
#pragma once

#include <glib.h>
#include <libintl.h>

#include <cstddef>
#include <cstdint>
#include <source_location>

#include "core/node.h"

#define _(text) gettext(text)
#define N_(text) (text)

// Writes "ERROR: <message>" to standard error and exits with status 1.
[[noreturn]] void fatal_error(const char *message);
// A value the program never makes reached `where`: ends the program
// through fatal_error, naming what it was (`what`, such as "visualization
// mode"), its value and the source line, so a report can say what broke.
[[noreturn]] void fatal_impossible(
    const char *what, long long value,
    const std::source_location &where = std::source_location::current());

// Standard allocation; failure ends the program with "Out of memory".
void *mem_alloc(size_t size);
void *mem_realloc(void *block, size_t size);
char *str_dup(const char *text);
void mem_free(void *block);
// Caps the allocator's per-thread arenas at a few, shared by all threads
// started afterwards. Call first thing, before any thread starts.
void mem_limit_arenas();

// Strips leading and trailing blanks and tabs from a heap text; returns the
// (possibly moved) block.
char *str_strip(char *text);
// Appends `tail` to the heap `text`; returns the (possibly moved) block.
char *str_append(char *text, const char *tail);

// 1234567 -> "1,234,567".
const char *format_count(int64_t value);
// A size as the desktop shows it (GLib's g_format_size, in the user's
// language): 1536 -> "1.5 kB" in decimal units (1 kB = 1000 bytes), or
// "1.5 KiB" in binary ones (1 KiB = 1024 bytes); below one unit the plain
// count, "999 bytes".
const char *format_size(int64_t value);
// Decimal units unless binary ones are asked for. Shown sizes are the
// callers' to redraw.
void format_size_set_binary(bool binary);
bool format_size_binary();
// The size of the first unit above bytes: 1000, or 1024 in binary units.
int64_t format_size_unit();

// Absolute name of a node of the current tree.
const char *node_path(GNode *node);
// The node of the current tree with that absolute name, or null. `path`
// may be node_path's own result.
GNode *node_by_path(const char *path);
// Normalised absolute name of `path` relative to the absolute `dir`:
// repeated "/" and "." components go, ".." removes the component before it
// (never climbing above "/"); a trailing "/" stays. What would normalise to
// nothing ("/..", "/.") gives "/". Either argument may be the previous
// result.
const char *path_merge(const char *dir, const char *path);

struct NodeInfoText {
    char *name;
    char *location;
    char *size_text;
    char *size_short;
    char *alloc_text;
    char *alloc_short;
    char *owner_name;
    char *group_name;
    char *access_text;
    char *modify_text;
    char *change_text;
    char *subtree_text;
    char *subtree_short;
    const char *link_target;
    const char *link_abs_target;
};
// Fills and returns the shared record for `node`.
const NodeInfoText *node_info_format(GNode *node);

// "#FF8000" -> (1.0, 0.502, 0.0); never rejects a text.
RGBcolor hex_to_rgb(const char *text);
// (1.0, 0.5, 0.0) -> "#FF8000".
const char *rgb_to_hex(const RGBcolor *color);

// Wall-clock seconds, microsecond resolution.
double now_seconds();
// Absolute name of the process's current directory. When the platform
// cannot name it (it was removed, or a directory above it cannot be read),
// the kernel's description of it ("/tmp/x (deleted)" for a removed one), or
// "." when there is none; never the name of another directory.
const char *current_dir();
// fork(): true in the child, false in the parent; failure is fatal.
bool spawn_child();

// Sets the data of the first element holding `old_data` to `new_data`;
// returns that element or null.
GList *list_replace(GList *list, const void *old_data, void *new_data);
// Inserts `data` before the first element holding `sibling_data` (appends
// when `sibling_data` is null); returns the new list head.
GList *list_insert_before(GList *list, const void *sibling_data, void *data);
