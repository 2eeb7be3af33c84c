// Reading a scan file: RapidJSON's iterative SAX reader, whose own stack
// lives on the heap, and a stack of open directories of ours, so no depth
// of nesting reaches the call stack. Nothing is kept of the text but the
// entries; a file of any size streams through a small buffer.
#include <fcntl.h>
#include <rapidjson/error/error.h>
#include <rapidjson/reader.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "core/scan_fold.h"
#include "core/scanfile.h"
#include "core/scanfile_input.h"
#include "core/scanner.h"
#include "core/util.h"

namespace {

// Deeper than this no file system goes (its names alone would make a path
// of megabytes); a file that says so is broken or hostile.
constexpr size_t kMaxDepth = 1000000;

// The file through a buffer, counting lines as the buffer moves on, so an
// error can name its line and column without a second pass.
class InputStream {
public:
    using Ch = char;
    // The first buffer is loaded at once, so that Peek() and at_end() give a true answer before
    // any byte is taken.
    explicit InputStream(FILE *f) : f_(f) { fill(); }
    // RapidJSON takes a zero character for the end of its input, so that is what it gets once the
    // bytes are used up.
    Ch Peek() const { return pos_ < end_ ? buf_[pos_] : '\0'; }
    // Refills as soon as the last buffered byte is handed out, not on the next call: pos_ == end_
    // after a Take() then means that fill() got nothing more, which Peek() and at_end() rely on.
    // The byte is copied first because fill() overwrites the buffer.
    Ch Take() {
        if (pos_ >= end_) return '\0';
        Ch c = buf_[pos_++];
        if (pos_ == end_) fill();
        return c;
    }
    size_t Tell() const { return base_ + pos_; }
    bool at_end() const { return pos_ >= end_; }
    bool read_failed() const { return failed_; }
    // Line and column (from 1) of the byte at `offset`, when it is in the
    // buffer or at its end; false for an earlier place.
    bool place(size_t offset, size_t *line, size_t *column) const {
        // Of earlier buffers only the line totals are left, so a place in them cannot be worked
        // out. The end itself is allowed, since that is where an error lies when the text stops
        // too soon.
        if (offset < base_ || offset > base_ + end_) return false;
        size_t lines = lines_, line_start = line_start_;
        for (size_t i = 0; i < offset - base_; i++)
            if (buf_[i] == '\n') {
                lines++;
                line_start = base_ + i + 1;
            }
        *line = lines + 1;
        *column = offset - line_start + 1;
        return true;
    }

    // Unused by the reader, required by the concept.
    Ch *PutBegin() { return nullptr; }
    void Put(Ch) {}
    void Flush() {}
    size_t PutEnd(Ch *) { return 0; }

private:
    // Counts the newlines of the outgoing buffer while base_ is still its offset, and only then
    // moves base_ past it and reads over it. On the first call end_ is 0, so there is nothing to
    // count.
    void fill() {
        for (const char *p = buf_; (p = static_cast<const char *>(std::memchr(
                                        p, '\n', static_cast<size_t>(buf_ + end_ - p))));
             p++) {
            lines_++;
            line_start_ = base_ + static_cast<size_t>(p - buf_) + 1;
        }
        base_ += end_;
        pos_ = 0;
        end_ = std::fread(buf_, 1, sizeof buf_, f_);
        // Bytes that arrived ahead of an error are still handed out; the failure is noted when a
        // read brings nothing at all.
        if (end_ == 0 && std::ferror(f_)) failed_ = true;
    }

