// Decompression behind a stdio stream (glibc's fopencookie), so the reader
// of scan files reads every kind alike and needs no second path.
#include "core/scanfile_input.h"

#include <rapidjson/reader.h>
#include <sys/stat.h>
#include <zlib.h>
#include <zstd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

enum class Packing { plain, zstd, gzip };

Packing packing_of(const unsigned char *b, size_t n) {
    if (n >= 4 && b[0] == 0x28 && b[1] == 0xB5 && b[2] == 0x2F && b[3] == 0xFD)
        return Packing::zstd;
    // A skippable frame may come first (seekable archives start with one).
    if (n >= 4 && (b[0] & 0xF0) == 0x50 && b[1] == 0x2A && b[2] == 0x4D && b[3] == 0x18)
        return Packing::zstd;
    if (n >= 2 && b[0] == 0x1F && b[1] == 0x8B) return Packing::gzip;
    return Packing::plain;
}

class Decoder {
public:
    Decoder(FILE *in, Packing packing, const unsigned char *head, size_t n)
        : in_(in), packing_(packing), buf_(1 << 17) {
        std::memcpy(buf_.data(), head, n);
        end_ = n;
        if (packing_ == Packing::zstd) {
            zstd_ = ZSTD_createDStream();
        } else if (packing_ == Packing::gzip) {
            // 32: the gzip header is looked for and checked.
            gzip_ok_ = inflateInit2(&gzip_, 15 + 32) == Z_OK;
        }
    }
    ~Decoder() {
        if (zstd_) ZSTD_freeDStream(zstd_);
        if (gzip_ok_) inflateEnd(&gzip_);
        if (in_ != stdin) std::fclose(in_);
    }
    bool ready() const { return packing_ == Packing::zstd ? zstd_ != nullptr : gzip_ok_; }

    ssize_t read(char *out, size_t size) {
        if (broken_) return fail();
        for (;;) {
            if (pos_ == end_ && !eof_) refill();
            if (broken_) return fail();
            bool more_in = pos_ < end_;
            size_t made = packing_ == Packing::zstd ? unzstd(out, size) : gunzip(out, size);
            if (broken_) return fail();
            if (made > 0) return static_cast<ssize_t>(made);
            if (!more_in && eof_) {
                // The input ended: whole if the last frame or member did.
                if (!whole_) return fail();
                return 0;
            }
        }
    }

private:
    ssize_t fail() {
        broken_ = true;
        errno = EBADMSG;
        return -1;
    }
    void refill() {
        pos_ = 0;
        end_ = std::fread(buf_.data(), 1, buf_.size(), in_);
        if (end_ == 0) {
            eof_ = true;
            if (std::ferror(in_)) broken_ = true;
        }
    }
    size_t unzstd(char *out, size_t size) {
        ZSTD_inBuffer in{buf_.data() + pos_, end_ - pos_, 0};
        ZSTD_outBuffer o{out, size, 0};
        size_t hint = ZSTD_decompressStream(zstd_, &o, &in);
        pos_ += in.pos;
        if (ZSTD_isError(hint)) {
            broken_ = true;
            return 0;
        }
        // 0: a frame is done and everything of it given out. A call that
        // moved nothing says nothing of it (past a frame's end it asks for
        // the next one's header).
        if (in.pos > 0 || o.pos > 0) whole_ = hint == 0;
        return o.pos;
    }
    size_t gunzip(char *out, size_t size) {
        if (whole_ && pos_ < end_) {
            // Another member follows (gzip concatenates them).
            inflateReset(&gzip_);
            whole_ = false;
        }
        gzip_.next_in = reinterpret_cast<Bytef *>(buf_.data() + pos_);
        gzip_.avail_in = static_cast<uInt>(end_ - pos_);
        gzip_.next_out = reinterpret_cast<Bytef *>(out);
        gzip_.avail_out = static_cast<uInt>(std::min<size_t>(size, UINT32_MAX));
        int r = inflate(&gzip_, Z_NO_FLUSH);
        pos_ = end_ - gzip_.avail_in;
        size_t made = static_cast<size_t>(reinterpret_cast<char *>(gzip_.next_out) - out);
        if (r == Z_STREAM_END)
            whole_ = true;
        else if (r != Z_OK && r != Z_BUF_ERROR)
            broken_ = true;
        return made;
    }

