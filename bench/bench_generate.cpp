// Trees of any size in the shape of a real disk, for the benchmarks of
// scans and imports: names of 12 bytes on average, 10 files a directory
// on average, a few directories of 100,000 entries, depth up to 30. The
// same N and seed give the same tree, as a scan file or on disk.
//
//   bench_generate --file N FILE   a scan file (ncdu's format) of N entries
//   bench_generate --tree N DIR    the same tree made below DIR (files are
//                                  sparse: their sizes cost no disk)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kMaxDepth = 30;
constexpr uint32_t kHugeDir = 100000;

struct Shape {
    std::vector<uint32_t> parent;  // directory i's parent (0: the root's own)
    std::vector<uint32_t> files;   // files in directory i
    std::vector<uint32_t> first_child, child_count, children;
};

// Directories first, each below a random earlier one (nearer ones more
// often, so chains grow deep), then files spread over them.
Shape make_shape(uint64_t entries, std::mt19937_64 &rng) {
    Shape s;
    uint64_t dirs = std::max<uint64_t>(1, entries / 11);
    uint64_t huge = entries >= 20 * kHugeDir ? entries / (20 * kHugeDir) : 0;
    std::vector<uint8_t> depth(dirs, 0);
    s.parent.assign(dirs, 0);
    for (uint64_t i = 1; i < dirs; i++) {
        uint64_t p;
        do {
            // Half the time one of the last hundred, else any.
            p = (rng() & 1) ? i - 1 - rng() % std::min<uint64_t>(i, 100) : rng() % i;
        } while (depth[p] + 1 > kMaxDepth);
        s.parent[i] = static_cast<uint32_t>(p);
        depth[i] = static_cast<uint8_t>(depth[p] + 1);
    }
    s.files.assign(dirs, 0);
    uint64_t left = entries > dirs ? entries - dirs : 0;
    for (uint64_t h = 0; h < huge && left >= kHugeDir; h++) {
        s.files[rng() % dirs] += kHugeDir;
        left -= kHugeDir;
    }
    // The rest: most directories a few files, some many (geometric).
    std::geometric_distribution<uint32_t> few(1.0 / 10.0);
    while (left > 0) {
        uint64_t n = std::min<uint64_t>(left, few(rng) + 1);
        s.files[rng() % dirs] += static_cast<uint32_t>(n);
        left -= n;
    }
    s.first_child.assign(dirs, 0);
    s.child_count.assign(dirs, 0);
    for (uint64_t i = 1; i < dirs; i++) s.child_count[s.parent[i]]++;
    uint32_t at = 0;
    for (uint64_t i = 0; i < dirs; i++) {
        s.first_child[i] = at;
        at += s.child_count[i];
        s.child_count[i] = 0;
    }
    s.children.assign(dirs > 0 ? dirs - 1 : 0, 0);
    for (uint64_t i = 1; i < dirs; i++) {
        uint32_t p = s.parent[i];
        s.children[s.first_child[p] + s.child_count[p]++] = static_cast<uint32_t>(i);
    }
    return s;
}

// Names unique within a directory: a random stem and the entry's number.
std::string make_name(std::mt19937_64 &rng, uint32_t index, bool dir) {
    static const char chars[] = "abcdefghijklmnopqrstuvwxyz0123456789_-";
    size_t stem = 2 + rng() % 11;
    std::string name;
    for (size_t i = 0; i < stem; i++) name += chars[rng() % (sizeof chars - 1)];
    name += dir ? "." : "_";
    name += std::to_string(index);
    if (!dir && rng() % 3) name += ".dat";
    return name;
}

int64_t make_size(std::mt19937_64 &rng) {
    // Mostly small, a long tail up to gigabytes.
    std::lognormal_distribution<double> size(8.0, 2.5);
    return std::min<int64_t>(static_cast<int64_t>(size(rng)), int64_t{1} << 33);
}

struct Emit {
    FILE *f = nullptr;     // a scan file, or
    std::vector<int> fds;  // the directories being made
    uint64_t ino = 1000;
};