    FILE *f_;
    char buf_[65536];
    size_t base_ = 0, pos_ = 0, end_ = 0;
    size_t lines_ = 0, line_start_ = 0;
    bool failed_ = false;
};

enum Field {
    K_NONE,
    K_NAME,
    K_ASIZE,
    K_DSIZE,
    K_UID,
    K_GID,
    K_MODE,
    K_MTIME,
    K_NOTREG,
    K_EXCLUDED,
    K_DEV,
    K_INO,
    K_NLINK,
    K_HLNKC,
    K_READ_ERROR,
    K_FOLDED
};

// One directory whose array is still open. Its entries lie in `pending_` from pending_start to the
// end, because a subdirectory that closes has put a single entry in place of its own.
struct Frame {
    ScanFileEntry self;
    size_t pending_start;  // its entries so far, in `pending_`
    // False until the first object of the array ends; that object describes the directory itself,
    // the later ones its entries.
    bool has_info;
};

const ScanFileObserver *observer = nullptr;

double monotonic_seconds() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Tells the observer how far the reading has come, every few milliseconds:
// the clock is asked once every few thousand entries only.
class Progress {
public:
    Progress(const InputStream *in, uint64_t total) : in_(in), total_(total) {}
    void entry() {
        if (!observer || !observer->reading || (++entries_ & 4095) != 0) return;
        double now = monotonic_seconds();
        if (now - last_ < kInterval) return;
        last_ = now;
        told_ = true;
        observer->reading(in_->Tell(), total_, observer->data);
    }
    ~Progress() {
        if (told_ && observer && observer->read_done) observer->read_done(observer->data);
    }

private:
    static constexpr double kInterval = 0.02;
    const InputStream *in_;
    uint64_t total_;
    uint64_t entries_ = 0;
    double last_ = 0.0;
    bool told_ = false;
};

// The SAX handler: a state machine over [major, minor, {metadata}, root].
class Builder {
public:
    Builder(ScanFileTree *tree, Progress *progress) : tree_(tree), progress_(progress) {}

