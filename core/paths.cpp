/*
 * Locates the help page and the translations relative to the running program's directory, falling
 * back to the configured places. Both lookups go through paths_program, which prefers the name
 * given to paths_set_program over the /proc link. Nothing is cached, so a new override affects the
 * next call.
 */
#include "core/paths.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <initializer_list>

namespace {

std::string program_override;

bool exists(const std::string &path) {
    return access(path.c_str(), F_OK) == 0;
}

// "/opt/bin/brelm" gives "/opt/bin" and "/brelm" gives "/"; a name without a slash, or an empty
// one, gives ".".
std::string program_dir() {
    std::string program = paths_program();
    size_t slash = program.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : program.substr(0, slash);
}

// The first candidate that exists, without the "bin/.." of the way there
// (the path is shown to the user and handed to other programs), else the
// configured place.
std::string first_existing(std::initializer_list<std::string> candidates,
                           const std::string &configured) {
    for (const std::string &path : candidates) {
        if (!exists(path)) continue;
        char *real = realpath(path.c_str(), nullptr);
        if (!real) return path;
        std::string resolved = real;
        free(real);
        return resolved;
    }
    // Not checked for existence, so callers can receive a path that is absent.
    return configured;
}

}  // namespace

std::string paths_program() {
    if (!program_override.empty()) return program_override;
    char buffer[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) return "";
    // readlink adds no terminator, so the length must bound the copy.
    return std::string(buffer, static_cast<size_t>(length));
}

// Null or "" drops the override and brings back the /proc lookup.
void paths_set_program(const char *program) {
    program_override = program ? program : "";
}

std::string paths_help_page() {
    std::string dir = program_dir();
    return first_existing(
        {dir + "/" BRELM_HELPDIR_FROM_BINDIR "/brelm.html", dir + "/data/brelm.html"},
        BRELM_HELPDIR "/brelm.html");
}

std::string paths_locale_dir() {
    std::string dir = program_dir();
    return first_existing({dir + "/" BRELM_LOCALEDIR_FROM_BINDIR, dir + "/po"},
                          BRELM_LOCALEDIR);
}
