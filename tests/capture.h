// What a test reads back from files and standard error, without the GTK
// support library, so tests of any layer can use it.
#pragma once

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

// The contents of `path`; "<none>" when there is no such file, so a test
// can tell a missing file from an empty one.
inline std::string test_file_text(const std::string &path) {
    char *data = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path.c_str(), &data, &length, nullptr)) return "<none>";
    std::string text(data, length);
    g_free(data);
    return text;
}

// What `call` writes on standard error.
inline std::string test_stderr_of(const std::function<void()> &call) {
    char *path = nullptr;
    int fd = g_file_open_tmp("brelm-stderr-XXXXXX", &path, nullptr);
    if (fd < 0) return "<no temporary file>";
    fflush(stderr);
    int saved = dup(2);
    dup2(fd, 2);
    close(fd);
    call();
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string text = test_file_text(path);
    unlink(path);
    g_free(path);
    return text;
}