    bool Null() { return scalar(); }
    bool Bool(bool b) {
        if (in_info_ && (key_ == K_NOTREG || key_ == K_HLNKC || key_ == K_READ_ERROR)) {
            (key_ == K_NOTREG ? notreg_ : key_ == K_HLNKC ? info_.hlnkc : info_.read_error) = b;
            key_ = K_NONE;
            return true;
        }
        return scalar();
    }
    bool Int(int i) { return Int64(i); }
    bool Uint(unsigned u) { return Uint64(u); }
    bool Int64(int64_t i) {
        if (in_info_ && skip_ == 0) {
            if (key_ == K_MTIME) {
                info_.mtime = i;
                key_ = K_NONE;
                return true;
            }
            if (key_ == K_ASIZE || key_ == K_DSIZE) return fail(_("a size is negative"));
            if (key_ == K_UID || key_ == K_GID || key_ == K_MODE)
                return fail(_("an owner, group or mode is negative"));
            if (key_ == K_DEV || key_ == K_INO || key_ == K_NLINK)
                return fail(_("a device, inode or link count is negative"));
        }
        return scalar();
    }
    bool Uint64(uint64_t u) {
        if (top_state_ < 2 && skip_ == 0 && depth_ == 0 && top_level_ == 1) {
            // The format's version: the major must be 1, any minor will do.
            if (top_state_ == 0 && u != 1) return fail(_("not a scan file of version 1"));
            if (top_state_ == 1) tree_->minor = u;
            top_state_++;
            return true;
        }
        if (in_info_ && skip_ == 0) {
            switch (key_) {
                case K_ASIZE:
                case K_DSIZE:
                    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
                        return fail(_("a size is too large"));
                    (key_ == K_ASIZE ? info_.asize : info_.dsize) = static_cast<int64_t>(u);
                    break;
                case K_UID:
                case K_GID:
                case K_MODE:
                    if (u > std::numeric_limits<uint32_t>::max())
                        return fail(_("an owner, group or mode is too large"));
                    if (key_ == K_MODE) have_mode_ = true;
                    (key_ == K_UID   ? info_.uid
                     : key_ == K_GID ? info_.gid
                                     : info_.mode) = static_cast<uint32_t>(u);
                    break;
                case K_MTIME:
                    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
                        return fail(_("a time is too large"));
                    info_.mtime = static_cast<int64_t>(u);
                    break;
                case K_DEV:
                    info_.dev = u;
                    have_dev_ = true;
                    break;
                case K_INO:
                    info_.ino = u;
                    break;
                case K_NLINK:
                case K_FOLDED:
                    (key_ == K_NLINK ? info_.nlink : info_.count) = static_cast<uint32_t>(
                        std::min<uint64_t>(u, std::numeric_limits<uint32_t>::max()));
                    if (key_ == K_FOLDED) info_.folded = u > 1;
                    break;
                default:
                    return scalar();
            }
            key_ = K_NONE;
            return true;
        }
        return scalar();
    }
    bool Double(double) {
        if (in_info_ && skip_ == 0 && key_ != K_NONE && key_ != K_NOTREG && key_ != K_NAME &&
            key_ != K_EXCLUDED && key_ != K_HLNKC && key_ != K_READ_ERROR)
            return fail(_("a number is not a whole number"));
        return scalar();
    }
    bool RawNumber(const char *, rapidjson::SizeType, bool) { return scalar(); }
    bool String(const char *s, rapidjson::SizeType len, bool) {
        if (in_info_ && skip_ == 0 && key_ == K_NAME) {
            if (have_name_) return fail(_("an entry has two names"));
            if (std::memchr(s, '\0', len)) return fail(_("a name holds a zero byte"));
            info_.name = tree_->names.size();
            info_.name_len = len;
            tree_->names.insert(tree_->names.end(), s, s + len);
            tree_->names.push_back('\0');
            have_name_ = true;
            key_ = K_NONE;
            return true;
        }
        if (in_info_ && skip_ == 0 && key_ == K_EXCLUDED) {
            // Other file systems and kernel file systems are left out at
            // their mount points, which are directories. ncdu writes
            // "othfs".
            std::string_view what(s, len);
            excluded_dir_ = what == "otherfs" || what == "othfs" || what == "kernfs";
            key_ = K_NONE;
            return true;
        }
        return scalar();
    }
    bool Key(const char *s, rapidjson::SizeType len, bool) {
        if (skip_ > 0 || !in_info_) return true;
        static const struct {
            const char *name;
            Field key;
        } keys[] = {{"name", K_NAME},         {"asize", K_ASIZE},
                    {"dsize", K_DSIZE},       {"uid", K_UID},
                    {"gid", K_GID},           {"mode", K_MODE},
                    {"mtime", K_MTIME},       {"notreg", K_NOTREG},
                    {"excluded", K_EXCLUDED}, {"dev", K_DEV},
                    {"ino", K_INO},           {"nlink", K_NLINK},
                    {"hlnkc", K_HLNKC},       {"read_error", K_READ_ERROR},
                    {"folded", K_FOLDED}};
        // Every entry has several keys: the first letter and the length
        // leave one name at most to compare.
        key_ = K_NONE;
        for (const auto &k : keys)
            if (len > 0 && k.name[0] == s[0] && std::strlen(k.name) == len &&
                std::memcmp(k.name, s, len) == 0) {
                key_ = k.key;
                break;
            }
        return true;
    }
    bool StartObject() {
        if (skip_ > 0 || in_info_) return skip_++, true;
        if (depth_ == 0) {
            if (top_level_ != 1) return fail(_("not a scan file"));
            if (root_done_) return skip_++, true;  // more after the root: ignored
            if (top_state_ == 2) {
                top_state_ = 3;  // the metadata: nothing in it is needed
                skip_ = 1;
                return true;
            }
            if (top_state_ < 2) return fail(_("not a scan file: the version is missing"));
            return fail(_("the root is not a directory"));
        }
        begin_info();
        return true;
    }
    bool EndObject(rapidjson::SizeType) {
        if (skip_ > 0) {
            skip_--;
            return true;
        }
        return end_info();
    }
    bool StartArray() {
        if (skip_ > 0 || in_info_) return skip_++, true;
        if (top_level_ == 0) {
            top_level_ = 1;
            return true;
        }
        if (depth_ == 0) {
            if (root_done_) return skip_++, true;  // more after the root: ignored
            if (top_state_ < 2) return fail(_("not a scan file: the version is missing"));
        } else if (!frames_.back().has_info) {
            return fail(_("a directory begins with something other than its own entry"));
        }
        if (frames_.size() >= kMaxDepth) return fail(_("directories are nested absurdly deep"));
        frames_.push_back(Frame{ScanFileEntry{}, pending_.size(), false});
        depth_++;
        return true;
    }
    bool EndArray(rapidjson::SizeType) {
        if (skip_ > 0) {
            skip_--;
            return true;
        }
        if (depth_ == 0) {
            if (!root_done_) return fail(_("the scan file holds no root directory"));
            return true;
        }
        Frame &f = frames_.back();
        if (!f.has_info) return fail(_("a directory without its own entry"));
        close_directory(f);
        return !failed_;
    }

