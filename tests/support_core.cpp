/*
 * Gives tests real directory trees on disk, child programs whose error output is captured, and
 * failures for GLib warnings and criticals. A child runs either inside one call that gathers both
 * streams through pipes, or in the background behind an object that keeps its error stream in a
 * temporary file. Both ways end in the same scan of the error text. Messages logged inside the
 * test process take another path: once test_watch_logs has run, one handler for each GLib logging
 * interface passes them to report_log.
 */
#include "tests/support_core.h"

#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/util.h"

namespace {

// Makes a directory for each slash after the first character, so the last component is left to the
// caller: "/tmp/t/a/b" makes up to "/tmp/t/a". Directories that exist already just make mkdir
// fail, which is ignored.
void make_parents(const std::string &path) {
    for (size_t i = 1; i < path.size(); i++)
        if (path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
}

// In a depth-first walk a directory comes after its contents, so rmdir finds it empty. A nonzero
// return would end the walk, so a failed removal must not give one.
int unlink_entry(const char *path, const struct stat *, int type, struct FTW *) {
    if (type == FTW_DP || type == FTW_D || type == FTW_DNR) return rmdir(path) < 0 ? 0 : 0;
    unlink(path);
    return 0;
}

// Only directories matter here: removing an entry takes write and search permission on the
// directory holding it, not on the entry.
int open_up(const char *path, const struct stat *st, int type, struct FTW *) {
    if (type == FTW_D || type == FTW_DNR || type == FTW_DP) ::chmod(path, 0755);
    (void)st;
    return 0;
}

}  // namespace

TempTree::TempTree() {
    char tmpl[] = "/tmp/brelm-test-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
    root_ = tmpl;
}

TempTree::~TempTree() {
    // Directories without permissions would stop the removal.
    ::chmod(root_.c_str(), 0755);
    // FTW_PHYS keeps both walks from following symbolic links, so a link pointing out of the tree
    // is removed itself and its target stays untouched. Permissions come first because the second
    // walk has to read the directories.
    nftw(root_.c_str(), open_up, 16, FTW_PHYS);
    nftw(root_.c_str(), unlink_entry, 16, FTW_PHYS | FTW_DEPTH);
}

void TempTree::dir(const std::string &rel, mode_t mode) {
    std::string p = path(rel);
    make_parents(p);
    // The umask cuts the mode given to mkdir, so the exact mode is set by a separate chmod.
    mkdir(p.c_str(), 0755);
    ::chmod(p.c_str(), mode);
}

void TempTree::file(const std::string &rel, size_t size) {
    std::string p = path(rel);
    make_parents(p);
    int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) throw std::runtime_error("open " + p);
    std::vector<char> buf(size, 'x');
    if (size && write(fd, buf.data(), size) != static_cast<ssize_t>(size))
        throw std::runtime_error("write " + p);
    close(fd);
}

void TempTree::symlink(const std::string &target, const std::string &rel) {
    std::string p = path(rel);
    make_parents(p);
    if (::symlink(target.c_str(), p.c_str()) < 0) throw std::runtime_error("symlink " + p);
}

void TempTree::fifo(const std::string &rel) {
    std::string p = path(rel);
    make_parents(p);
    if (mkfifo(p.c_str(), 0644) < 0) throw std::runtime_error("mkfifo " + p);
}

void TempTree::chmod(const std::string &rel, mode_t mode) {
    ::chmod(path(rel).c_str(), mode);
}

// Forks, then reads both pipes in turn until they close, the time is up or `until` shows. argv[0]
// must be a path, as execv does not search PATH. If no pipe can be made, the result keeps status
// -1.
ProcessResult test_run(const std::vector<std::string> &argv,
                       const std::vector<std::string> &env, double timeout,
                       const std::string &until) {
    ProcessResult res;
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) < 0 || pipe(err_pipe) < 0) return res;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        close(out_pipe[0]);
        close(err_pipe[0]);
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        // putenv keeps the pointer it is given, hence the copy. It runs in the child, so the
        // test's own environment stays as it was.
        for (const auto &e : env) putenv(strdup(e.c_str()));
        std::vector<char *> args;
        for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    // While the parent held these write ends, its reads would never see the end of the output.
    close(out_pipe[1]);
    close(err_pipe[1]);
    double end = now_seconds() + timeout;
    struct pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_fds = 2;
    char buf[4096];
    // Searches everything collected so far, so a text split over two reads is still found.
    auto seen = [&] {
        return !until.empty() && (res.out.find(until) != std::string::npos ||
                                  res.err.find(until) != std::string::npos);
    };
    while (open_fds > 0 && now_seconds() < end && !seen()) {
        // Waits at most 100 ms at a time, so that the deadline is checked even when the program is
        // silent.
        if (poll(fds, 2, 100) <= 0) continue;
        for (int i = 0; i < 2; i++) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                close(fds[i].fd);
                // poll skips negative descriptors, so the other stream can go on alone.
                fds[i].fd = -1;
                open_fds--;
            } else {
                (i == 0 ? res.out : res.err).append(buf, n);
            }
        }
    }
    // The child has not been waited for yet, so the pid is still its own. One that has already
    // ended keeps its own exit status; one killed here gives 128 + 9 = 137.
    if (open_fds > 0 || !until.empty()) kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    res.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    for (auto &fd : fds)
        if (fd.fd >= 0) close(fd.fd);
    test_expect_quiet_log(res.err, argv.empty() ? "" : argv[0]);
    return res;
}

