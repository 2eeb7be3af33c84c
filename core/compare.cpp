#include "core/compare.h"

namespace {

CompareObservers observers;

}  // namespace

bool compare_active() {
    return false;
}
Change compare_change(GNode *) {
    return Change::none;
}
int64_t compare_old_size(GNode *) {
    return 0;
}
int64_t compare_delta(GNode *) {
    return 0;
}
bool compare_is_ghost(GNode *) {
    return false;
}
time_t compare_old_date() {
    return 0;
}
time_t compare_new_date() {
    return 0;
}
std::vector<GNode *> compare_ranked(bool, size_t) {
    return {};
}

bool compare_with_file(const char *old_file, GError **error) {
    g_set_error(error, G_FILE_ERROR, G_FILE_ERROR_NOSYS, "%s: comparing is not built yet",
                old_file);
    return false;
}

void compare_clear() {}

void compare_set_observers(const CompareObservers &o) {
    observers = o;
}