    bool failed() const { return failed_; }
    const std::string &message() const { return message_; }
    bool complete() const { return root_done_; }

private:
    bool scalar() {
        if (skip_ > 0) return true;
        if (in_info_) {
            if (key_ == K_NAME) return fail(_("a name is not a string"));
            if (key_ != K_NONE && key_ != K_EXCLUDED && key_ != K_READ_ERROR)
                return fail(_("a value has the wrong type"));
            key_ = K_NONE;
            return true;
        }
        if (depth_ == 0) return root_done_ ? true : fail(_("not a scan file"));
        return fail(_("a directory holds something that is not an entry"));
    }
    bool fail(const char *message) {
        failed_ = true;
        message_ = message;
        return false;
    }
    void begin_info() {
        in_info_ = true;
        info_ = ScanFileEntry{};
        have_name_ = have_mode_ = have_dev_ = notreg_ = excluded_dir_ = false;
        key_ = K_NONE;
    }
    bool end_info() {
        in_info_ = false;
        progress_->entry();
        if (!have_name_) return fail(_("an entry has no name"));
        const char *name = tree_->name_of(info_);
        Frame &f = frames_.back();
        bool own = !f.has_info;
        bool root = own && frames_.size() == 1;
        if (!root && (info_.name_len == 0 || std::memchr(name, '/', info_.name_len) ||
                      std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0))
            return fail(_("a name is empty, \".\", \"..\" or holds a \"/\""));
        if (root && info_.name_len == 0) return fail(_("the root has no name"));
        // A device not given is the directory's that holds the entry.
        if (!have_dev_ && frames_.size() > (own ? 1u : 0u))
            info_.dev = frames_[frames_.size() - (own ? 2 : 1)].self.dev;
        info_.other_fs = excluded_dir_;
        // Only a regular file stands for others; a directory's count is
        // that of what it holds, nothing a file may claim.
        if (!info_.folded || own || (have_mode_ && !S_ISREG(info_.mode)) || notreg_ ||
            excluded_dir_) {
            info_.folded = false;
            info_.count = 0;
        }
        if (own) {
            // The directory's own entry: an array of entries is a directory,
            // whatever its mode says.
            if (have_mode_ && !S_ISDIR(info_.mode))
                return fail(_("a directory's entry says it is not a directory"));
            if (!have_mode_) info_.mode = S_IFDIR;
            f.self = info_;
            f.has_info = true;
            return true;
        }
        if (!have_mode_) info_.mode = excluded_dir_ ? S_IFDIR : notreg_ ? 0 : S_IFREG;
        pending_.push_back(info_);
        return true;
    }
    void close_directory(Frame &f) {
        ScanFileEntry self = f.self;
        auto begin = pending_.begin() + static_cast<std::ptrdiff_t>(f.pending_start);
        const char *names = tree_->names.data();
        // The order a scan reads a directory in: its listing's collation.
        std::sort(begin, pending_.end(),
                  [names](const ScanFileEntry &a, const ScanFileEntry &b) {
                      int r = std::strcoll(names + a.name, names + b.name);
                      return r != 0 ? r < 0 : std::strcmp(names + a.name, names + b.name) < 0;
                  });
        for (auto it = begin; it + 1 < pending_.end(); ++it)
            if (std::strcmp(names + it->name, names + (it + 1)->name) == 0) {
                fail(_("a directory holds two entries of the same name"));
                return;
            }
        // A scan adds the node that stands for folded files after the
        // others.
        std::stable_partition(begin, pending_.end(),
                              [](const ScanFileEntry &e) { return !e.folded; });
        // Near the budget the directory keeps its largest files only, as a
        // scan keeps them.
        uint32_t keep = scan_fold_keep_at(bytes_used(), tree_->budget);
        if (keep != kKeepAll) {
            fold_files(f.pending_start, keep, self.dev);
            begin = pending_.begin() + static_cast<std::ptrdiff_t>(f.pending_start);
        }
        self.first = static_cast<uint32_t>(tree_->entries.size());
        self.count = static_cast<uint32_t>(pending_.end() - begin);
        if (tree_->entries.size() + self.count > std::numeric_limits<uint32_t>::max()) {
            fail(_("the scan file holds too many entries"));
            return;
        }
        tree_->entries.insert(tree_->entries.end(), begin, pending_.end());
        pending_.erase(begin, pending_.end());
        frames_.pop_back();
        depth_--;
        if (frames_.empty()) {
            tree_->root = self;
            root_done_ = true;
        } else {
            pending_.push_back(self);
        }
    }

