// Writing the current tree as a scan file: one entry a line, as the peers
// write it, so the file reads well in a pager and diffs line by line.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "core/compare.h"
#include "core/scanfile.h"
#include "core/scanfile_output.h"
#include "core/scanner.h"
#include "core/util.h"

namespace {

class Out {
public:
    explicit Out(FILE *f) : f_(f) { buf_.reserve(kFlushAt + 4096); }
    void text(const char *s) { buf_.append(s); }
    template <typename Integer>
    void number(Integer v) {
        char digits[24];
        auto r = std::to_chars(digits, digits + sizeof digits, v);
        buf_.append(digits, r.ptr);
    }
    // Devices and inodes are unsigned, and may be past the signed range.
    template <typename Integer>
    void field(const char *key, Integer v) {
        buf_ += ",\"";
        buf_ += key;
        buf_ += "\":";
        number(v);
    }
    // Names are the file system's bytes: what is not UTF-8 passes through
    // unchanged, as the format has it; what JSON cannot hold raw is
    // escaped, and DEL too, which ncdu refuses raw.
    void string(const char *s) {
        buf_ += '"';
        for (; *s; s++) {
            unsigned char c = static_cast<unsigned char>(*s);
            switch (c) {
                case '"':
                    buf_ += "\\\"";
                    break;
                case '\\':
                    buf_ += "\\\\";
                    break;
                case '\n':
                    buf_ += "\\n";
                    break;
                case '\t':
                    buf_ += "\\t";
                    break;
                case '\r':
                    buf_ += "\\r";
                    break;
                default:
                    if (c < 0x20 || c == 0x7f) {
                        char esc[8];
                        std::snprintf(esc, sizeof esc, "\\u%04x", c);
                        buf_ += esc;
                    } else {
                        buf_ += static_cast<char>(c);
                    }
            }
        }
        buf_ += '"';
    }
    void maybe_flush() {
        if (buf_.size() >= kFlushAt) flush();
    }
    bool flush() {
        if (!buf_.empty() && std::fwrite(buf_.data(), 1, buf_.size(), f_) != buf_.size())
            failed_ = true;
        buf_.clear();
        return !failed_;
    }

private:
    static constexpr size_t kFlushAt = size_t{1} << 20;
    FILE *f_;
    std::string buf_;
    bool failed_ = false;
};

void write_info(Out &out, GNode *node, const char *name) {
    const NodeDesc *d = NODE_DESC(node);
    out.text("{\"name\":");
    out.string(name);
    if (int64_t asize = node_apparent_size(d)) out.field("asize", asize);
    if (int64_t dsize = node_disk_size(d)) out.field("dsize", dsize);
    out.field("uid", d->owner_id);
    out.field("gid", d->group_id);
    // Without permissions (a tree read from a file that had none) the mode
    // would claim "no access"; the kind alone is then told by notreg.
    bool special = d->kind != NodeKind::directory && d->kind != NodeKind::regularfile;
    if ((d->mode & 07777) || (special && d->kind != NodeKind::unknown))
        out.field("mode", d->mode);
    // Before 1970 too, as read (gdu writes such times; ncdu refuses them).
    out.field("mtime", static_cast<int64_t>(d->modify_time));
    // What ncdu and gdu need to count the names of one file once: the
    // device too, since the tree may span file systems. A later name of a
    // file counted at another has no link count (gdu's mark, from format 2
    // on).
    NodeLinkId link;
    if (node_link_id(d, &link)) {
        out.field("dev", link.dev);
        out.field("ino", link.ino);
        int links = d->links & NODE_LINK_COUNT;
        if (links && !link.later_name) out.field("nlink", links);
        out.text(",\"hlnkc\":true");
    } else if (d->links & NODE_COUNTED_ELSEWHERE) {
        // A tree made for the window keeps no inodes, but a name it counted
        // at another must not weigh again when the file is read back (as
        // the history and an interrupted rescan read it): gdu's mark alone.
        out.text(",\"hlnkc\":true");
    }
    if (special) out.text(",\"notreg\":true");
    // Ours: the peers read the node as one file of the summed sizes.
    if (uint32_t folded = node_folded_count(d)) out.field("folded", folded);
    if (NODE_IS_DIR(node) && (DIR_NODE_DESC(node)->dir_flags & DIR_READ_ERROR))
        out.text(",\"read_error\":true");
    // The format's word, which ncdu reads as its own (it writes "othfs",
    // which it then reads back as a pattern).
    if (NODE_IS_DIR(node) && (DIR_NODE_DESC(node)->dir_flags & DIR_OTHER_FS))
        out.text(",\"excluded\":\"otherfs\"");
    out.text("}");
}

// Every node below the root in display order, through the tree's own links:
// no depth is too deep for it. `visit(node, entering)`: a directory is
// visited entering, and once more leaving after its contents.
template <typename Visit>
void walk_tree(GNode *root, Visit visit) {
    GNode *n = root->children;
    while (n) {
        // A deleted entry that a comparison shows where it was is no part
        // of the tree read (and has no children).
        bool ghost = compare_is_ghost(n);
        bool dir = !ghost && NODE_IS_DIR(n);
        if (!ghost) visit(n, true);
        if (dir && n->children) {
            n = n->children;
            continue;
        }
        if (dir) visit(n, false);
        while (!n->next && n->parent != root) {
            n = n->parent;
            visit(n, false);
        }
        n = n->next;
    }
}

// From format 2 on, a name marked as one of several without a link count is
// a later name, counted at another. A tree read from an older file has such
// names that count (their files give no link counts): it is written in the
// older format, where they mean what they meant.
int format_minor(GNode *root) {
    bool older = false;
    walk_tree(root, [&older](GNode *n, bool entering) {
        const NodeDesc *d = NODE_DESC(n);
        NodeLinkId link;
        if (entering && !older && node_link_id(d, &link) && !link.later_name &&
            !(d->links & NODE_LINK_COUNT))
            older = true;
    });
    return older ? 1 : 2;
}

// The tree in display order.
bool write_tree_named(FILE *f, const char *root_name) {
    Out out(f);
    GNode *root = root_dnode();
    out.text(format_minor(root) == 1 ? "[1,1," : "[1,2,");
    out.text("{\"progname\":\"brelm\",\"progver\":\"" BRELM_VERSION "\",\"timestamp\":");
    out.number(static_cast<int64_t>(std::time(nullptr)));
    out.text("},\n[");
    write_info(out, root, root_name);
    walk_tree(root, [&out](GNode *n, bool entering) {
        if (!entering) {
            out.text("]");
            return;
        }
        out.text(NODE_IS_DIR(n) ? ",\n[" : ",\n");
        write_info(out, n, NODE_NAME(n));
        out.maybe_flush();
    });
    out.text("]]\n");
    return out.flush();
}

bool write_tree(FILE *f) {
    return write_tree_named(f, node_path(root_dnode()));
}

}  // namespace

bool scanfile_write_stream(FILE *f, const char *root_name) {
    return root_name ? write_tree_named(f, root_name) : write_tree(f);
}

bool scanfile_write(const char *file, std::string *error) {
    return scanfile_output(file, write_tree, error);
}