    FILE *in_;
    Packing packing_;
    std::vector<char> buf_;
    size_t pos_ = 0, end_ = 0;
    bool eof_ = false, broken_ = false, whole_ = false;
    ZSTD_DStream *zstd_ = nullptr;
    z_stream gzip_{};
    bool gzip_ok_ = false;
};

// Plain text from a pipe, whose first bytes were read to look at them.
class Replay {
public:
    Replay(FILE *in, const unsigned char *head, size_t n) : in_(in), head_(head, head + n) {}
    ~Replay() {
        if (in_ != stdin) std::fclose(in_);
    }
    ssize_t read(char *out, size_t size) {
        if (given_ < head_.size()) {
            size_t n = std::min(size, head_.size() - given_);
            std::memcpy(out, head_.data() + given_, n);
            given_ += n;
            return static_cast<ssize_t>(n);
        }
        size_t n = std::fread(out, 1, size, in_);
        if (n == 0 && std::ferror(in_)) return -1;
        return static_cast<ssize_t>(n);
    }

private:
    FILE *in_;
    std::string head_;
    size_t given_ = 0;
};

template <typename Source>
FILE *stream_of(Source *source) {
    cookie_io_functions_t io{};
    io.read = [](void *c, char *buf, size_t size) {
        return static_cast<Source *>(c)->read(buf, size);
    };
    io.close = [](void *c) {
        delete static_cast<Source *>(c);
        return 0;
    };
    FILE *f = fopencookie(source, "r", io);
    if (!f) delete source;
    return f;
}

// Reads [1, minor, {"timestamp": N ...}] as far as the timestamp.
struct TimestampFinder : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TimestampFinder> {
    int depth = 0, index = 0;  // depth of nesting; index in the top array
    bool key_is_timestamp = false, done = false;
    int64_t timestamp = 0;
    bool Default() {
        if (depth == 1) index++;
        key_is_timestamp = false;
        return !done;
    }
    bool Int64(int64_t i) { return number(i); }
    bool Uint64(uint64_t u) { return number(static_cast<int64_t>(u)); }
    bool Int(int i) { return number(i); }
    bool Uint(unsigned u) { return number(u); }
    bool number(int64_t v) {
        if (depth == 2 && index == 2 && key_is_timestamp) {
            timestamp = v;
            done = true;
            return false;
        }
        return Default();
    }
    bool Key(const char *s, rapidjson::SizeType len, bool) {
        key_is_timestamp = depth == 2 && len == 9 && std::memcmp(s, "timestamp", 9) == 0;
        return true;
    }
    bool StartObject() {
        if (depth == 1 && index != 2) return false;  // no metadata where it belongs
        depth++;
        return true;
    }
    // Leaving the metadata without a timestamp ends the search.
    bool EndObject(rapidjson::SizeType) { return --depth >= 2; }
    bool StartArray() {
        if (depth == 1) return false;  // the root: past the metadata
        depth++;
        return true;
    }
    bool EndArray(rapidjson::SizeType) { return --depth >= 2; }
};

}  // namespace

FILE *scanfile_input(FILE *f) {
    unsigned char head[4];
    long at = std::ftell(f);
    size_t n = std::fread(head, 1, sizeof head, f);
    Packing packing = packing_of(head, n);
    if (packing == Packing::plain) {
        if (at >= 0 && std::fseek(f, at, SEEK_SET) == 0) return f;
        if (n == 0) return f;  // empty, or failed: the reader says which
        return stream_of(new Replay(f, head, n));
    }
    auto *decoder = new Decoder(f, packing, head, n);
    if (!decoder->ready()) {
        delete decoder;
        errno = ENOMEM;
        return nullptr;
    }
    return stream_of(decoder);
}

time_t scanfile_timestamp(const char *file) {
    struct stat st;
    if (std::strcmp(file, "-") == 0 || stat(file, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    FILE *raw = std::fopen(file, "rb");
    if (!raw) return 0;
    FILE *f = scanfile_input(raw);
    if (!f) return 0;
    std::string head(4096, '\0');
    head.resize(std::fread(head.data(), 1, head.size(), f));
    std::fclose(f);
    TimestampFinder finder;
    rapidjson::Reader reader;
    rapidjson::StringStream in(head.c_str());
    reader.Parse(in, finder);
    return finder.done ? static_cast<time_t>(finder.timestamp) : 0;
}