    // What the entries read so far will take, in the file's form and then
    // as the tree they become.
    uint64_t bytes_used() const {
        constexpr size_t kPerEntry = sizeof(ScanFileEntry) + 160;
        return 2 * tree_->names.size() + (tree_->entries.size() + pending_.size()) * kPerEntry;
    }
    // Folds the regular files of one name among pending_[start ..) but the
    // `keep` largest into one entry at the end, which lies on `dev`.
    void fold_files(size_t start, uint32_t keep, uint64_t dev) {
        bool on_disk = scan_options().disk_usage;
        ScanFolder<ScanFileEntry> folder(keep);
        size_t out = start;
        for (size_t i = start; i < pending_.size(); i++) {
            const ScanFileEntry &e = pending_[i];
            if (S_ISREG(e.mode) && !e.hlnkc && e.nlink <= 1 && !e.folded)
                folder.offer(e, on_disk ? e.dsize : e.asize,
                             ScanFoldPart{e.asize, e.dsize, static_cast<time_t>(e.mtime), e.uid,
                                          e.gid, static_cast<mode_t>(e.mode)});
            else
                pending_[out++] = e;
        }
        pending_.resize(out);
        std::vector<ScanFileEntry> kept;
        ScanFoldSum sum;
        bool folded = folder.finish(&kept, &sum);
        pending_.insert(pending_.end(), kept.begin(), kept.end());
        if (!folded) return;
        ScanFileEntry fold{};
        std::string name = scan_fold_name(sum.count);
        fold.name = tree_->names.size();
        fold.name_len = static_cast<uint32_t>(name.size());
        tree_->names.insert(tree_->names.end(), name.begin(), name.end());
        tree_->names.push_back('\0');
        fold.mode = S_IFREG | (sum.mode & 07777);
        fold.uid = sum.uid;
        fold.gid = sum.gid;
        fold.asize = sum.size;
        fold.dsize = sum.disk;
        fold.mtime = sum.mtime;
        fold.dev = dev;
        fold.folded = true;
        fold.count = static_cast<uint32_t>(
            std::min<uint64_t>(sum.count, std::numeric_limits<uint32_t>::max()));
        pending_.push_back(fold);
    }

