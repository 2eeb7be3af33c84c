// A directory's names, read from its open descriptor.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "core/scan_internal.h"

// Appends one directory's names to the shared stacks and sorts only the offsets, so the bytes stay
// where they were written. The sizes on entry mark where this listing starts: a failed read cuts
// back to them, and the sort leaves earlier listings alone.
bool ScanListing::read(int fd) {
    // Reads the descriptor itself (getdents64): a directory stream would
    // cost another descriptor, two more calls and a buffer per directory.
    alignas(8) thread_local char buf[32768];
    size_t first = offsets_.size(), bytes_begin = bytes_.size();
    for (;;) {
        ssize_t got = getdents64(fd, buf, sizeof buf);
        if (got == 0) break;
        if (got < 0) {
            truncate(first, bytes_begin);
            return false;
        }
        for (ssize_t pos = 0; pos < got;) {
            auto *ent = reinterpret_cast<struct dirent64 *>(buf + pos);
            pos += ent->d_reclen;
            const char *n = ent->d_name;
            if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
            // Taken before the insert, so it is where the name starts: "ab" then "c" on empty
            // stacks give 0 and 3.
            offsets_.push_back(static_cast<uint32_t>(bytes_.size()));
            bytes_.insert(bytes_.end(), n, n + std::strlen(n) + 1);
        }
    }
    // Fetched only after the last insert, which may have moved the bytes.
    const char *base = bytes_.data();
    std::sort(offsets_.begin() + first, offsets_.end(),
              [base](uint32_t a, uint32_t b) { return std::strcoll(base + a, base + b) < 0; });
    return true;
}

void ScanListing::truncate(size_t count, size_t bytes) {
    offsets_.resize(count);
    bytes_.resize(bytes);
}

// Swapping with an empty vector frees the memory, which a resize would keep, but drops the
// contents too: call it only once no listed name is needed. Each stack is judged by its own
// capacity, offsets above 1024 entries.
void ScanListing::trim() {
    constexpr size_t kKeep = size_t{4} << 10;
    if (bytes_.capacity() > kKeep) std::vector<char>().swap(bytes_);
    if (offsets_.capacity() * sizeof(uint32_t) > kKeep) std::vector<uint32_t>().swap(offsets_);
}
