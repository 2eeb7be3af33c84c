// Where `brelm -o` writes: whatever the output name is (a pipe, a device, a
// symbolic link, a file of several names, a private file, a name of the
// longest length, a file in a directory that takes no new file), the bytes
// go where a user means them to and nothing else of the name changes. All
// in a private directory.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/scanfile.h"
#include "core/scanner.h"
#include "core/util.h"
#include "tests/scan_fixtures.h"
#include "tests/support.h"

// Last: Xlib's macros (None, Bool, Status) would break the test framework.
// clang-format off
#include <X11/Xlib.h>
// clang-format on

namespace {

constexpr uid_t kNobody = 65534;

class ScanFileOutput : public ScanTreeTest {
protected:
    void SetUp() override {
        ScanTreeTest::SetUp();
        // The unprivileged runs below must reach the tree.
        ::chmod(t.root().c_str(), 0755);
        t.file("src/a/x", 10);
        t.file("src/b", 20);
        t.dir("out");
        ::chmod(t.path("out").c_str(), 0777);
        scan_tree(t.path("src").c_str());
        scanned = describe(tree_top, Details::scan_file);
    }

    // `brelm -o FILE src`, as the user `as` (root: as the test runs).
    ProcessResult export_to(const std::string &file, uid_t as = 0) {
        std::vector<std::string> args;
        if (as != 0 && geteuid() == 0)
            args = {"/usr/bin/setpriv", "--reuid=" + std::to_string(as),
                    "--regid=" + std::to_string(as), "--clear-groups"};
        for (const std::string &a :
             {std::string(BRELM_BINARY), std::string("-o"), file, t.path("src")})
            args.push_back(a);
        return test_run(args, {"DISPLAY=", "LC_ALL=C"});
    }

    // The scan file `text` is, read back as a tree: the scan of src.
    std::string tree_in(const std::string &file) {
        ScanFileTree tree;
        std::string error;
        if (!scanfile_read(file.c_str(), &tree, &error)) return error;
        scanfile_build(tree);
        return describe(tree_top, Details::scan_file);
    }

