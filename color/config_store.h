// The configuration store: sections of keys in a file such as
// "~/.brelmrc", kept as a GLib key file whose groups are section paths
// ("color/timestamp"). A run of like-named entries is either a run of
// numbered sections ("color/wpattern/group 1", "... 2") or one key holding
// a list ("wp=*.gz;*.tgz").
//
//   CfgStore *store = cfg_open("~/.brelmrc");   // "~/" is the home directory
//   cfg_enter(store, "color");
//   int mode = cfg_read_enum(store, "mode", names, 0);
//   cfg_list_begin(store);
//   while (cfg_list_next(store, "group")) {
//       cfg_enter(store, "group");  // the current entry of the run
//       ...
//       cfg_enter(store, "..");
//   }
//   cfg_list_end(store);
//   cfg_close(store);
//
// Reading never fails: a missing file, key or section, and a value that
// cannot be used, give the caller's default. A file that cannot be read or
// parsed (its readable lines are still used), one that is not a regular
// file or is larger than a settings file can be (not read at all), and
// unusable values are reported, each once per run, to the observer (the
// window), or on standard error when none is set.
#pragma once

#include <glib.h>

struct CfgStore;

// The settings the program keeps between runs.
inline constexpr char kSettingsFile[] = "~/.brelmrc";

// Whoever shows the settings' problems to the user. `problem` gets one
// translated sentence, without the program's name.
struct CfgObserver {
    void (*problem)(const char *message, void *data) = nullptr;
    void *data = nullptr;
};
void cfg_observe(const CfgObserver &observer);

CfgStore *cfg_open(const char *file_name);
// The same for rewriting the file: what cannot be read is not reported
// again (cfg_save reports the copy it keeps).
CfgStore *cfg_open_for_update(const char *file_name);
void cfg_close(CfgStore *store);
// Enters a section of the current one; ".." goes back out. Inside a run of
// sections, entering the run's name enters its current entry.
void cfg_enter(CfgStore *store, const char *section);
void cfg_list_begin(CfgStore *store);
void cfg_list_end(CfgStore *store);
// True while another entry of that name follows in the run.
bool cfg_list_next(CfgStore *store, const char *entry_name);
// A new string the caller frees with mem_free (the default, or "" for none).
char *cfg_read_string(CfgStore *store, const char *key, const char *default_text);
int cfg_read_int(CfgStore *store, const char *key, int default_value);
int cfg_read_enum(CfgStore *store, const char *key, const char *const *names,
                  int default_index);
// Reports that the value read under `key` cannot be used (the caller takes
// its default instead).
void cfg_reject(CfgStore *store, const char *key);

// Writing: the changes stay in memory until cfg_save.
// Removes the current section with everything below it.
void cfg_clear(CfgStore *store);
void cfg_write_string(CfgStore *store, const char *key, const char *value);
void cfg_write_int(CfgStore *store, const char *key, int value);
void cfg_write_enum(CfgStore *store, const char *key, const char *const *names, int index);
// Writes a run of entries held by one key.
void cfg_write_list(CfgStore *store, const char *key, GList *texts);
// Enters a new section at the end of the run of that name; leave with "..".
void cfg_list_add(CfgStore *store, const char *entry_name);
// Replaces the file by a temporary one renamed over it. A file that was
// not read cleanly is first kept beside it as "<name>.bak" (one too large
// to read is renamed so); if that copy cannot be made, nothing is written.
// Nothing is written over what is not a regular file. False (reported) on
// failure.
bool cfg_save(CfgStore *store);