    ScanFileTree *tree_;
    Progress *progress_;
    std::vector<Frame> frames_;
    std::vector<ScanFileEntry> pending_;  // entries of the open directories
    int top_level_ = 0;                   // 1 inside the outer array
    int top_state_ = 0;                   // 0, 1: versions seen; 2: metadata next; 3: root next
    bool root_done_ = false;
    // Kept equal to the number of frames; 0 means directly inside the outer array or outside it.
    size_t depth_ = 0;
    int skip_ = 0;  // nesting inside a value nobody needs
    bool in_info_ = false;
    // The entry being read; it counts for nothing until end_info() has checked it and put it in a
    // frame or in `pending_`.
    ScanFileEntry info_{};
    // The key whose value is awaited, set back to K_NONE when a plain value has been taken.
    Field key_ = K_NONE;
    // These tell a value that was given from one left at zero, so that a missing mode or device
    // can be filled in.
    bool have_name_ = false, have_mode_ = false, have_dev_ = false;
    bool notreg_ = false, excluded_dir_ = false;
    bool failed_ = false;
    std::string message_;
};

// `file` opened for reading when it is a regular file; null with errno set,
// or with `irregular` set when it is something else, which is not opened (a
// device may act on being opened) nor left waiting for (a pipe).
FILE *open_regular(const char *file, bool *irregular) {
    struct stat st;
    if (stat(file, &st) != 0) return nullptr;
    *irregular = !S_ISREG(st.st_mode);
    if (*irregular) return nullptr;
    // Replaced by a pipe since: the opening must not wait for a writer.
    int fd = open(file, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    *irregular = fstat(fd, &st) != 0 || !S_ISREG(st.st_mode);
    FILE *f = *irregular ? nullptr : fdopen(fd, "rb");
    if (!f) close(fd);
    return f;
}

const char *parse_error_text(rapidjson::ParseErrorCode code) {
    switch (code) {
        case rapidjson::kParseErrorDocumentEmpty:
            return _("the file is empty");
        case rapidjson::kParseErrorDocumentRootNotSingular:
            return _("text follows the end of the scan");
        case rapidjson::kParseErrorStringUnicodeEscapeInvalidHex:
        case rapidjson::kParseErrorStringUnicodeSurrogateInvalid:
        case rapidjson::kParseErrorStringEscapeInvalid:
            return _("a string holds a broken escape");
        case rapidjson::kParseErrorStringMissQuotationMark:
            return _("a string does not end");
        case rapidjson::kParseErrorNumberTooBig:
        case rapidjson::kParseErrorNumberMissFraction:
        case rapidjson::kParseErrorNumberMissExponent:
            return _("a number is broken or too large");
        default:
            return _("this is not JSON");
    }
}

}  // namespace

void scanfile_set_observer(const ScanFileObserver *given) {
    observer = given;
}

bool scanfile_read(const char *file, ScanFileTree *tree, std::string *error,
                   bool regular_only) {
    *tree = ScanFileTree{};
    bool from_stdin = std::strcmp(file, "-") == 0;
    const char *shown = from_stdin ? _("standard input") : file;
    bool irregular = false;
    FILE *f = from_stdin     ? stdin
              : regular_only ? open_regular(file, &irregular)
                             : std::fopen(file, "rb");
    if (f) f = scanfile_input(f);
    if (!f) {
        char buf[4096];
        if (irregular)
            // Translators: %s is the file name.
            std::snprintf(buf, sizeof buf,
                          _("cannot read %s: not a regular file (brelm -f reads pipes and "
                            "devices)"),
                          shown);
        else
            // Translators: %s is the file name, then the reason.
            std::snprintf(buf, sizeof buf, _("cannot read %s: %s"), shown,
                          std::strerror(errno));
        *error = buf;
        return false;
    }
    InputStream in(f);
    tree->budget = scan_budget_resolve();
    struct stat st;
    Progress progress(&in, fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode)
                               ? static_cast<uint64_t>(st.st_size)
                               : 0);
    Builder builder(tree, &progress);
    // Most of a scan file is its entries, one to about 80 bytes: room made
    // once instead of copies as they grow (pages not reached cost nothing).
    if (uint64_t size = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : 0) {
        tree->entries.reserve(std::min<uint64_t>(size / 80, uint64_t{1} << 24));
        tree->names.reserve(std::min<uint64_t>(size / 6, uint64_t{1} << 28));
    }
    rapidjson::Reader reader;
    rapidjson::ParseResult result = reader.Parse<rapidjson::kParseIterativeFlag>(in, builder);
    bool read_failed = in.read_failed();
    int read_errno = errno;
    if (f != stdin) std::fclose(f);

    const char *what = nullptr;
    size_t offset = result.Offset();
    if (read_failed) {
        char buf[4096];
        std::snprintf(buf, sizeof buf, _("cannot read %s: %s"), shown,
                      read_errno == EBADMSG ? _("the compressed data are broken or cut short")
                                            : std::strerror(read_errno));
        *error = buf;
        return false;
    }
    if (builder.failed()) {
        what = builder.message().c_str();
    } else if (result.IsError()) {
        what = in.at_end() && result.Code() != rapidjson::kParseErrorDocumentRootNotSingular &&
                       result.Code() != rapidjson::kParseErrorDocumentEmpty
                   ? _("the file ends before the scan does")
                   : parse_error_text(result.Code());
    } else if (!builder.complete()) {
        what = _("the scan file holds no root directory");
        offset = in.Tell();
    }
    if (!what) return true;
    char buf[4096];
    size_t line, column;
    if (in.place(offset, &line, &column))
        // Translators: the file, its line and column, and what is wrong there.
        std::snprintf(buf, sizeof buf, _("%s:%zu:%zu: %s"), shown, line, column, what);
    else
        // Translators: the file, the byte offset, and what is wrong there.
        std::snprintf(buf, sizeof buf, _("%s: byte %zu: %s"), shown, offset, what);
    *error = buf;
    *tree = ScanFileTree{};
    return false;
}
