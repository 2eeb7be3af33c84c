// Find: a small window where a name or a wildcard pattern lists the
// matching nodes of the tree; Return flies to the next match, unfolding
// the directories on the way, and the panes follow the camera there.
//
//   find_open();                       // Ctrl+F
//   FindPattern p("*.TXT", false);     // p.matches("notes.txt") is true
#pragma once

#include <gtk/gtk.h>

#include <string>

// A plain word matches anywhere in a name; a text with *, ? or [ is a
// wildcard pattern (fnmatch) for the whole name. Both ignore case unless
// `match_case`.
class FindPattern {
public:
    FindPattern(const char *text, bool match_case);
    bool empty() const { return pattern_.empty(); }
    // `name` is in bytes, as the file system gave it.
    bool matches(const char *name) const;

private:
    std::string pattern_;
    bool wildcard_;
    bool match_case_;
    mutable std::string folded_;
};

void find_open();
// The tree is about to go: its matches are dropped at once.
void find_forget_tree();

// For tests: the window (null when closed), its widgets, the count line,
// whether a search is still walking the tree, and whether the list holds
// all matches of that text and case.
GtkWidget *find_window();
GtkWidget *find_entry();
GtkWidget *find_case_toggle();
GtkWidget *find_list();
const char *find_count_text();
bool find_searching();
bool find_results_for(const char *text, bool match_case);