    std::vector<std::string> names_in(const std::string &rel) {
        std::vector<std::string> names;
        if (DIR *d = opendir(t.path(rel).c_str())) {
            while (dirent *e = readdir(d))
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                    names.push_back(e->d_name);
            closedir(d);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    ScanObserverScope headless_;
    TempTree t;
    std::string scanned;
};

struct stat status_of(const std::string &path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

TEST_F(ScanFileOutput, APipeIsWrittenToItsReader) {
    std::string fifo = t.path("out/fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // The reader is there before the writer comes; the file fits in the
    // pipe's buffer, so it is read once the writer has gone (and a writer
    // that never comes leaves nothing to wait for).
    int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    ProcessResult r = export_to(fifo);
    std::string received;
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
        received.append(buf, static_cast<size_t>(n));
    close(fd);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(S_ISFIFO(status_of(fifo).st_mode));
    std::string copy = t.path("received.json");
    test_write_file(copy, received);
    EXPECT_EQ(tree_in(copy), scanned);
    EXPECT_EQ(names_in("out"), std::vector<std::string>{"fifo"});
}

// A device (a null device of the test's own, never the real /dev's): it stays
// the device, and what is written goes into it.
TEST_F(ScanFileOutput, ADeviceStaysTheDevice) {
    std::string dev = t.path("out/null");
    if (mknod(dev.c_str(), S_IFCHR, makedev(1, 3)) != 0) {
        // Only root makes devices (as the suite runs in CI).
        ASSERT_NE(geteuid(), 0u);
        return;
    }
    ::chmod(dev.c_str(), 0666);
    ProcessResult r = export_to(dev);
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat st = status_of(dev);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(st.st_rdev, makedev(1, 3));
    EXPECT_EQ(st.st_mode & 07777, 0666u);
    EXPECT_EQ(names_in("out"), std::vector<std::string>{"null"});
}

// A link to the process's own standard output (as /dev/stdout is): the
// file goes there, and the link stays.
TEST_F(ScanFileOutput, ALinkToStandardOutputWritesThere) {
    std::string link = t.path("out/stdout");
    ASSERT_EQ(symlink("/proc/self/fd/1", link.c_str()), 0);
    ProcessResult r = export_to(link);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(S_ISLNK(status_of(link).st_mode));
    std::string copy = t.path("received.json");
    test_write_file(copy, r.out);
    EXPECT_EQ(tree_in(copy), scanned);
}

// A link is followed: its target gets the file, atomically, keeping its
// mode; a link to nothing yet makes its target.
TEST_F(ScanFileOutput, LinksAreFollowed) {
    std::string target = t.path("out/target.json"), link = t.path("out/link.json");
    test_write_file(target, "old");
    ::chmod(target.c_str(), 0640);
    ASSERT_EQ(symlink("target.json", link.c_str()), 0);
    ProcessResult r = export_to(link);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(S_ISLNK(status_of(link).st_mode));
    EXPECT_EQ(status_of(target).st_mode & 07777, 0640u);
    EXPECT_EQ(tree_in(target), scanned);

    std::string dangling = t.path("out/dangling.json");
    ASSERT_EQ(symlink("made.json", dangling.c_str()), 0);
    r = export_to(dangling);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(S_ISLNK(status_of(dangling).st_mode));
    EXPECT_EQ(tree_in(t.path("out/made.json")), scanned);
    EXPECT_EQ(names_in("out"), (std::vector<std::string>{"dangling.json", "link.json",
                                                         "made.json", "target.json"}));
}

// A file of two names keeps both; the file is written in place.
TEST_F(ScanFileOutput, AHardLinkedFileKeepsItsNames) {
    std::string first = t.path("out/first.json"), second = t.path("out/second.json");
    test_write_file(first, "old");
    ASSERT_EQ(link(first.c_str(), second.c_str()), 0);
    ino_t ino = status_of(first).st_ino;
    ProcessResult r = export_to(first);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(status_of(first).st_ino, ino);
    EXPECT_EQ(status_of(second).st_ino, ino);
    EXPECT_EQ(status_of(second).st_nlink, 2u);
    EXPECT_EQ(tree_in(second), scanned);
}

// A private file stays private (a list of file names is no one else's
// business), and its owner stays where the writer may keep it.
TEST_F(ScanFileOutput, AFileKeepsItsModeAndOwner) {
    std::string file = t.path("out/private.json");
    test_write_file(file, "old");
    ::chmod(file.c_str(), 0600);
    bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(file.c_str(), kNobody, kNobody), 0);
    }
    ProcessResult r = export_to(file);
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat st = status_of(file);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, root ? kNobody : geteuid());
    EXPECT_EQ(tree_in(file), scanned);
    EXPECT_EQ(names_in("out"), std::vector<std::string>{"private.json"});
}

// The longest name allowed, new and replaced: the temporary name beside
// it must not be longer.
TEST_F(ScanFileOutput, ANameOfTheLongestLength) {
    std::string name = std::string(250, 'n') + ".json";
    ASSERT_EQ(name.size(), 255u);
    std::string file = t.path("out/" + name);
    for (int round = 0; round < 2; round++) {
        ProcessResult r = export_to(file);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(tree_in(file), scanned);
        EXPECT_EQ(names_in("out"), std::vector<std::string>{name});
    }
}

// A directory the writer may not add to, holding a file it may write: the
// file is written in place (run as an unprivileged user, since root may add
// to any directory).
TEST_F(ScanFileOutput, AFileInADirectoryThatTakesNoNewFile) {
    std::string file = t.path("out/shared.json");
    test_write_file(file, "old");
    ::chmod(file.c_str(), 0666);
    ::chmod(t.path("out").c_str(), 0555);
    ProcessResult r = export_to(file, kNobody);
    ::chmod(t.path("out").c_str(), 0777);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(tree_in(file), scanned);
    EXPECT_EQ(names_in("out"), std::vector<std::string>{"shared.json"});
    // A new file there cannot be made, and says so.
    ::chmod(t.path("out").c_str(), 0555);
    r = export_to(t.path("out/new.json"), kNobody);
    ::chmod(t.path("out").c_str(), 0777);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "brelm: cannot write " + t.path("out/new.json") + ": Permission denied\n");
    EXPECT_EQ(names_in("out"), std::vector<std::string>{"shared.json"});
}

// Everything the program asks of the file system that is not reading it, as
// strace sees it: each call that makes, changes or removes a name, or opens
// one for writing, that succeeded, with the names it gives.
std::vector<std::string> changes_in(const std::string &log) {
    static const std::set<std::string> changing = {
        "creat",     "mkdir",     "mkdirat",   "rmdir",     "unlink",      "unlinkat",
        "rename",    "renameat",  "renameat2", "link",      "linkat",      "symlink",
        "symlinkat", "chmod",     "fchmodat",  "fchmodat2", "chown",       "lchown",
        "fchownat",  "truncate",  "mknod",     "mknodat",   "utime",       "utimes",
        "utimensat", "futimesat", "setxattr",  "lsetxattr", "removexattr", "lremovexattr",
        "mount",     "umount2"};
    std::vector<std::string> changes;
    std::stringstream in(log);
    for (std::string line; std::getline(in, line);) {
        size_t start = line.find(' '), paren = line.find('(');
        if (start == std::string::npos || paren == std::string::npos || paren < start) continue;
        std::string call = line.substr(line.find_first_not_of(' ', start), std::string::npos);
        call = call.substr(0, call.find('('));
        bool opens = call == "open" || call == "openat" || call == "openat2";
        bool writes = opens && (line.find("O_WRONLY") != std::string::npos ||
                                line.find("O_RDWR") != std::string::npos ||
                                line.find("O_CREAT") != std::string::npos ||
                                line.find("O_TRUNC") != std::string::npos);
        if ((!writes && !changing.count(call)) || line.find(" = -1 ") != std::string::npos)
            continue;
        std::string names;
        for (size_t q = line.find('"'); q != std::string::npos; q = line.find('"', q + 1)) {
            size_t end = line.find('"', q + 1);
            if (end == std::string::npos) break;
            names += " " + line.substr(q + 1, end - q - 1);
            q = end;
        }
        changes.push_back(call + names);
    }
    return changes;
}

// An export, a conversion and the report of a comparison write the output
// (under its temporary name first) and nothing else: no other name anywhere
// is made, changed or opened for writing, the home directory stays empty and
// the tree as it was.
TEST_F(ScanFileOutput, NothingButTheOutputIsWritten) {
    t.dir("home");
    std::string out = t.path("out/scan.json"), log = t.path("strace.log");
    std::string converted = t.path("out/again.json");
    struct Case {
        std::vector<std::string> args;
        std::string output;
    } cases[] = {
        {{BRELM_BINARY, "-o", out, t.path("src")}, out},
        {{BRELM_BINARY, "-f", out, "-o", converted}, converted},
        {{BRELM_BINARY, "-o", "-", t.path("src")}, ""},
        {{BRELM_BINARY, "--compare", out, "-o", "-", t.path("src")}, ""},
        {{BRELM_BINARY, "--compare", out, "-f", converted, "-o", "-"}, ""},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"/usr/bin/strace", "-f", "-qq", "-e",
                                         "trace=%file",     "-o", log};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ProcessResult r = test_run(args, {"DISPLAY=", "LC_ALL=C", "HOME=" + t.path("home")});
        ASSERT_EQ(r.status, 0) << c.args[1] << r.err;
        std::string temp = t.path("out/.brelm-");
        std::vector<std::string> changes = changes_in(test_read_file(log));
        EXPECT_EQ(changes.empty(), c.output.empty()) << "what strace saw written";
        for (const std::string &change : changes) {
            std::stringstream names(change.substr(change.find(' ') + 1));
            for (std::string name; names >> name;)
                EXPECT_TRUE(!c.output.empty() &&
                            (name == c.output ||
                             (name.rfind(temp, 0) == 0 && name.size() == temp.size() + 6)))
                    << change;
        }
        EXPECT_EQ(names_in("home"), std::vector<std::string>{});
    }
    EXPECT_EQ(names_in("out"), (std::vector<std::string>{"again.json", "scan.json"}));
    scan_tree(t.path("src").c_str());
    EXPECT_EQ(describe(tree_top, Details::scan_file), scanned);
}

}  // namespace