void entry_info(Emit &e, const std::string &name, int64_t size, bool dir) {
    std::fprintf(e.f, "{\"name\":\"%s\"", name.c_str());
    if (size)
        std::fprintf(e.f, ",\"asize\":%lld,\"dsize\":%lld", static_cast<long long>(size),
                     static_cast<long long>((size + 4095) / 4096 * 4096));
    uint64_t ino = e.ino++;
    std::fprintf(e.f, ",\"ino\":%llu,\"mtime\":%d}", static_cast<unsigned long long>(ino),
                 1600000000 + static_cast<int>(ino % 100000000));
    (void)dir;
}

void generate(const Shape &s, std::mt19937_64 &rng, Emit &e, const std::string &root) {
    // Depth first through an explicit stack: (directory, next child).
    struct Frame {
        uint32_t dir, next;
    };
    std::vector<Frame> stack{{0, 0}};
    auto open_dir = [&](uint32_t d, const std::string &name) {
        if (e.f) {
            std::fputs(",\n[", e.f);
            entry_info(e, name, 4096, true);
        } else {
            mkdirat(e.fds.back(), name.c_str(), 0755);
            int fd = openat(e.fds.back(), name.c_str(), O_RDONLY | O_DIRECTORY);
            if (fd < 0) {
                std::perror(name.c_str());
                std::exit(1);
            }
            e.fds.push_back(fd);
        }
        for (uint32_t i = 0; i < s.files[d]; i++) {
            std::string file = make_name(rng, i, false);
            int64_t size = make_size(rng);
            if (e.f) {
                std::fputs(",\n", e.f);
                entry_info(e, file, size, false);
            } else {
                int fd = openat(e.fds.back(), file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (fd < 0 || ftruncate(fd, size) != 0) {
                    std::perror(file.c_str());
                    std::exit(1);
                }
                close(fd);
            }
        }
    };
    if (e.f) {
        std::fprintf(e.f,
                     "[1,2,{\"progname\":\"bench_generate\",\"progver\":\"1\","
                     "\"timestamp\":1700000000},\n[");
        entry_info(e, root, 4096, true);
        for (uint32_t i = 0; i < s.files[0]; i++) {
            std::fputs(",\n", e.f);
            entry_info(e, make_name(rng, i, false), make_size(rng), false);
        }
    } else {
        int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0) {
            std::perror(root.c_str());
            std::exit(1);
        }
        e.fds.push_back(fd);
        // The root's files, as open_dir makes them.
        for (uint32_t i = 0; i < s.files[0]; i++) {
            std::string file = make_name(rng, i, false);
            int64_t size = make_size(rng);
            int f = openat(fd, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (f < 0 || ftruncate(f, size) != 0) std::exit(1);
            close(f);
        }
    }
    while (!stack.empty()) {
        Frame &top = stack.back();
        if (top.next == s.child_count[top.dir]) {
            if (e.f)
                std::fputs("]", e.f);
            else
                close(e.fds.back()), e.fds.pop_back();
            stack.pop_back();
            continue;
        }
        uint32_t child = s.children[s.first_child[top.dir] + top.next];
        open_dir(child, make_name(rng, top.next++, true));
        stack.push_back({child, 0});
    }
    if (e.f) std::fputs("]\n", e.f);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 4 || (std::strcmp(argv[1], "--file") && std::strcmp(argv[1], "--tree"))) {
        std::fprintf(stderr, "usage: bench_generate --file N FILE | --tree N DIR\n");
        return 2;
    }
    uint64_t entries = std::strtoull(argv[2], nullptr, 10);
    std::mt19937_64 rng(entries);
    Shape shape = make_shape(entries, rng);
    Emit e;
    std::string root = argv[3];
    if (argv[1][2] == 'f') {
        e.f = std::fopen(argv[3], "w");
        if (!e.f) {
            std::perror(argv[3]);
            return 1;
        }
        generate(shape, rng, e, "/generated");
        return std::fclose(e.f) == 0 ? 0 : 1;
    }
    mkdir(argv[3], 0755);
    generate(shape, rng, e, root);
    return 0;
}
