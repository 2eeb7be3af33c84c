// Comparing the shown tree with an earlier scan: exact signed changes for
// each kind of change whoever wrote the old scan (brelm, ncdu, gdu), plain
// or compressed; ghosts of deleted entries that weigh nothing and leave no
// trace; a tree compared with itself shows no change.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <string>
#include <vector>

#include "core/compare.h"
#include "core/compare_report.h"
#include "core/scanfile.h"
#include "core/scanner.h"
#include "core/util.h"
#include "tests/compare_fixtures.h"
#include "tests/scan_fixtures.h"

namespace {

class Compare : public ScanTreeTest {
protected:
    void TearDown() override {
        compare_set_observers(CompareObservers{});
        ScanTreeTest::TearDown();
    }
    ScanObserverScope headless_;
    TempTree t;
};

// The path of `node` below the scanned root "src" ("" for the root).
std::string rel_of(GNode *node) {
    std::string rel;
    for (GNode *n = node; n && !NODE_IS_METANODE(n->parent); n = n->parent)
        rel = rel.empty() ? NODE_NAME(n) : std::string(NODE_NAME(n)) + "/" + rel;
    return rel;
}

// Every node below the metanode, in display order, ghosts included.
std::vector<GNode *> all_nodes() {
    std::vector<GNode *> out;
    std::vector<GNode *> stack{root_dnode()};
    while (!stack.empty()) {
        GNode *n = stack.back();
        stack.pop_back();
        out.push_back(n);
        std::vector<GNode *> children;
        for (GNode *c = n->children; c; c = c->next) children.push_back(c);
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    return out;
}

GNode *node_at(const std::string &rel) {
    for (GNode *n : all_nodes())
        if (rel_of(n) == rel) return n;
    return nullptr;
}

// What the tree weighs and holds, node by node, without the ids (a part read
// again gets new ones) and without ghosts.
std::string shape() {
    std::string out;
    for (GNode *n : all_nodes()) {
        if (compare_is_ghost(n)) continue;
        out += rel_of(n) + ":" + std::to_string(static_cast<int>(NODE_KIND(n))) + ":" +
               std::to_string(NODE_DESC(n)->size);
        if (NODE_IS_DIR(n)) {
            out += ":" + std::to_string(DIR_NODE_DESC(n)->subtree_size);
            for (uint32_t c : DIR_NODE_DESC(n)->subtree_counts) out += "," + std::to_string(c);
        }
        out += "\n";
    }
    return out;
}

std::string scan_file_text() {
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    scanfile_write_stream(f);
    std::fclose(f);
    std::string text(buf, len);
    free(buf);
    // The time of writing is no part of the tree.
    size_t at = text.find("\"timestamp\":");
    if (at != std::string::npos) text.erase(at, text.find('}', at) - at);
    return text;
}

const char *change_name(Change c) {
    static const char *const names[] = {"none",   "unchanged", "grown",
                                        "shrunk", "added",     "deleted"};
    return names[static_cast<int>(c)];
}

struct Writer {
    const char *name;
    bool dir_sizes;  // the file has directories' own sizes
};

// Each kind of change, matched by path, with the exact signed change of
// every node; directories change by their totals.
TEST_F(Compare, EveryChangeIsExactWhoeverWroteTheOldScan) {
    const Writer writers[] = {{"brelm", true}, {"ncdu", true}, {"gdu", false}};
    for (const Writer &w : writers) {
        SCOPED_TRACE(w.name);
        TempTree tree;
        make_before(tree);
        std::string old = tree.path("old.json"), src = tree.path("src");
        if (std::string(w.name) == "brelm") {
            scan_tree(src.c_str());
            std::string error;
            ASSERT_TRUE(scanfile_write(old.c_str(), &error)) << error;
        } else {
            std::vector<std::string> args = {std::string("/usr/bin/") + w.name, "-o", old, src};
            if (std::string(w.name) == "ncdu") args.insert(args.begin() + 1, "-e");
            ProcessResult r = test_run(args);
            ASSERT_EQ(r.status, 0) << r.err;
        }
        std::map<std::string, int64_t> before = fs_totals(src, w.dir_sizes);
        make_changes(tree);
        std::map<std::string, int64_t> after = fs_totals(src, true);
        scan_tree(src.c_str());
        GError *error = nullptr;
        ASSERT_TRUE(compare_with_file(old.c_str(), &error)) << error->message;
        ASSERT_TRUE(compare_active());

        struct Expect {
            const char *rel;
            Change change;
        } expected[] = {
            {"", Change::grown},         {"a", Change::grown},
            {"a/grows", Change::grown},  {"a/b/same", Change::unchanged},
            {"shrinks", Change::shrunk}, {"keep/same", Change::unchanged},
            {"gone", Change::deleted},   {"old", Change::deleted},
            {"new", Change::added},      {"new/f4", Change::added},
            {"e", Change::added},        {"e/x/y/deep", Change::added},
        };
        for (const Expect &e : expected) {
            SCOPED_TRACE(e.rel);
            GNode *n = node_at(e.rel);
            ASSERT_NE(n, nullptr);
            EXPECT_STREQ(change_name(compare_change(n)), change_name(e.change));
            bool deleted = e.change == Change::deleted;
            int64_t now = deleted ? 0 : after.at(e.rel);
            int64_t then = e.change == Change::added ? 0 : before.at(e.rel);
            EXPECT_EQ(compare_old_size(n), then);
            EXPECT_EQ(compare_delta(n), now - then);
            EXPECT_EQ(compare_is_ghost(n), deleted);
        }
        // A deleted directory is one ghost, of its old kind, holding its
        // old total; nothing of what was below it comes back.
        GNode *gone = node_at("gone");
        EXPECT_TRUE(NODE_IS_DIR(gone));
        EXPECT_EQ(gone->children, nullptr);
        EXPECT_EQ(node_at("gone/f3"), nullptr);
        // Every node of the tree is matched, added or a ghost.
        for (GNode *n : all_nodes()) EXPECT_NE(compare_change(n), Change::none) << rel_of(n);
        compare_clear();
    }
}

// Ghosts weigh nothing and leave no trace: totals, counts, statistics and
// the scan file written are those of the tree as scanned; clearing, a
// rescan of a part and a new scan take them out again.
TEST_F(Compare, GhostsLeaveTheTreeAsScanned) {
    make_before(t);
    std::string old = t.path("old.json"), src = t.path("src");
    scan_tree(src.c_str());
    std::string error;
    ASSERT_TRUE(scanfile_write(old.c_str(), &error)) << error;
    make_changes(t);
    scan_tree(src.c_str());
    const std::string scanned = shape();
    const std::string written = scan_file_text();
    const uint32_t nodes = scan_node_count();

    static std::vector<GNode *> handed;
    static int changes;
    handed.clear();
    changes = 0;
    compare_set_observers(CompareObservers{
        [] { changes++; },
        [](GNode **table, uint32_t count) {
            handed.assign(table, table + count);
            mem_free(table);
        },
    });
    struct Step {
        const char *what;
        void (*undo)(const std::string &src);
    } steps[] = {
        {"cleared", [](const std::string &) { compare_clear(); }},
        {"part read again",
         [](const std::string &) { ASSERT_TRUE(scan_subtree(node_at("a"), nullptr)); }},
        {"scanned again", [](const std::string &src) { scan_tree(src.c_str()); }},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        changes = 0;
        std::vector<uint32_t> counts(scan_stat_counts, scan_stat_counts + NUM_NODE_KINDS);
        std::vector<int64_t> bytes(scan_stat_bytes, scan_stat_bytes + NUM_NODE_KINDS);
        GError *gerror = nullptr;
        ASSERT_TRUE(compare_with_file(old.c_str(), &gerror));
        EXPECT_EQ(changes, 1);
        GNode *gone = node_at("gone"), *old_dir = node_at("old");
        ASSERT_TRUE(gone && old_dir);
        EXPECT_EQ(node_at(""), root_dnode());
        // Ghosts have ids after the tree's, in the table handed out.
        EXPECT_GE(NODE_ID(gone), nodes);
        EXPECT_EQ(scan_node_count(), static_cast<uint32_t>(handed.size()));
        ASSERT_LT(NODE_ID(gone), handed.size());
        EXPECT_EQ(handed[NODE_ID(gone)], gone);
        EXPECT_EQ(handed[NODE_ID(root_dnode())], root_dnode());
        // What a ghost weighs now.
        EXPECT_EQ(NODE_DESC(gone)->size, 0);
        EXPECT_EQ(DIR_NODE_DESC(gone)->subtree_size, 0);
        EXPECT_EQ(scan_file_text(), written);
        EXPECT_EQ(std::vector<uint32_t>(scan_stat_counts, scan_stat_counts + NUM_NODE_KINDS),
                  counts);
        EXPECT_EQ(std::vector<int64_t>(scan_stat_bytes, scan_stat_bytes + NUM_NODE_KINDS),
                  bytes);
        EXPECT_EQ(shape(), scanned);
        step.undo(src);
        EXPECT_FALSE(compare_active());
        EXPECT_EQ(changes, 2);
        EXPECT_EQ(node_at("gone"), nullptr);
        EXPECT_EQ(shape(), scanned);
        EXPECT_EQ(scan_file_text(), written);
        EXPECT_EQ(compare_change(root_dnode()), Change::none);
    }
}

// Compared with its own scan, a tree shows no change, however it is weighed.
TEST_F(Compare, ATreeComparedWithItselfShowsNoChange) {
    make_before(t);
    t.file("src/links/one", 4000);
    ASSERT_EQ(link(t.path("src/links/one").c_str(), t.path("src/links/two").c_str()), 0);
    std::string old = t.path("old.json"), src = t.path("src");
    struct Case {
        const char *what;
        ScanOptions options;
        bool link_ids;  // written as an export writes it, with the inodes
    } cases[] = {
        {"apparent sizes", {}, false},
        {"disk usage", {.disk_usage = true}, false},
        {"links once, as exported", {.links_once = true}, true},
        // As the window writes it (the history): without inodes.
        {"links once, as the window writes it", {.links_once = true}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        scan_set_options(c.options);
        scan_keep_link_ids(c.link_ids);
        scan_tree(src.c_str());
        std::string error;
        ASSERT_TRUE(scanfile_write(old.c_str(), &error)) << error;
        scan_keep_link_ids(false);
        scan_tree(src.c_str());
        ASSERT_TRUE(compare_with_file(old.c_str(), nullptr));
        for (GNode *n : all_nodes())
            EXPECT_STREQ(change_name(compare_change(n)), "unchanged") << rel_of(n);
        EXPECT_TRUE(compare_ranked(true, 100).empty());
        EXPECT_TRUE(compare_ranked(false, 100).empty());
        EXPECT_EQ(compare_report(0), "");
    }
    scan_set_options(ScanOptions{});
}

// The old scan plain, zstd- or gzip-compressed reads the same; a broken or
// cut compressed file is refused with a message and leaves the tree alone.
TEST_F(Compare, CompressedScansReadAsPlainOnes) {
    make_before(t);
    std::string src = t.path("src");
    scan_tree(src.c_str());
    std::string error;
    ASSERT_TRUE(scanfile_write(t.path("plain.json").c_str(), &error)) << error;
    const std::string text = test_read_file(t.path("plain.json"));
    write_zstd(t.path("scan.zst"), text);
    write_gzip(t.path("scan.gz"), text);
    // Named as what they are not: the first bytes tell.
    write_zstd(t.path("zstd.json"), text);
    std::string zst = test_read_file(t.path("scan.zst")),
                gz = test_read_file(t.path("scan.gz"));
    test_write_file(t.path("cut.zst"), zst.substr(0, zst.size() / 2));
    test_write_file(t.path("cut.gz"), gz.substr(0, gz.size() / 2));
    std::string flipped = zst;
    flipped[flipped.size() / 2] ^= 0x55;
    test_write_file(t.path("flipped.zst"), flipped);
    make_changes(t);
    scan_tree(src.c_str());
    const std::string scanned = shape();
    struct Case {
        const char *file;
        bool reads;
    } cases[] = {
        {"plain.json", true}, {"scan.zst", true},     {"scan.gz", true}, {"zstd.json", true},
        {"cut.zst", false},   {"flipped.zst", false}, {"cut.gz", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        GError *gerror = nullptr;
        bool read = compare_with_file(t.path(c.file).c_str(), &gerror);
        EXPECT_EQ(read, c.reads);
        EXPECT_EQ(compare_active(), c.reads);
        if (read) {
            EXPECT_EQ(compare_delta(node_at("a/grows")), 2000);
            EXPECT_STREQ(change_name(compare_change(node_at("gone"))), "deleted");
        } else {
            ASSERT_NE(gerror, nullptr);
            EXPECT_NE(std::string(gerror->message).find(c.file), std::string::npos)
                << gerror->message;
            g_error_free(gerror);
            EXPECT_EQ(shape(), scanned);
        }
        compare_clear();
    }
}

// The report: largest changes first, whichever way, one line each with the
// signed change, the new size and the path; --top cuts it; a scan file in
// place of the tree too; nothing changed, nothing said.
TEST_F(Compare, TheReportListsTheLargestChanges) {
    make_before(t);
    std::string old = t.path("old.json.zst"), src = t.path("src");
    ProcessResult w = test_run({BRELM_BINARY, "-o", t.path("old.json"), src});
    ASSERT_EQ(w.status, 0) << w.err;
    write_zstd(old, test_read_file(t.path("old.json")));
    std::map<std::string, int64_t> before = fs_totals(src, true);
    make_changes(t);
    std::map<std::string, int64_t> after = fs_totals(src, true);
    ASSERT_EQ(test_run({BRELM_BINARY, "-o", t.path("new.json"), src}).status, 0);
    write_gzip(t.path("new.json.gz"), test_read_file(t.path("new.json")));

    auto line = [&](const std::string &rel, bool deleted = false, bool added = false) {
        int64_t now = deleted ? 0 : after.at(rel), then = added ? 0 : before.at(rel);
        std::string path = rel.empty() ? src : src + "/" + rel;
        return (now > then ? "+" : "") + std::to_string(now - then) + "\t" +
               std::to_string(now) + "\t" + path + "\n";
    };
    struct Row {
        std::string text;
        int64_t size;
    };
    std::vector<Row> rows;
    auto add = [&](const std::string &rel, bool deleted = false, bool added = false) {
        int64_t now = deleted ? 0 : after.at(rel), then = added ? 0 : before.at(rel);
        rows.push_back({line(rel, deleted, added), now > then ? now - then : then - now});
    };
    add("");
    add("a");
    add("a/grows");
    add("shrinks");
    add("gone", true);
    add("new", false, true);
    add("new/f4", false, true);
    add("old", true);
    add("e", false, true);
    add("e/x", false, true);
    add("e/x/y", false, true);
    add("e/x/y/deep", false, true);
    add("e/x/y/deeper", false, true);
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Row &a, const Row &b) { return a.size > b.size; });
    // Ties (a directory and the one file that changed in it; a rename)
    // put what grew first, then a directory before what it holds: as
    // added above.
    std::string all;
    for (const Row &r : rows) all += r.text;
    std::string top3 = rows[0].text + rows[1].text + rows[2].text;

    struct Case {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"--compare", old, "-o", "-", src}, all},
        {{"--compare", old, "--top", "3", "-o", "-", src}, top3},
        {{"--compare", old, "-f", t.path("new.json.gz"), "-o", "-", "--top", "0"}, all},
        {{"--compare", t.path("new.json"), "-o", "-", src}, ""},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {BRELM_BINARY};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ProcessResult r = test_run(args, {"DISPLAY="});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out) << c.args[1];
    }
    // Refused: what is wrong is said, and nothing is written.
    struct Refused {
        std::vector<std::string> args;
        int status;
        std::string says;
    } refused[] = {
        {{"--compare", t.path("missing.json"), "-o", "-", src}, 1, "missing.json"},
        {{"--compare", old, "--top", "many", "-o", "-", src}, 1, "many"},
        {{"--compare", old, "-o", "-", t.path("missing")}, 1, "missing"},
    };
    for (const Refused &c : refused) {
        std::vector<std::string> args = {BRELM_BINARY};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ProcessResult r = test_run(args, {"DISPLAY=", "LC_ALL=C"});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

}  // namespace
