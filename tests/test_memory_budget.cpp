// A tree past its memory budget is read in a reduced form: every directory
// and every total as du gives them, each directory's largest files as
// nodes, the others folded into one node per directory, and the scan file
// written of it holds the same totals.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/scanfile.h"
#include "core/scanner.h"
#include "tests/scan_fixtures.h"
#include "tests/support.h"

namespace {

// A tree with what folding must leave alone: a directory larger than the
// slices its statuses are taken in by several threads, files of several
// names, a symbolic link, an empty file and a deep chain.
struct BudgetTree {
    TempTree t;
    BudgetTree() {
        for (int i = 0; i < 5000; i++) t.file("wide/f" + std::to_string(i), (i * 37) % 5000);
        for (int d = 0; d < 20; d++)
            for (int i = 0; i < 30; i++)
                t.file("many/d" + std::to_string(d) + "/g" + std::to_string(i), 100 + d * i);
        t.file("many/d3/linked", 9000);
        EXPECT_EQ(link(t.path("many/d3/linked").c_str(), t.path("many/d4/again").c_str()), 0);
        t.symlink("linked", "many/d3/link");
        t.file("many/d5/empty", 0);
        std::string deep = "deep";
        for (int i = 0; i < 40; i++) deep += "/l";
        for (int i = 0; i < 10; i++) t.file(deep + "/h" + std::to_string(i), 10 * i);
        // Read last, when the rest has taken what a budget of some hundred
        // kilobytes allows.
        for (int i = 0; i < 50; i++) t.file("zz/last" + std::to_string(i), i);
    }
};

int64_t du_bytes(const std::string &root, bool on_disk) {
    ProcessResult du =
        test_run(on_disk ? std::vector<std::string>{"/usr/bin/du", "-s", "-B1", root}
                         : std::vector<std::string>{"/usr/bin/du", "-s", "--apparent-size",
                                                    "-B1", root});
    EXPECT_EQ(du.status, 0) << du.err;
    return std::atoll(du.out.c_str());
}

uint64_t count_of(const std::string &root, const char *type) {
    std::vector<std::string> argv{"/usr/bin/find", root, "-mindepth", "1"};
    if (type) argv.insert(argv.end(), {"-type", type});
    ProcessResult find = test_run(argv);
    EXPECT_EQ(find.status, 0) << find.err;
    uint64_t n = 0;
    for (char c : find.out) n += c == '\n';
    return n;
}

struct Totals {
    int64_t size;
    uint64_t entries, files;
    bool operator==(const Totals &) const = default;
};

Totals totals_of(GNode *root) {
    const DirNodeDesc *d = DIR_NODE_DESC(root);
    uint64_t entries = 0;
    for (int k = 1; k < NUM_NODE_KINDS; k++) entries += d->subtree_counts[k];
    return Totals{d->node.size + d->subtree_size, entries,
                  d->subtree_counts[static_cast<int>(NodeKind::regularfile)]};
}

// Walks the tree: what the folded nodes stand for, and that none breaks a
// rule of folding (more than one file each, at most the kept number beside
// them, never a file of several names).
struct Folds {
    uint64_t nodes = 0, files = 0;
    bool linked_kept = true;
};
Folds check_folds(GNode *top) {
    Folds f;
    std::vector<GNode *> stack{top};
    while (!stack.empty()) {
        GNode *n = stack.back();
        stack.pop_back();
        int files = 0;
        bool folded_here = false;
        for (GNode *c = n->children; c; c = c->next) {
            const NodeDesc *d = NODE_DESC(c);
            if (NODE_IS_DIR(c)) stack.push_back(c);
            if (node_folded_count(d)) {
                EXPECT_GE(node_folded_count(d), 2u) << NODE_NAME(c);
                EXPECT_EQ(d->kind, NodeKind::regularfile);
                EXPECT_FALSE(folded_here) << "two folded nodes in " << NODE_NAME(n);
                folded_here = true;
                f.nodes++;
                f.files += node_folded_count(d);
            } else if (d->kind == NodeKind::regularfile && (d->links & NODE_LINK_COUNT) <= 1) {
                files++;
            }
        }
        if (folded_here) {
            EXPECT_LE(files, 32) << "kept beside a folded node in " << NODE_NAME(n);
        }
    }
    return f;
}

class MemoryBudget : public ScanTreeTest {
protected:
    void TearDown() override {
        scan_set_memory_budget(0);
        scan_set_workers(0);
        scan_set_options(ScanOptions{});
        ScanTreeTest::TearDown();
    }
};

TEST_F(MemoryBudget, AReducedScanKeepsEveryTotalAsDuGivesIt) {
    BudgetTree tree;
    const std::string &root = tree.t.root();
    uint64_t entries = count_of(root, nullptr), files = count_of(root, "f");
    ScanObserverScope headless;
    enum Reduced { NO, YES, SOME };  // SOME: as the threads' pace has it
    struct Case {
        const char *budget;
        int workers;
        bool on_disk;
        Reduced reduced;
    } cases[] = {
        {"1T", 1, false, NO}, {"1", 1, false, YES},    {"1", 4, false, YES},
        {"1", 4, true, YES},  {"400K", 1, false, YES}, {"400K", 4, true, SOME},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.budget) + " with " + std::to_string(c.workers) +
                     (c.on_disk ? " workers, on disk" : " workers"));
        uint64_t budget = 0;
        ASSERT_TRUE(scan_parse_size(c.budget, &budget));
        scan_set_memory_budget(budget);
        scan_set_workers(c.workers);
        ScanOptions options;
        options.disk_usage = c.on_disk;
        scan_set_options(options);
        scan_tree(root.c_str());

