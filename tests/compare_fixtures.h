// What the comparison tests share: a tree with one change of each kind,
// the totals of a directory tree as the file system has them (an oracle
// independent of the scan), and compressed copies of files.
#pragma once

#include <ftw.h>
#include <sys/stat.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdio>
#include <map>
#include <string>

#include "tests/support_core.h"

// rel path ("" for the root) -> apparent total: the entry's own size, and
// for a directory all below it; `dir_sizes` false leaves directories' own
// sizes out (as a file of gdu's has none).
inline std::map<std::string, int64_t> fs_totals(const std::string &root, bool dir_sizes) {
    static std::map<std::string, int64_t> *totals;
    static size_t root_len;
    static bool with_dirs;
    std::map<std::string, int64_t> result;
    totals = &result;
    root_len = root.size();
    with_dirs = dir_sizes;
    nftw(
        root.c_str(),
        [](const char *path, const struct stat *st, int, struct FTW *) {
            std::string rel = std::string(path).substr(root_len);
            if (!rel.empty()) rel = rel.substr(1);
            int64_t own = S_ISDIR(st->st_mode) && !with_dirs ? 0 : st->st_size;
            (*totals)[rel] += own;
            for (std::string up = rel; !up.empty();) {
                size_t slash = up.rfind('/');
                up = slash == std::string::npos ? "" : up.substr(0, slash);
                (*totals)[up] += own;
            }
            return 0;
        },
        16, FTW_PHYS);
    return result;
}

// The fixture's tree before its changes.
inline void make_before(TempTree &t) {
    t.file("src/a/grows", 1000);
    t.file("src/a/b/same", 500);
    t.file("src/gone/f3", 300);
    t.file("src/gone/sub/f5", 20);
    t.file("src/old/f4", 70);
    t.file("src/shrinks", 5000);
    t.file("src/keep/same", 123);
}

// A file grown, one shrunk, a directory deleted, files added deep down, a
// directory renamed (old -> new).
inline void make_changes(TempTree &t) {
    t.file("src/a/grows", 3000);
    t.file("src/shrinks", 1000);
    nftw(
        t.path("src/gone").c_str(),
        [](const char *path, const struct stat *, int, struct FTW *) { return remove(path); },
        16, FTW_PHYS | FTW_DEPTH);
    t.file("src/e/x/y/deep", 42);
    t.file("src/e/x/y/deeper", 8);
    std::rename(t.path("src/old").c_str(), t.path("src/new").c_str());
}

inline void write_zstd(const std::string &file, const std::string &text) {
    std::string packed(ZSTD_compressBound(text.size()), '\0');
    ZSTD_CCtx *cctx = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1);
    size_t n = ZSTD_compress2(cctx, packed.data(), packed.size(), text.data(), text.size());
    ZSTD_freeCCtx(cctx);
    packed.resize(ZSTD_isError(n) ? 0 : n);
    test_write_file(file, packed);
}

inline void write_gzip(const std::string &file, const std::string &text) {
    gzFile gz = gzopen(file.c_str(), "wb");
    gzwrite(gz, text.data(), static_cast<unsigned>(text.size()));
    gzclose(gz);
}
