// The command lines that write a scan file without a display: a scan of a
// directory, or another scan file read and written again (which turns the
// peers' files into brelm's and back).
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/node.h"
#include "core/scanfile.h"
#include "core/scanner.h"
#include "core/util.h"

namespace {

// The name of the output as given where the command was, whatever the
// current directory is by the time it is written.
std::string output_name(const char *file) {
    std::string out = file;
    if (out != "-" && out[0] != '/') out = std::string(current_dir()) + "/" + out;
    return out;
}

// One line on standard error for each directory of the tree that could not
// be read, as du says it; the number of them.
size_t report_unreadable() {
    size_t count = 0;
    std::vector<GNode *> stack{root_dnode()};
    std::vector<GNode *> below;
    while (!stack.empty()) {
        GNode *dnode = stack.back();
        stack.pop_back();
        if (DIR_NODE_DESC(dnode)->dir_flags & DIR_READ_ERROR) {
            count++;
            std::string path = node_path(dnode);
            // The scan keeps no reason; asking again gives it.
            int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            int err = errno;
            if (fd >= 0) close(fd);
            if (fd >= 0)
                // Translators: %s is the directory.
                std::fprintf(stderr, _("brelm: cannot read directory %s\n"), path.c_str());
            else
                // Translators: the directory, then the reason.
                std::fprintf(stderr, _("brelm: cannot read directory %s: %s\n"), path.c_str(),
                             std::strerror(err));
        }
        below.clear();
        for (GNode *c = dnode->children; c; c = c->next)
            if (NODE_IS_DIR(c)) below.push_back(c);
        stack.insert(stack.end(), below.rbegin(), below.rend());
    }
    std::fflush(stderr);
    return count;
}

int write_current_tree(const std::string &file) {
    std::string error;
    bool ok = scanfile_write(file.c_str(), &error);
    scan_keep_link_ids(false);
    if (!ok) {
        std::fprintf(stderr, "brelm: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int scanfile_export_main(const char *file, const char *dir) {
    // The scan makes the root the current directory.
    std::string out = output_name(file);
    // The scan falls back to the current directory for a root it cannot
    // enter; an export of the wrong tree would be worse than none.
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || fchdir(fd) != 0) {
        int err = errno;
        if (fd >= 0) close(fd);
        char buf[4096];
        // Translators: %s is the directory to export, then the reason.
        std::snprintf(buf, sizeof buf, _("cannot scan %s: %s"), dir, std::strerror(err));
        std::fprintf(stderr, "brelm: %s\n", buf);
        return 1;
    }
    close(fd);
    scan_set_observer(nullptr);
    scan_keep_link_ids(true);
    scan_tree(".");
    // As du: the tree is written whole, and the status says it is not all.
    bool unreadable = report_unreadable() > 0;
    int status = write_current_tree(out);
    return status != 0 ? status : unreadable ? 1 : 0;
}

int scanfile_convert_main(const char *file, const char *from) {
    std::string error;
    ScanFileTree tree;
    if (!scanfile_read(from, &tree, &error)) {
        std::fprintf(stderr, "brelm: %s\n", error.c_str());
        return 1;
    }
    scan_set_observer(nullptr);
    scan_keep_link_ids(true);
    scanfile_build(tree);
    // Written from the tree alone: the file's copy goes first.
    tree = ScanFileTree{};
    return write_current_tree(output_name(file));
}
