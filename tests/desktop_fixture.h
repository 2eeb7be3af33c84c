// A desktop of the test's own for programs that open pages through it: the
// XDG directories in a temporary tree, the system's shared data without its
// applications (so no browser of the machine answers), and one handler for
// web pages and file URIs that records what it was asked to open.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support.h"

class TestDesktop {
public:
    TestDesktop() {
        tree_.dir("data/applications");
        tree_.dir("config");
        tree_.dir("config-dirs");
        tree_.dir("system");
        tree_.dir("bin");
        link_system_data();
        std::ofstream(tree_.path("data/applications/brelm-test-open.desktop"))
            << "[Desktop Entry]\nType=Application\nName=Test opener\nNoDisplay=true\n"
            << "Exec=" << handler() << " %u\n"
            << "MimeType=text/html;x-scheme-handler/file;\n";
        std::ofstream(tree_.path("config/mimeapps.list"))
            << "[Default Applications]\ntext/html=brelm-test-open.desktop\n"
            << "x-scheme-handler/file=brelm-test-open.desktop\n";
        env_ = {"XDG_DATA_HOME=" + tree_.path("data"),
                "XDG_CONFIG_HOME=" + tree_.path("config"),
                "XDG_CONFIG_DIRS=" + tree_.path("config-dirs"),
                "XDG_DATA_DIRS=" + tree_.path("system")};
        set_handler(true);
    }

    // "NAME=value" for each variable that makes a program use this desktop.
    const std::vector<std::string> &environment() const { return env_; }
    // Sets them in this process: before GTK or GIO first read them.
    void apply() const {
        for (const std::string &e : env_) {
            size_t eq = e.find('=');
            setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
    }

    // Without its program the handler cannot be started, and the desktop
    // has nothing that opens a page.
    void set_handler(bool present) {
        if (!present) {
            unlink(handler().c_str());
            return;
        }
        std::ofstream(handler()) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> " << opened_file()
                                 << ".part && mv " << opened_file() << ".part " << opened_file()
                                 << "\n";
        ::chmod(handler().c_str(), 0755);
    }

    // What the handler was given, one argument a line; empty before it ran.
    std::string opened() const {
        std::ifstream in(opened_file());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void clear_opened() { unlink(opened_file().c_str()); }

private:
    std::string handler() const { return tree_.path("bin/brelm-test-open"); }
    std::string opened_file() const { return tree_.path("opened"); }

    // Icons, themes, schemas and the MIME database stay; the applications
    // directory does not.
    void link_system_data() {
        const char *dirs = getenv("XDG_DATA_DIRS");
        std::stringstream list(dirs && *dirs ? dirs : "/usr/local/share:/usr/share");
        for (std::string dir; std::getline(list, dir, ':');) {
            DIR *d = opendir(dir.c_str());
            if (!d) continue;
            while (struct dirent *entry = readdir(d)) {
                std::string name = entry->d_name;
                if (name == "." || name == ".." || name == "applications") continue;
                // The first directory that has an entry wins, as in the search.
                ::symlink((dir + "/" + name).c_str(), tree_.path("system/" + name).c_str());
            }
            closedir(d);
        }
    }

    TempTree tree_;
    std::vector<std::string> env_;
};
