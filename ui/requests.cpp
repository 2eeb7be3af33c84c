/*
 * Keeps the one table of requests that callers reach through ui_requests(); a null member never
 * replaces an entry, so each can be called without a test.
 */
#include "ui/requests.h"

namespace {

UiRequests requests = {
    [](const char *) {},
    [](const std::function<GNode *()> &) { return false; },
    [](const ScanFileTree &, const char *) {},
    [](VizMode) {},
};

}  // namespace

void ui_set_requests(const UiRequests &given) {
    if (given.load_root) requests.load_root = given.load_root;
    if (given.reload_root) requests.reload_root = given.reload_root;
    if (given.load_scan_file) requests.load_scan_file = given.load_scan_file;
    if (given.switch_mode) requests.switch_mode = given.switch_mode;
}

const UiRequests &ui_requests() {
    return requests;
}
