// A stand-in for a screen reader on the accessibility bus: it listens to
// every event the programs under test send, as a screen reader does (only
// then does the bridge emit them), reads the name and role of what each
// event is about, and reviews a window's whole contents when the window
// appears or is activated. GTK builds its accessible objects on those
// requests, so the tests run through the code a user with a screen reader
// runs through.
#include <atspi/atspi.h>
#include <sys/prctl.h>

#include <csignal>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

// Bounded: a window of a million rows is reviewed in part.
constexpr int REVIEW_LIMIT = 3000;

void touch(AtspiAccessible *object) {
    g_free(atspi_accessible_get_name(object, nullptr));
    g_free(atspi_accessible_get_role_name(object, nullptr));
    if (AtspiStateSet *states = atspi_accessible_get_state_set(object)) g_object_unref(states);
}

void review(AtspiAccessible *window) {
    std::vector<AtspiAccessible *> stack = {
        static_cast<AtspiAccessible *>(g_object_ref(window))};
    int seen = 0;
    while (!stack.empty()) {
        AtspiAccessible *object = stack.back();
        stack.pop_back();
        if (seen++ < REVIEW_LIMIT) {
            touch(object);
            int n = atspi_accessible_get_child_count(object, nullptr);
            for (int i = n - 1; i >= 0; i--)
                if (AtspiAccessible *child =
                        atspi_accessible_get_child_at_index(object, i, nullptr))
                    stack.push_back(child);
        }
        g_object_unref(object);
    }
}

void on_event(AtspiEvent *event, void *) {
    if (event->source) {
        touch(event->source);
        if (g_str_has_prefix(event->type, "window:create") ||
            g_str_has_prefix(event->type, "window:activate"))
            review(event->source);
    }
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

// Its own complaints (an application that went away while asked) are no
// fault of the programs under test.
void quiet(const gchar *, GLogLevelFlags, const gchar *, gpointer) {}

}  // namespace

int main() {
    g_log_set_default_handler(quiet, nullptr);
    // Gone with the script that started it, however that ends.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (atspi_init() > 1) {
        std::fprintf(stderr, "a11y_listener: no accessibility bus\n");
        return 1;
    }
    AtspiEventListener *listener = atspi_event_listener_new(on_event, nullptr, nullptr);
    for (const char *type : {"object:", "window:", "focus:"})
        if (!atspi_event_listener_register(listener, type, nullptr)) {
            std::fprintf(stderr, "a11y_listener: cannot listen to %s\n", type);
            return 1;
        }
    // The caller starts the program under test once this shows.
    std::printf("listening\n");
    std::fflush(stdout);
    atspi_event_main();
    return 0;
}
