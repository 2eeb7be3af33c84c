// Shared test fixtures that need no display: real directory trees made by
// the test, running programs, and GLib's complaints failing the test.
#pragma once

#include <glib.h>
#include <sys/types.h>

#include <string>
#include <vector>

// A temporary directory tree, removed (permissions restored) at the end.
class TempTree {
public:
    TempTree();
    ~TempTree();
    TempTree(const TempTree &) = delete;
    TempTree &operator=(const TempTree &) = delete;

    const std::string &root() const { return root_; }
    std::string path(const std::string &rel) const { return root_ + "/" + rel; }
    // Each creates missing parent directories.
    void dir(const std::string &rel, mode_t mode = 0755);
    void file(const std::string &rel, size_t size);
    void symlink(const std::string &target, const std::string &rel);
    void fifo(const std::string &rel);
    void chmod(const std::string &rel, mode_t mode);

private:
    std::string root_;
};

// The node of `rel` below the root of `tree` in the loaded tree; null, and a
// failure of the current test naming `rel`, when there is none.
GNode *test_node(const TempTree &tree, const std::string &rel);

// The contents of `file`; "" when it cannot be read.
std::string test_read_file(const std::string &file);
// Makes `file` hold `text`.
void test_write_file(const std::string &file, const std::string &text);

// Runs a command line, returning its exit status and standard output and
// error. With `until`, the program is stopped (killed) as soon as that text
// shows on its output or error: for command lines after which the program
// goes on running its window. A program still running at `timeout` is
// killed too.
struct ProcessResult {
    int status = -1;
    std::string out, err;
};
// A GLib warning or critical on the program's standard error fails the
// current test.
ProcessResult test_run(const std::vector<std::string> &argv,
                       const std::vector<std::string> &env = {}, double timeout = 30.0,
                       const std::string &until = "");

// A program started in the background, for tests that talk to its window.
// Its standard output is dropped; its standard error is kept in a file and
// checked like test_run's when it has ended or is stopped (killed) by the
// destructor.
class TestChild {
public:
    explicit TestChild(const std::vector<std::string> &argv,
                       const std::vector<std::string> &env = {});
    ~TestChild();
    TestChild(const TestChild &) = delete;
    TestChild &operator=(const TestChild &) = delete;

    pid_t pid() const { return pid_; }
    // Its exit status (128 + the signal when killed), waiting at most
    // `timeout`; -1 while it still runs.
    int wait_exit(double timeout);
    bool running() { return wait_exit(0.0) < 0; }
    // What it has written to its standard error so far.
    std::string err() const;

private:
    std::string program_, err_file_;
    pid_t pid_ = -1;
    int status_ = -1;
};

// Fails the current test when `err`, a program's standard error, holds a
// GLib warning or critical.
void test_expect_quiet_log(const std::string &err, const std::string &program);

// Every test program runs with this installed (tests/main.cpp, tests/core_main.cpp): a GLib
// warning or critical logged in the process fails the test that logged it,
// or the run when no test is running. Handlers that tests set for a log
// domain take the messages they expect first. Returns the number logged
// outside tests.
void test_watch_logs();
// Set (from a static initializer of a test file) to run every test of the
// program on the deep stack the program itself runs on, for tests whose
// walks follow thousands of levels.
extern bool test_on_deep_stack;
int test_stray_logs();
