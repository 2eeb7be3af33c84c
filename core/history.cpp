#include "core/history.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "core/node.h"
#include "core/scanfile.h"
#include "core/util.h"

namespace {

HistoryLimits limits;
std::thread writer;
bool wait_at_exit = false;

constexpr char kSuffix[] = ".json.zst";

// "20270103T114500.250000Z" (UTC, to the microsecond, so that the order of
// scans is that of their names across roots too), and a number after a
// dash when two scans of a root share it.
std::string name_of_date(int64_t micros) {
    time_t seconds = static_cast<time_t>(micros / 1000000);
    struct tm tm;
    gmtime_r(&seconds, &tm);
    char buf[48];
    size_t n = std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%S", &tm);
    std::snprintf(buf + n, sizeof buf - n, ".%06dZ", static_cast<int>(micros % 1000000));
    return buf;
}

// The date in microseconds and the number (0 for none) that a history
// file's name gives; the fraction may be missing.
bool date_of_name(const char *name, int64_t *micros, int *number) {
    size_t len = std::strlen(name), suffix = sizeof kSuffix - 1;
    if (len < 16 + suffix || std::strcmp(name + len - suffix, kSuffix) != 0) return false;
    struct tm tm {};
    const char *end = strptime(name, "%Y%m%dT%H%M%S", &tm);
    if (!end) return false;
    int fraction = 0;
    if (*end == '.') {
        for (int i = 0; i < 6; i++, end++) {
            if (!g_ascii_isdigit(end[1])) return false;
            fraction = fraction * 10 + (end[1] - '0');
        }
        end++;
    }
    if (*end++ != 'Z') return false;
    *number = 0;
    if (*end == '-') {
        char *after = nullptr;
        long n = std::strtol(end + 1, &after, 10);
        if (after == end + 1 || n < 1 || n > INT32_MAX) return false;
        *number = static_cast<int>(n);
        end = after;
    }
    if (static_cast<size_t>(end - name) != len - suffix) return false;
    *micros = static_cast<int64_t>(timegm(&tm)) * 1000000 + fraction;
    return true;
}

// The file holds whole zstd frames and nothing else: what a cut (a full
// disk, a crash) or a stranger's file fails. The data's own checksum is
// checked when it is read.
bool whole_frames(const std::string &file) {
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) {
        close(fd);
        return false;
    }
    // Mapped: only the blocks' headers are read, not the data between.
    size_t len = static_cast<size_t>(st.st_size);
    void *map = mmap(nullptr, len, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (map == MAP_FAILED) return false;
    const char *data = static_cast<const char *>(map);
    bool whole = true;
    for (size_t at = 0; whole && at < len;) {
        size_t n = ZSTD_findFrameCompressedSize(data + at, len - at);
        if (ZSTD_isError(n) || n == 0) whole = false;
        at += n;
    }
    munmap(map, len);
    return whole;
}

struct Kept {
    std::string file;
    int64_t micros;  // the date
    int number;      // of scans of one date
    int64_t bytes;
    bool operator<(const Kept &o) const {
        return micros != o.micros ? micros < o.micros : number < o.number;
    }
};

// The scans in `dir`, oldest first, unchecked.
std::vector<Kept> kept_in(const std::string &dir) {
    std::vector<Kept> out;
    DIR *d = opendir(dir.c_str());
    if (!d) return out;
    while (struct dirent *e = readdir(d)) {
        int64_t micros;
        int number;
        if (!date_of_name(e->d_name, &micros, &number)) continue;
        std::string file = dir + "/" + e->d_name;
        struct stat st;
        if (lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        out.push_back({file, micros, number, static_cast<int64_t>(st.st_size)});
    }
    closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> root_dirs() {
    std::vector<std::string> out;
    std::string top = history_dir();
    DIR *d = opendir(top.c_str());
    if (!d) return out;
    while (struct dirent *e = readdir(d))
        if (e->d_name[0] != '.') out.push_back(top + "/" + e->d_name);
    closedir(d);
    return out;
}

// The oldest go until each root and the whole history are within bounds.
void trim(const HistoryLimits &l) {
    std::vector<Kept> all;
    for (const std::string &dir : root_dirs()) {
        std::vector<Kept> scans = kept_in(dir);
        int64_t bytes = 0;
        size_t keep = 0;
        // Newest first, as long as they fit.
        for (size_t i = scans.size(); i-- > 0;) {
            if (keep >= static_cast<size_t>(std::max(l.scans_per_root, 0)) ||
                bytes + scans[i].bytes > l.bytes_per_root)
                break;
            bytes += scans[i].bytes;
            keep++;
        }
        size_t first_kept = scans.size() - keep;
        for (size_t i = 0; i < first_kept; i++) unlink(scans[i].file.c_str());
        all.insert(all.end(), scans.begin() + static_cast<ptrdiff_t>(first_kept), scans.end());
        if (keep == 0) rmdir(dir.c_str());  // only when nothing else is in it
    }
    std::sort(all.rbegin(), all.rend());
    int64_t bytes = 0;
    for (const Kept &k : all) {
        bytes += k.bytes;
        if (bytes > l.bytes_in_all) unlink(k.file.c_str());
    }
}

bool write_all(int fd, const char *data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A stream that compresses what is written to it (with a checksum) into
// `fd`, as the scan file's writer writes it: the text is never held whole.
class Packer {
public:
    explicit Packer(int fd) : fd_(fd), cctx_(ZSTD_createCCtx()), out_(ZSTD_CStreamOutSize()) {
        if (!cctx_) return;
        ZSTD_CCtx_setParameter(cctx_, ZSTD_c_compressionLevel, 3);
        ZSTD_CCtx_setParameter(cctx_, ZSTD_c_checksumFlag, 1);
    }
    ~Packer() { ZSTD_freeCCtx(cctx_); }
    bool ready() const { return cctx_ != nullptr; }
    const std::string &error() const { return error_; }
    // The stream's part: false on failure, with errno or error() set.
    bool put(const char *data, size_t len, ZSTD_EndDirective mode) {
        ZSTD_inBuffer in{data, len, 0};
        for (;;) {
            ZSTD_outBuffer o{out_.data(), out_.size(), 0};
            size_t left = ZSTD_compressStream2(cctx_, &o, &in, mode);
            if (ZSTD_isError(left)) {
                error_ = ZSTD_getErrorName(left);
                errno = EIO;
                return false;
            }
            if (!write_all(fd_, out_.data(), o.pos)) return false;
            bool done = mode == ZSTD_e_end ? left == 0 : in.pos == in.size;
            if (done) return true;
        }
    }

private:
    int fd_;
    ZSTD_CCtx *cctx_;
    std::vector<char> out_;
    std::string error_;
};

// The current tree as a compressed scan file to `fd`; false with errno
// set, or with `error` set for zstd's own failures.
bool write_packed(int fd, const std::string &root_name, std::string *error) {
    Packer packer(fd);
    if (!packer.ready()) {
        errno = ENOMEM;
        return false;
    }
    cookie_io_functions_t io{};
    io.write = [](void *c, const char *buf, size_t size) -> ssize_t {
        return static_cast<Packer *>(c)->put(buf, size, ZSTD_e_continue)
                   ? static_cast<ssize_t>(size)
                   : -1;
    };
    FILE *f = fopencookie(&packer, "w", io);
    if (!f) return false;
    // The writer buffers a megabyte itself.
    setvbuf(f, nullptr, _IONBF, 0);
    bool ok = scanfile_write_stream(f, root_name.c_str());
    ok = std::fclose(f) == 0 && ok;
    ok = ok && packer.put(nullptr, 0, ZSTD_e_end);
    if (!ok && !packer.error().empty()) *error = packer.error();
    return ok;
}

// Written under a temporary name and renamed, so a file of the history is
// whole or absent.
bool write_new(const std::string &dir, int64_t micros, const std::string &root_name,
               std::string *error) {
    if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    std::string temp = dir + "/.writing-XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) {
        *error = std::strerror(errno);
        return false;
    }
    bool ok = write_packed(fd, root_name, error);
    int err = errno;
    if (close(fd) != 0 && ok) ok = false, err = errno;
    // After the newest of the same date, even when older ones are gone.
    int number = -1;
    for (const Kept &k : kept_in(dir))
        if (k.micros == micros) number = std::max(number, k.number);
    std::string base = dir + "/" + name_of_date(micros);
    auto name_of = [&base](int n) {
        return n == 0 ? base + kSuffix : base + "-" + std::to_string(n) + kSuffix;
    };
    int n = number + 1;
    while (access(name_of(n).c_str(), F_OK) == 0) n++;
    std::string final_name = name_of(n);
    if (ok && rename(temp.c_str(), final_name.c_str()) != 0) ok = false, err = errno;
    if (!ok) {
        unlink(temp.c_str());
        if (error->empty()) *error = std::strerror(err);
    }
    return ok;
}

void write_in_background(std::string root_name, std::string dir, int64_t micros,
                         HistoryLimits l) {
    std::string error;
    bool ok = write_new(dir, micros, root_name, &error);
    if (!ok)
        // Translators: the directory of brelm's history, then the reason.
        std::fprintf(stderr, _("brelm: cannot keep the scan in %s: %s\n"), dir.c_str(),
                     error.c_str());
    trim(l);
}

}  // namespace

void history_set_limits(const HistoryLimits &l) {
    limits = l;
}

const HistoryLimits &history_limits() {
    return limits;
}

std::string history_dir() {
    return std::string(g_get_user_cache_dir()) + "/brelm/history";
}

std::string history_root_dir(const std::string &root) {
    // Readable, and one per root: the last name's letters, then a digest of
    // the whole path.
    std::string base = root.substr(root.rfind('/') + 1), readable;
    for (char c : base)
        if (g_ascii_isalnum(c) || c == '-' || c == '_') readable += c;
    if (readable.size() > 32) readable.resize(32);
    gchar *digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, root.c_str(), -1);
    std::string name = (readable.empty() ? "root" : readable) + "-" + std::string(digest, 16);
    g_free(digest);
    return history_dir() + "/" + name;
}

std::vector<HistoryScan> history_scans(const std::string &root,
                                       std::vector<std::string> *problems) {
    std::vector<Kept> scans = kept_in(history_root_dir(root));
    std::vector<HistoryScan> out;
    for (size_t i = scans.size(); i-- > 0;) {
        if (!whole_frames(scans[i].file)) {
            if (problems) {
                // Translators: %s is a file of brelm's history.
                gchar *text =
                    g_strdup_printf(_("%s is not a whole compressed scan and was left out"),
                                    scans[i].file.c_str());
                problems->push_back(text);
                g_free(text);
            }
            continue;
        }
        out.push_back(
            {scans[i].file, static_cast<time_t>(scans[i].micros / 1000000), scans[i].bytes});
    }
    return out;
}

void history_keep() {
    if (!limits.keep || !root_dnode()) return;
    history_wait();
    if (!wait_at_exit) {
        std::atexit(history_wait);
        wait_at_exit = true;
    }
    // Read from the thread, the tree must stay as it is until the writing
    // is done: whatever changes it first waits for it (history_wait).
    std::string root_name = node_path(root_dnode());
    std::string dir = history_root_dir(root_name);
    writer = std::thread(write_in_background, std::move(root_name), std::move(dir),
                         g_get_real_time(), limits);
}

void history_wait() {
    if (writer.joinable()) writer.join();
}
