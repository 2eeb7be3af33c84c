// The program as a real process: its command line, its usage text and its
// fatal start-up errors.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/util.h"
#include "tests/support.h"
#include "tests/widget_fixtures.h"
#include "ui/window.h"

namespace {

// Expected messages are compared literally, so a translated message would fail the tests. LC_ALL
// overrides LANG and the single LC_ categories, whatever locale the tests run under.
const std::vector<std::string> untranslated = {"LANG=C", "LC_ALL=C", "LANGUAGE="};

// Compared with standard output byte for byte, so any change to the program's usage text, even in
// spacing, has to be repeated here. The version is a literal 0.9, unlike the --version test, which
// takes BRELM_VERSION.
std::string usage_text() {
    return std::string(
               "\n"
               "brelm - 3D File System Visualizer\n"
               "      Version 0.9\n"
               "      (C) the brelm developers\n"
               "\n"
               "Usage: ") +
           BRELM_BINARY +
           " [rootdir] [options]\n"
           "  rootdir      Root directory for visualization\n"
           "               (defaults to current directory)\n"
           "  --mapv       Start in MapV mode (default)\n"
           "  --treev      Start in TreeV mode\n"
           "  --discv      Start in DiscV mode\n"
           "  --help       Print this help and exit\n"
           "\n"
           "Scan files (the format of ncdu and gdu):\n"
           "  -o, --export FILE  Write a scan of rootdir to FILE (- for standard\n"
           "               output) without a display, and exit\n"
           "  -f, --import FILE  Show the scan in FILE instead of scanning;\n"
           "               with -o, write it to the other FILE and exit\n"
           "\n"
           "Scan options, on for this run (the Scan menu remembers its own):\n"
           "  -x, --one-file-system  Do not enter directories on other file systems\n"
           "  --disk-usage Weigh the bytes allocated on disk, not the apparent size\n"
           "  --links-once Count a file with several names (hard links) once\n"
           "\n"
           "Comparing with an earlier scan:\n"
           "  --compare OLD  Show the tree compared with the scan file OLD\n"
           "               (brelm's, ncdu's or gdu's; plain, .gz or .zst)\n"
           "  --top N      With -o: write the N largest changes (default 20, 0 for\n"
           "               all) as lines \"CHANGE SIZE PATH\" to FILE and exit\n"
           "\n"
           "Memory:\n"
           "  --memory-budget SIZE  Keep the tree within SIZE (such as 4G or 500M;\n"
           "               default half the memory available): past it, each\n"
           "               directory keeps its largest files and folds the rest\n"
           "               into one node, with every total kept\n"
           "\n";
}

// Runs the program until `needle` shows on its standard output or error (or
// it ends, or `timeout` passes), then stops it.
ProcessResult run_until(const std::vector<std::string> &args, const std::string &needle,
                        double timeout = 30.0) {
    // A process stopped this way has no exit status worth testing, so callers check only its
    // output.
    return test_run(args, untranslated, timeout, needle);
}

TEST(CommandLine, HelpPrintsTheUsageAndExitsZero) {
    // The last case puts --help after a root that does not exist: the help has to win over any
    // complaint about the root. The prefix case holds only while no other long option starts with
    // --hel.
    for (const auto &args : std::vector<std::vector<std::string>>{
             {BRELM_BINARY, "--help"},
             {BRELM_BINARY, "--hel"},  // an unambiguous prefix
             {BRELM_BINARY, "/nonexistent", "--treev", "--help"},
         }) {
        ProcessResult r = test_run(args, untranslated);
        EXPECT_EQ(r.status, 0) << args.back();
        EXPECT_EQ(r.out, usage_text()) << args.back();
        EXPECT_EQ(r.err, "") << args.back();
    }
}

TEST(CommandLine, BadOptionsGiveTheDiagnosticAndTheUsage) {
    // Each args list follows the binary's name on the command line. The second case has a valid
    // root and mode first, to show that good arguments do not hide a later bad one.
    struct Case {
        std::vector<std::string> args;
        const char *diagnostic;
    } cases[] = {
        {{"--bogus"}, "unrecognized option '--bogus'"},
        {{"/tmp", "--treev", "--bogus"}, "unrecognized option '--bogus'"},
        {{"--cachedir"}, "option '--cachedir' requires an argument"},
        {{"--help=yes"}, "option '--help' doesn't allow an argument"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {BRELM_BINARY};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ProcessResult r = test_run(args, untranslated);
        // A bad option exits with 0, just as --help does; only the diagnostic on standard error
        // tells the two apart.
        EXPECT_EQ(r.status, 0) << c.diagnostic;
        EXPECT_EQ(r.out, usage_text()) << c.diagnostic;
        // Searched for rather than compared whole, because getopt_long puts the program's name
        // before its message.
        EXPECT_NE(r.err.find(c.diagnostic), std::string::npos) << r.err;
    }
}

TEST(CommandLine, CachedirPrintsItsNoticeAndStartsNormally) {
    TempTree t;
    // The needle is the second line of the notice, so both lines have arrived by the time the
    // output is compared.
    ProcessResult r = run_until({BRELM_BINARY, "--cachedir", "x", t.root()},
                                "(caching not yet implemented)\n");
    EXPECT_EQ(r.out, "cache directory: x\n(caching not yet implemented)\n");
}

TEST(CommandLine, SurplusArgumentsAreReportedAsJunk) {
    TempTree t;
    // The first plain argument is the root, so b and c are left over, in order, even with an
    // option between them.
    ProcessResult r = run_until({BRELM_BINARY, t.root(), "b", "--mapv", "c"}, "\n");
    // Only the first line counts, as more may be written before the process is stopped. With no
    // newline at all, npos + 1 wraps to 0 and the empty string fails the comparison.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), "Junk in command line: b c\n");
    EXPECT_EQ(r.out, "");
}

TEST(CommandLine, NoDisplayIsAFatalError) {
    TempTree t;
    // A runtime directory with no compositor's socket in it.
    TempTree runtime;
    // An unset DISPLAY becomes an empty string, since a std::string must not be built from a null
    // pointer.
    const std::string x_display = g_getenv("DISPLAY") ? g_getenv("DISPLAY") : "";
    const std::string opening =
        "ERROR: brelm needs a display, and there is no Wayland or X11 display: ";
    struct Case {
        std::vector<std::string> env;
        std::string cause;
    } cases[] = {
        {{"DISPLAY=", "WAYLAND_DISPLAY"},
         "none opens with WAYLAND_DISPLAY \"\" and DISPLAY \"\""},
        {{"DISPLAY=:250", "WAYLAND_DISPLAY=brelm-none"},
         "none opens with WAYLAND_DISPLAY \"brelm-none\" and DISPLAY \":250\""},
        // GDK_BACKEND's choice holds even where the other display is there.
        {{"DISPLAY=" + x_display, "WAYLAND_DISPLAY", "GDK_BACKEND=wayland"},
         "none opens with GDK_BACKEND \"wayland\", WAYLAND_DISPLAY \"\" and DISPLAY \"" +
             x_display + "\""},
    };
    for (const Case &c : cases) {
        std::vector<std::string> env = untranslated;
        env.push_back("XDG_RUNTIME_DIR=" + runtime.root());
        // Pushed before the case's own entries, so that the GDK_BACKEND=wayland of the third case
        // comes after it and is the one its expected message names.
        env.push_back("GDK_BACKEND");
        env.insert(env.end(), c.env.begin(), c.env.end());
        ProcessResult r = test_run({BRELM_BINARY, t.root()}, env);
        EXPECT_EQ(r.status, 1) << c.cause;
        // The whole of standard error has to match, so a stray toolkit warning fails the case too.
        EXPECT_EQ(r.err, opening + c.cause + "\n");
    }
}

TEST(CommandLine, VersionPrintsTheVersionAlone) {
    ProcessResult r = test_run({BRELM_BINARY, "--version"}, {"DISPLAY=", "LC_ALL=C"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "brelm " BRELM_VERSION "\n");
    EXPECT_EQ(r.err, "");
}

// An X server of our own without GLX.
class PlainXServer {
public:
    // Tries display numbers 90 to 129 until a server is up. If none starts, display_ stays empty,
    // which the caller has to check.
    PlainXServer() {
        for (int n = 90; n < 130 && display_.empty(); n++) {
            std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
            std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            // A number with a socket or lock file is passed over. Otherwise the wait below would
            // see the existing socket and take another server for ours.
            if (access(socket.c_str(), F_OK) == 0 || access(lock.c_str(), F_OK) == 0) continue;
            std::string name = ":" + std::to_string(n);
            pid_ = fork();
            if (pid_ == 0) {
                int devnull = open("/dev/null", O_RDWR);
                dup2(devnull, 1);
                dup2(devnull, 2);
                execlp("Xvfb", "Xvfb", name.c_str(), "-extension", "GLX", "-nolisten", "tcp",
                       "-screen", "0", "640x480x24", static_cast<char *>(nullptr));
                // Reached only when execlp fails. _exit skips the exit handlers and buffered
                // output that the child copied from the test process.
                _exit(127);
            }
            // Up when its socket shows; gone (another server took the
            // number, or no Xvfb) when it ends first.
            double end = now_seconds() + 20.0;
            while (now_seconds() < end) {
                int status;
                // Looked at before the socket, because a server that lost the number to another
                // one ends while the winner's socket is there. The child is now reaped, so pid_ is
                // reset to keep the destructor from signalling a reused id.
                if (waitpid(pid_, &status, WNOHANG) == pid_) {
                    pid_ = -1;
                    // Status 127 means Xvfb could not be run, so other numbers would fail as well;
                    // any other ending moves on to the next number.
                    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return;
                    break;
                }
                if (access(socket.c_str(), F_OK) == 0) {
                    display_ = name;
                    break;
                }
                g_usleep(20000);
            }
        }
    }
    ~PlainXServer() {
        // The test matters: kill with -1 would signal every process this user may signal.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            // Waiting reaps the child and gives the server time to remove its socket and lock
            // file, which frees the number.
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string &display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

TEST(CommandLine, NoOpenGLIsAFatalError) {
    // Lives to the end of the test, so the display outlasts the program's run.
    PlainXServer server;
    ASSERT_FALSE(server.display().empty()) << "cannot start an Xvfb without GLX";
    TempTree t;
    std::vector<std::string> env = untranslated;
    env.push_back("DISPLAY=" + server.display());
    ProcessResult r = test_run({BRELM_BINARY, t.root()}, env);
    EXPECT_EQ(r.err, "ERROR: brelm requires OpenGL support.\n");
    EXPECT_EQ(r.status, 1);
}

}  // namespace

namespace {

// Root loading and mode switches in this process, in the real window.
class RootLoading : public testing::Test {
protected:
    void SetUp() override { test_gtk_init(); }
};

TEST_F(RootLoading, LoadsRootsAndSwitchesModes) {
    TempTree first, second;
    first.file("a/x", 10);
    second.file("b/y", 20);
    second.file("c", 5);

    test_app_boot(first.root().c_str(), MapV);
    // An assertion that ends the test, since the checks after it mean nothing in an unsettled
    // window.
    ASSERT_TRUE(test_wait_settled());
    EXPECT_EQ(current_mode, MapV);
    EXPECT_EQ(view_node, root_dnode());
    EXPECT_EQ(std::string(node_path(root_dnode())), first.root());
    EXPECT_TRUE(controls_sensitive());

    // During a scan a mode switch only records the mode.
    current_mode = Splash;
    // No scan is running here; setting current_mode to Splash by hand puts switch_mode in the
    // state it meets during one.
    switch_mode(TreeV);
    EXPECT_EQ(current_mode, Splash);
    EXPECT_EQ(requested_mode, TreeV);

    // The next tree comes up in the recorded mode.
    load_root(second.root().c_str());
    // Checked without waiting: mode and view node must already be in place when load_root returns.
    // The checks are partly repeated once the window settles.
    EXPECT_EQ(current_mode, TreeV);
    EXPECT_EQ(view_node, root_dnode());
    EXPECT_EQ(std::string(node_path(view_node)), second.root());
    ASSERT_TRUE(test_wait_settled());
    EXPECT_EQ(current_mode, TreeV);
    EXPECT_TRUE(controls_sensitive());

    switch_mode(MapV);
    // Outside a scan, the switch changes both the current and the requested mode before it
    // returns.
    EXPECT_EQ(current_mode, MapV);
    EXPECT_EQ(requested_mode, MapV);
    ASSERT_TRUE(test_wait_settled());
    // Changing the mode keeps the same tree, with the view still at its root.
    EXPECT_EQ(view_node, root_dnode());
    EXPECT_TRUE(controls_sensitive());
}

}  // namespace