TestChild::TestChild(const std::vector<std::string> &argv, const std::vector<std::string> &env)
    : program_(argv.empty() ? "" : argv[0]) {
    char tmpl[] = "/tmp/brelm-test-err-XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd < 0) throw std::runtime_error("mkstemp");
    err_file_ = tmpl;
    std::vector<char *> args;
    for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    // putenv in the child keeps pointers into these strings, which stay in place until execv
    // replaces the process.
    std::vector<std::string> env_copy = env;
    pid_ = fork();
    if (pid_ == 0) {
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(fd, 2);
        for (auto &e : env_copy) putenv(e.data());
        execv(args[0], args.data());
        _exit(127);
    }
    close(fd);
}

TestChild::~TestChild() {
    // Once wait_exit has collected the child, its pid may belong to another process and must not
    // be killed.
    if (pid_ > 0 && status_ < 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    test_expect_quiet_log(err(), program_);
    unlink(err_file_.c_str());
}

int TestChild::wait_exit(double timeout) {
    // A child can be collected only once, so later calls answer from the stored status.
    if (status_ >= 0 || pid_ <= 0) return status_;
    double end = now_seconds() + timeout;
    for (;;) {
        int status;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return status_;
        }
        if (now_seconds() >= end) return -1;
        g_usleep(10000);
    }
}

std::string TestChild::err() const {
    gchar *text = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(err_file_.c_str(), &text, &length, nullptr)) return "";
    std::string s(text, length);
    g_free(text);
    return s;
}

void test_expect_quiet_log(const std::string &err, const std::string &program) {
    for (const char *mark : {"-CRITICAL **", "-WARNING **"})
        for (size_t at = err.find(mark); at != std::string::npos; at = err.find(mark, at + 1)) {
            // Cuts out the whole line around the mark. In "ok\nGtk-WARNING **: x\n" the mark is at
            // 6 and the line breaks at 2 and 20, so 17 characters from 3 are reported.
            size_t start = err.rfind('\n', at);
            start = start == std::string::npos ? 0 : start + 1;
            size_t end = err.find('\n', at);
            ADD_FAILURE() << program << " logged: " << err.substr(start, end - start);
        }
}

namespace {

// Atomic because GLib may call the log handlers from any thread that logs.
std::atomic<int> stray_logs{0};

bool is_complaint(GLogLevelFlags level) {
    return level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING);
}

void report_log(const char *domain, GLogLevelFlags level, const char *message) {
    std::string text = std::string(domain ? domain : "") +
                       (level & G_LOG_LEVEL_CRITICAL ? "-CRITICAL **: " : "-WARNING **: ") +
                       (message ? message : "");
    if (!testing::UnitTest::GetInstance()->current_test_info()) {
        // Outside a test (suite set-up, or before or after the run).
        stray_logs++;
        std::fprintf(stderr, "logged outside a test: %s\n", text.c_str());
    }
    ADD_FAILURE() << text;
}

void on_log(const gchar *domain, GLogLevelFlags level, const gchar *message, gpointer) {
    if (is_complaint(level))
        report_log(domain, level, message);
    else
        g_log_default_handler(domain, level, message, nullptr);
}

// Messages logged through the structured interface never reach on_log.
GLogWriterOutput on_structured_log(GLogLevelFlags level, const GLogField *fields, gsize n,
                                   gpointer) {
    if (!is_complaint(level)) return g_log_writer_default(level, fields, n, nullptr);
    std::string domain, message;
    for (gsize i = 0; i < n; i++) {
        const char *value = static_cast<const char *>(fields[i].value);
        // A negative length marks a null-terminated string; otherwise the value is counted bytes
        // that need no terminator.
        std::string text = fields[i].length < 0 ? std::string(value ? value : "")
                                                : std::string(value, fields[i].length);
        if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0) domain = text;
        if (std::strcmp(fields[i].key, "MESSAGE") == 0) message = text;
    }
    report_log(domain.c_str(), level, message.c_str());
    return G_LOG_WRITER_HANDLED;
}

}  // namespace

// Call it once per process: GLib allows the writer function to be set only once.
void test_watch_logs() {
    g_log_set_default_handler(on_log, nullptr);
    g_log_set_writer_func(on_structured_log, nullptr, nullptr);
}

int test_stray_logs() {
    return stray_logs;
}

GNode *test_node(const TempTree &tree, const std::string &rel) {
    GNode *n = node_by_path(tree.path(rel).c_str());
    // EXPECT lets the function go on, so the caller still gets the null and must cope with it.
    EXPECT_NE(n, nullptr) << rel;
    return n;
}

std::string test_read_file(const std::string &file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void test_write_file(const std::string &file, const std::string &text) {
    std::ofstream out(file, std::ios::binary);
    out << text;
}