namespace {

// The shown top-level window whose title starts with "brelm", whoever owns
// it (here a tracer stands between the test and the program); 0 when none
// shows in time.
Window window_named_brelm(Display *dpy, double timeout) {
    for (double end = now_seconds() + timeout; now_seconds() < end; g_usleep(100000)) {
        Window root_ret, parent_ret, *kids = nullptr, found = 0;
        unsigned int n = 0;
        XQueryTree(dpy, DefaultRootWindow(dpy), &root_ret, &parent_ret, &kids, &n);
        for (unsigned int i = 0; i < n && !found; i++) {
            XWindowAttributes attr;
            char *name = nullptr;
            if (XGetWindowAttributes(dpy, kids[i], &attr) && attr.map_state == IsViewable &&
                XFetchName(dpy, kids[i], &name) && name && std::strncmp(name, "brelm", 5) == 0)
                found = kids[i];
            if (name) XFree(name);
        }
        if (kids) XFree(kids);
        if (found) return found;
    }
    return 0;
}

// The window, drawing a scan file until it is closed, writes nothing but
// brelm's own cache (where the OpenGL driver's compiled shaders go too):
// not the driver's cache in the user's home, nor anything else.
TEST_F(ScanFileOutput, TheWindowWritesNothingButItsOwnCache) {
    t.dir("home");
    std::string scan = t.path("out/scan.json"), log = t.path("strace.log");
    std::string home = t.path("home");
    ASSERT_EQ(test_run({BRELM_BINARY, "-o", scan, t.path("src")}, {"DISPLAY="}).status, 0);
    {
        TestChild program({"/usr/bin/strace", "-f", "-qq", "-e", "trace=%file", "-o", log,
                           BRELM_BINARY, "-f", scan},
                          {"HOME=" + home});
        Display *dpy = XOpenDisplay(nullptr);
        ASSERT_NE(dpy, nullptr);
        Window win = window_named_brelm(dpy, 60.0);
        ASSERT_NE(win, 0u) << program.err();
        EXPECT_TRUE(test_x_ping(dpy, win, 30.0));
        int status = -1;
        test_x_press_until(win, "--clearmodifiers ctrl+q", [&] {
            status = program.wait_exit(5.0);
            return status >= 0;
        });
        EXPECT_EQ(status, 0) << program.err();
        XCloseDisplay(dpy);
    }
    std::string own = home + "/.cache/brelm";
    std::vector<std::string> changes = changes_in(test_read_file(log));
    EXPECT_FALSE(changes.empty()) << "the driver compiled no shader: nothing was checked";
    for (const std::string &change : changes) {
        std::stringstream names(change.substr(change.find(' ') + 1));
        for (std::string name; names >> name;)
            EXPECT_TRUE(name == home + "/.cache" || name == own ||
                        name.rfind(own + "/", 0) == 0)
                << change;
    }
}

}  // namespace
