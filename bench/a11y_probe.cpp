// Asks a program over the accessibility bus, as a screen reader does,
// and says how long its slowest answer took.
//   a11y_probe PID SECONDS
// Prints "ready" once it has found the program on the bus, then asks its
// application object for its child count every 10 ms for SECONDS and
// prints "answers N slowest S" (S in seconds). The program's main loop
// answers: a stalled loop shows as a slow answer. Plain D-Bus calls, no
// AT-SPI client library: that one dispatches events inside its own calls.
#include <gio/gio.h>
#include <sys/prctl.h>
#include <sys/types.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr const char *kRoot = "/org/a11y/atspi/accessible/root";

double now() {
    return static_cast<double>(g_get_monotonic_time()) / 1e6;
}

GVariant *call(GDBusConnection *bus, const char *name, const char *path, const char *iface,
               const char *method, GVariant *args, const char *reply) {
    // A stalled program must show as a slow answer, not as an error.
    return g_dbus_connection_call_sync(bus, name, path, iface, method, args,
                                       G_VARIANT_TYPE(reply), G_DBUS_CALL_FLAGS_NONE, 600000,
                                       nullptr, nullptr);
}

GDBusConnection *accessibility_bus() {
    GDBusConnection *session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!session) return nullptr;
    GVariant *address = call(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                             "GetAddress", nullptr, "(s)");
    g_object_unref(session);
    if (!address) return nullptr;
    const char *text = nullptr;
    g_variant_get(address, "(&s)", &text);
    GDBusConnection *bus = g_dbus_connection_new_for_address_sync(
        text,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_variant_unref(address);
    return bus;
}

// The bus name of the application the registry lists for `pid`, or "".
std::string find_app(GDBusConnection *bus, pid_t pid) {
    GVariant *apps = call(bus, "org.a11y.atspi.Registry", kRoot, "org.a11y.atspi.Accessible",
                          "GetChildren", nullptr, "(a(so))");
    if (!apps) return "";
    std::string found;
    GVariantIter *iter = nullptr;
    g_variant_get(apps, "(a(so))", &iter);
    const char *name, *path;
    while (found.empty() && g_variant_iter_next(iter, "(&s&o)", &name, &path)) {
        GVariant *owner =
            call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                 "GetConnectionUnixProcessID", g_variant_new("(s)", name), "(u)");
        if (!owner) continue;
        guint32 owner_pid = 0;
        g_variant_get(owner, "(u)", &owner_pid);
        if (static_cast<pid_t>(owner_pid) == pid) found = name;
        g_variant_unref(owner);
    }
    g_variant_iter_free(iter);
    g_variant_unref(apps);
    return found;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: a11y_probe PID SECONDS\n");
        return 2;
    }
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    pid_t pid = static_cast<pid_t>(std::atoi(argv[1]));
    double seconds = std::atof(argv[2]);
    GDBusConnection *bus = accessibility_bus();
    if (!bus) {
        std::fprintf(stderr, "a11y_probe: no accessibility bus\n");
        return 1;
    }
    std::string app;
    for (double end = now() + 60.0; app.empty() && now() < end; g_usleep(50000))
        app = find_app(bus, pid);
    if (app.empty()) {
        std::fprintf(stderr, "a11y_probe: program %d is not on the bus\n", pid);
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    int answers = 0;
    double slowest = 0.0;
    for (double end = now() + seconds; now() < end; g_usleep(10000)) {
        double t0 = now();
        GVariant *count =
            call(bus, app.c_str(), kRoot, "org.freedesktop.DBus.Properties", "Get",
                 g_variant_new("(ss)", "org.a11y.atspi.Accessible", "ChildCount"), "(v)");
        if (!count) continue;
        g_variant_unref(count);
        answers++;
        if (now() - t0 > slowest) slowest = now() - t0;
    }
    std::printf("answers %d slowest %.3f\n", answers, slowest);
    g_object_unref(bus);
    return 0;
}