        // du counts the file of two names once; the scan, not told to,
        // twice.
        Totals got = totals_of(root_dnode());
        EXPECT_EQ(got.entries, entries);
        EXPECT_EQ(got.files, files);
        int64_t again = NODE_DESC(test_node(tree.t, "many/d3/linked"))->size;
        EXPECT_EQ(got.size - again, du_bytes(root, c.on_disk));
        Folds folds = check_folds(tree_top);
        const ScanReduction &r = scan_tree_reduction();
        EXPECT_EQ(r.budget, budget);
        EXPECT_EQ(r.fold_nodes, folds.nodes);
        EXPECT_EQ(r.files_folded, folds.files);
        if (c.reduced != SOME) {
            EXPECT_EQ(folds.nodes > 0, c.reduced == YES);
        }
        if (c.reduced == YES && budget > 1) {
            // Far from the budget early on, past it at the end.
            EXPECT_EQ(node_folded_count(NODE_DESC(test_node(tree.t, "many/d0")->children)), 0u);
            EXPECT_EQ(node_folded_count(NODE_DESC(test_node(tree.t, "zz")->children)), 50u);
        }
        // Files of several names stay, wherever they are.
        EXPECT_NE(test_node(tree.t, "many/d3/linked"), nullptr);
        EXPECT_NE(test_node(tree.t, "many/d4/again"), nullptr);
        EXPECT_NE(test_node(tree.t, "many/d3/link"), nullptr);
        if (c.reduced == YES && budget == 1) {
            // Far past the budget from the start: the wide directory is one
            // node, its 5,000 files folded whatever thread read them.
            GNode *wide = test_node(tree.t, "wide");
            ASSERT_NE(wide, nullptr);
            ASSERT_NE(wide->children, nullptr);
            EXPECT_EQ(wide->children->next, nullptr);
            EXPECT_EQ(node_folded_count(NODE_DESC(wide->children)), 5000u);
        }
    }
}

TEST_F(MemoryBudget, TheScanFileOfAReducedTreeHoldsItsTotals) {
    BudgetTree tree;
    ScanObserverScope headless;
    TempTree out;
    std::string file = out.path("scan.json"), error;
    scan_set_memory_budget(1);
    scan_tree(tree.t.root().c_str());
    Totals reduced = totals_of(root_dnode());
    std::string shape = describe(tree_top, Details::scan_file);
    ASSERT_TRUE(scanfile_write(file.c_str(), &error)) << error;

    // Read back, nothing further to fold: the same tree, folded nodes and
    // all.
    scan_set_memory_budget(uint64_t{1} << 40);
    ScanFileTree read;
    ASSERT_TRUE(scanfile_read(file.c_str(), &read, &error)) << error;
    scanfile_build(read);
    EXPECT_EQ(totals_of(root_dnode()), reduced);
    EXPECT_EQ(describe(tree_top, Details::scan_file), shape);

    // The peers read it as files of the summed sizes.
    ProcessResult ncdu = test_run({"/usr/bin/ncdu", "-f", file, "-o", out.path("ncdu.json")});
    EXPECT_EQ(ncdu.status, 0) << ncdu.err;
    std::string again = out.path("again.json");
    ProcessResult brelm = test_run({BRELM_BINARY, "-f", out.path("ncdu.json"), "-o", again});
    EXPECT_EQ(brelm.status, 0) << brelm.err;
    ASSERT_TRUE(scanfile_read(again.c_str(), &read, &error)) << error;
    scanfile_build(read);
    EXPECT_EQ(totals_of(root_dnode()).size, reduced.size);
}

TEST_F(MemoryBudget, AnImportPastItsBudgetFoldsAsAScanDoes) {
    BudgetTree tree;
    ScanObserverScope headless;
    TempTree out;
    std::string file = out.path("scan.json"), error;
    scan_tree(tree.t.root().c_str());
    Totals whole = totals_of(root_dnode());
    ASSERT_EQ(scan_tree_reduction().fold_nodes, 0u);
    ASSERT_TRUE(scanfile_write(file.c_str(), &error)) << error;

    for (const char *budget : {"1", "300K"}) {
        SCOPED_TRACE(budget);
        uint64_t bytes = 0;
        ASSERT_TRUE(scan_parse_size(budget, &bytes));
        scan_set_memory_budget(bytes);
        ScanFileTree read;
        ASSERT_TRUE(scanfile_read(file.c_str(), &read, &error)) << error;
        scanfile_build(read);
        EXPECT_EQ(totals_of(root_dnode()), whole);
        Folds folds = check_folds(tree_top);
        EXPECT_GT(folds.nodes, 0u);
        EXPECT_EQ(scan_tree_reduction().files_folded, folds.files);
        EXPECT_EQ(scan_tree_reduction().budget, bytes);
    }
}

TEST_F(MemoryBudget, AScanFileFoldsRegularFilesOnly) {
    // What a file claims of folded files holds for a regular file alone: a
    // directory's count is what it holds, a device is one entry.
    TempTree t;
    std::string file = t.path("claims.json"), error;
    test_write_file(file,
                    "[1,2,{},\n[{\"name\":\"/x\"},\n"
                    "{\"name\":\"d\",\"excluded\":\"otherfs\",\"folded\":1000000},\n"
                    "[{\"name\":\"e\",\"folded\":5}],\n"
                    "{\"name\":\"f\",\"asize\":5,\"folded\":7},\n"
                    "{\"name\":\"g\",\"mode\":8592,\"folded\":9},\n"
                    "{\"name\":\"h\",\"notreg\":true,\"folded\":9}]]\n");
    ScanObserverScope headless;
    ScanFileTree read;
    ASSERT_TRUE(scanfile_read(file.c_str(), &read, &error)) << error;
    scanfile_build(read);
    const DirNodeDesc *root = DIR_NODE_DESC(root_dnode());
    EXPECT_EQ(root->subtree_counts[static_cast<int>(NodeKind::directory)], 2u);
    EXPECT_EQ(root->subtree_counts[static_cast<int>(NodeKind::regularfile)], 7u);
    EXPECT_EQ(root->subtree_counts[static_cast<int>(NodeKind::chardevice)], 1u);
    EXPECT_EQ(root->subtree_counts[static_cast<int>(NodeKind::unknown)], 1u);
    EXPECT_EQ(scan_tree_reduction().fold_nodes, 1u);
}

TEST(MemoryBudgetOption, SizesAreReadInBinaryUnits) {
    struct Case {
        const char *text;
        bool ok;
        uint64_t bytes;
    } cases[] = {
        {"1000", true, 1000},
        {"4G", true, uint64_t{4} << 30},
        {"512m", true, uint64_t{512} << 20},
        {"1.5K", true, 1536},
        {"2GiB", true, uint64_t{2} << 30},
        {"3MB", true, uint64_t{3} << 20},
        {"", false, 0},
        {"G", false, 0},
        {"-1G", false, 0},
        {"4X", false, 0},
        {"4Gx", false, 0},
        {"99999999999P", false, 0},
    };
    for (const Case &c : cases) {
        uint64_t bytes = 0;
        EXPECT_EQ(scan_parse_size(c.text, &bytes), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(bytes, c.bytes) << c.text;
        }
    }
}

TEST(MemoryBudgetOption, TheExportTakesItFromTheCommandLine) {
    BudgetTree tree;
    TempTree out;
    std::string file = out.path("scan.json");
    ProcessResult run =
        test_run({BRELM_BINARY, "--memory-budget", "1K", "-o", file, tree.t.root()});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string text = test_read_file(file);
    EXPECT_NE(text.find("\"folded\":5000"), std::string::npos);

    ProcessResult bad = test_run({BRELM_BINARY, "--memory-budget", "lots", "-o", file, "."});
    EXPECT_NE(bad.err.find("not a memory budget: lots"), std::string::npos) << bad.err;
    EXPECT_NE(bad.out.find("Usage:"), std::string::npos);
}

}  // namespace
