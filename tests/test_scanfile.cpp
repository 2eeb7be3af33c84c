// Scan files: what brelm writes reads back as the same tree, files the
// peers (ncdu, gdu) write open as the scan of the same directory would,
// the peers read ours, and broken files say what and where.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/scanfile.h"
#include "core/scanner.h"
#include "tests/scan_fixtures.h"
#include "tests/support.h"
#include "ui/node_marks.h"

namespace {

class ScanFile : public ScanTreeTest {
protected:
    ScanObserverScope headless_;
};

std::string statistics() {
    std::string out;
    for (int k = 0; k < NUM_NODE_KINDS; k++)
        out += std::to_string(scan_stat_counts[k]) + "/" + std::to_string(scan_stat_bytes[k]) +
               " ";
    return out;
}

void write_text(const std::string &file, const std::string &text) {
    std::ofstream out(file, std::ios::binary);
    out << text;
}

// Reads `file` and makes it the current tree; the error when it fails.
std::string import(const std::string &file) {
    ScanFileTree tree;
    std::string error;
    if (!scanfile_read(file.c_str(), &tree, &error)) return error;
    scanfile_build(tree);
    return "";
}

// The current tree written out and read back in.
std::string reimport(const std::string &file) {
    std::string error;
    if (!scanfile_write(file.c_str(), &error)) return error;
    return import(file);
}

// Names that are not UTF-8, or hold what JSON must escape.
const char *const odd_names[] = {
    "bad\xff\xfe", "caf\xc3\xa9", "new\nline", "quo\"te", "back\\slash", "tab\tand\rcr",
    "ctl\x01\x1f", "del\x7f",     "...",       ".hidden", "sp ace",      "{[,]}:",
};

TEST_F(ScanFile, WrittenTreesReadBackTheSame) {
    TempTree odd, deep, wide;
    for (const char *name : odd_names) {
        odd.file(name, std::strlen(name));
        odd.file(std::string("dir ") + name + "/" + name, 3);
    }
    odd.dir("empty");
    odd.symlink("...", "link");
    odd.fifo("pipe");
    std::string chain;
    // As deep as the test's own absolute names allow; deeper trees follow
    // from files below.
    for (int i = 0; i < 1500; i++) {
        chain += "d/";
        if (i % 100 == 0) deep.file(chain + "f", static_cast<size_t>(i));
    }
    deep.file(chain + "end", 5);
    for (int i = 0; i < 5000; i++)
        wide.file("f" + std::to_string(i), static_cast<size_t>(i % 13));
    for (const TempTree *t : {&odd, &deep, &wide}) {
        scan_tree(t->root().c_str());
        std::string scanned = describe(tree_top, Details::scan_file), stats = statistics();
        uint32_t nodes = scan_node_count();
        ASSERT_EQ(reimport(t->root() + ".json"), "") << t->root();
        EXPECT_EQ(describe(tree_top, Details::scan_file), scanned) << t->root();
        EXPECT_EQ(statistics(), stats) << t->root();
        EXPECT_EQ(scan_node_count(), nodes) << t->root();
        unlink((t->root() + ".json").c_str());
    }
}

// A chain as deep as no absolute name reaches, from a file: read, built,
// written and read again without running out of stack.
TEST_F(ScanFile, ChainsOfAnyDepthReadAndWrite) {
    constexpr int kLevels = 200000;
    std::string text = "[1,2,{},\n[{\"name\":\"/deep\"}";
    for (int i = 0; i < kLevels; i++) text += ",\n[{\"name\":\"d\",\"asize\":2}";
    text += ",\n{\"name\":\"end\",\"asize\":7}";
    text += std::string(kLevels + 2, ']');
    TempTree t;
    write_text(t.path("deep.json"), text);
    ASSERT_EQ(import(t.path("deep.json")), "");
    EXPECT_EQ(scan_node_count(), static_cast<uint32_t>(kLevels + 3));
    EXPECT_EQ(DIR_NODE_DESC(root_dnode())->subtree_size, 2 * kLevels + 7);
    std::string first = describe(tree_top, Details::scan_file);
    ASSERT_EQ(reimport(t.path("again.json")), "");
    EXPECT_EQ(describe(tree_top, Details::scan_file), first);
}

// ncdu's and gdu's files of a tree open as brelm's scan of it: same ids,
// order and names; with ncdu's extended fields also the same kinds, sizes,
// totals, owners, modes and times. gdu writes no directory sizes and no
// modes, so from it the regular files' sizes are what must agree.
TEST_F(ScanFile, PeersFilesOpenAsTheScan) {
    TempTree t;
    const char *names[] = {"caf\xc3\xa9", "quo\"te", "back\\slash", "sp ace", "...", ".hidden"};
    for (const char *name : names) {
        t.file(name, std::strlen(name) * 100);
        t.file(std::string("sub/") + name + "/inner", 10);
    }
    t.dir("empty");
    t.symlink("sp ace", "link");
    for (int i = 0; i < 300; i++) t.file("wide/f" + std::to_string(i), static_cast<size_t>(i));
    std::string file = t.root() + ".peer.json";

    scan_tree(t.root().c_str());
    std::string scanned = describe(tree_top, Details::scan_file);
    ProcessResult ncdu = test_run({"/usr/bin/ncdu", "-e", "-o", file, t.root()});
    ASSERT_EQ(ncdu.status, 0) << ncdu.err;
    ASSERT_EQ(import(file), "");
    EXPECT_EQ(describe(tree_top, Details::scan_file), scanned);

    // Ids, names and the sizes of regular files; directories weigh 0.
    auto outline = [](GNode *top) {
        std::string out;
        std::vector<GNode *> stack{top};
        while (!stack.empty()) {
            GNode *node = stack.back();
            stack.pop_back();
            out += std::to_string(NODE_ID(node)) + ":" + NODE_NAME(node);
            if (NODE_KIND(node) == NodeKind::regularfile)
                out += ":" + std::to_string(NODE_DESC(node)->size);
            out += "\n";
            for (GNode *c = node->children; c; c = c->next) stack.push_back(c);
        }
        std::vector<std::string> lines;
        std::stringstream s(out);
        for (std::string line; std::getline(s, line);) lines.push_back(line);
        std::sort(lines.begin(), lines.end());
        std::string sorted;
        for (auto &l : lines) sorted += l + "\n";
        return sorted;
    };
    scan_tree(t.root().c_str());
    std::string scanned_outline = outline(tree_top);
    ProcessResult gdu = test_run({"/usr/bin/gdu", "-o", file, t.root()});
    ASSERT_EQ(gdu.status, 0) << gdu.err;
    ASSERT_EQ(import(file), "");
    EXPECT_EQ(outline(tree_top), scanned_outline);
    unlink(file.c_str());
}

// What brelm writes, the peers read: ncdu reads it whole and writes the same
// tree back (which brelm reads as its own scan again), and gdu lists the
// root's entries with their apparent sizes.
TEST_F(ScanFile, PeersReadOurFiles) {
    TempTree t;
    for (const char *name : odd_names) t.file(std::string("d/") + name, 4);
    t.file("big", 123456);
    t.file("d/sub/x", 77);
    t.symlink("big", "link");
    t.fifo("pipe");
    std::string ours = t.root() + ".ours.json", back = t.root() + ".back.json";
    scan_tree(t.root().c_str());
    std::string scanned = describe(tree_top, Details::scan_file);
    std::string error;
    ASSERT_TRUE(scanfile_write(ours.c_str(), &error)) << error;

    ProcessResult ncdu = test_run({"/usr/bin/ncdu", "-e", "-f", ours, "-o", back});
    ASSERT_EQ(ncdu.status, 0) << ncdu.err;
    ASSERT_EQ(import(back), "");
    EXPECT_EQ(describe(tree_top, Details::scan_file), scanned);

    ProcessResult gdu = test_run({"/usr/bin/gdu", "-f", ours, "-n", "-p", "-a", "--no-prefix"});
    ASSERT_EQ(gdu.status, 0) << gdu.err;
    EXPECT_NE(gdu.out.find("123456 big"), std::string::npos) << gdu.out;
    EXPECT_NE(gdu.out.find(" /d\n"), std::string::npos) << gdu.out;
    unlink(ours.c_str());
    unlink(back.c_str());
}

// Each broken file gets its own message at the place where reading
// stopped: the file, its line and column (from 1), what is wrong.
TEST_F(ScanFile, BrokenFilesSayWhatAndWhere) {
    const std::string h = "[1,2,{},\n";
    const std::string root = "[{\"name\":\"/x\"},";
    struct Case {
        std::string text;
        const char *where_and_what;
    } cases[] = {
        {"", "1:1: the file is empty"},
        {"hello", "1:1: this is not JSON"},
        {"{}", "1:1: not a scan file"},
        {"[2,0,{},[{\"name\":\"/x\"}]]", "1:2: not a scan file of version 1"},
        {"[1,2,{}]", "1:8: the scan file holds no root directory"},
        {"[1,2,{},[{\"name\":\"/x\"}]] x", "1:26: text follows the end of the scan"},
        {h + root + "\n{\"name\":\"a\",\"asi", "3:17: the file ends before the scan does"},
        {h + root + "\n{\"name\":\"a\",\"asize\":-5}]]", "3:21: a size is negative"},
        {h + root + "\n{\"name\":\"a\",\"dsize\":1.5}]]",
         "3:21: a number is not a whole number"},
        {h + root + "\n[{\"name\":\"d\",\"mode\":33188}]]]",
         "3:26: a directory's entry says it is not a directory"},
        {h + "{\"name\":\"/x\"}]", "2:1: the root is not a directory"},
        {h + "[]]", "2:2: a directory without its own entry"},
        {h + "[[{\"name\":\"d\"}]]]",
         "2:2: a directory begins with something other than its own entry"},
        {h + root + "5]]", "2:16: a directory holds something that is not an entry"},
        {h + root + "{\"asize\":1}]]", "2:26: an entry has no name"},
        {h + root + "{\"name\":5}]]", "2:24: a name is not a string"},
        {h + root + "{\"name\":\"a/b\"}]]",
         "2:29: a name is empty, \".\", \"..\" or holds a \"/\""},
        {h + root + "{\"name\":\"..\"}]]",
         "2:28: a name is empty, \".\", \"..\" or holds a \"/\""},
        {h + root + "{\"name\":\"a\\u0000b\"}]]", "2:34: a name holds a zero byte"},
        {h + root + "{\"name\":\"a\"},[{\"name\":\"a\"}]]]",
         "2:43: a directory holds two entries of the same name"},
        {h + "[{\"name\":\"/x\\q\"}]]", "2:13: a string holds a broken escape"},
    };
    TempTree t;
    std::string file = t.path("broken.json");
    for (const auto &c : cases) {
        write_text(file, c.text);
        EXPECT_EQ(import(file), file + ":" + c.where_and_what) << c.text;
    }

    // Deeper than any file system: refused where the limit is crossed, on
    // line 2 at the bracket that opens the millionth level below the root.
    std::string deep = h + root;
    for (int i = 0; i < 1000001; i++) deep += "[{\"name\":\"d\"},";
    write_text(file, deep);
    EXPECT_EQ(import(file), file + ":2:" + std::to_string(15 + 999999 * 14 + 1) +
                                ": directories are nested absurdly deep");
}

// The command line: no display needed, nothing printed, the file whole or
// not there at all, and errors said on standard error with status 1.
TEST_F(ScanFile, ExportFromTheCommandLine) {
    TempTree t;
    t.file("a/x", 10);
    t.file("b", 20);
    scan_tree(t.root().c_str());
    std::string scanned = describe(tree_top, Details::scan_file);
    // Without a display: the export must not need one.
    const std::vector<std::string> no_display = {"DISPLAY=", "LC_ALL=C"};
    std::string file = t.root() + ".json";
    for (const auto &args : std::vector<std::vector<std::string>>{
             {BRELM_BINARY, "--export", file, t.root()},
             {BRELM_BINARY, "-o", file, t.root()},
             {BRELM_BINARY, t.root(), "--treev", "-o", file},
         }) {
        unlink(file.c_str());
        ProcessResult r = test_run(args, no_display);
        EXPECT_EQ(r.status, 0) << args[1];
        EXPECT_EQ(r.out, "") << args[1];
        EXPECT_EQ(r.err, "") << args[1];
        ASSERT_EQ(import(file), "") << args[1];
        EXPECT_EQ(describe(tree_top, Details::scan_file), scanned) << args[1];
    }
    // "-": the same file on standard output.
    ProcessResult r = test_run({BRELM_BINARY, "-o", "-", t.root()}, no_display);
    EXPECT_EQ(r.status, 0);
    write_text(file, r.out);
    ASSERT_EQ(import(file), "");
    EXPECT_EQ(describe(tree_top, Details::scan_file), scanned);
    unlink(file.c_str());
}

TEST_F(ScanFile, ExportErrorsLeaveNoFile) {
    TempTree t;
    t.file("plain", 3);
    t.dir("out/taken.json");
    struct Case {
        std::string file, dir, message;
    } cases[] = {
        {t.path("out/new.json"), t.path("plain"),
         "brelm: cannot scan " + t.path("plain") + ": Not a directory\n"},
        {t.path("out/new.json"), t.path("missing"),
         "brelm: cannot scan " + t.path("missing") + ": No such file or directory\n"},
        {t.path("nowhere/new.json"), t.root(),
         "brelm: cannot write " + t.path("nowhere/new.json") + ": No such file or directory\n"},
        {t.path("out/taken.json"), t.root(),
         "brelm: cannot write " + t.path("out/taken.json") + ": Is a directory\n"},
    };
    for (const auto &c : cases) {
        ProcessResult r = test_run({BRELM_BINARY, "--export", c.file, c.dir}, {"LC_ALL=C"});
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_EQ(r.out, "") << c.message;
        EXPECT_EQ(r.err, c.message);
        // Nothing but what was there: no new file, no temporary left.
        std::vector<std::string> left;
        if (DIR *d = opendir(t.path("out").c_str())) {
            while (dirent *e = readdir(d))
                if (e->d_name[0] != '.') left.push_back(e->d_name);
            closedir(d);
        }
        EXPECT_EQ(left, std::vector<std::string>{"taken.json"}) << c.message;
        struct stat st;
        EXPECT_TRUE(stat(t.path("out/taken.json").c_str(), &st) == 0 && S_ISDIR(st.st_mode));
    }
}

TEST_F(ScanFile, BrokenImportEndsBeforeAnyWindow) {
    TempTree t;
    std::string file = t.path("cut.json");
    write_text(file, "[1,2,{},\n[{\"name\":\"/x\"},\n[{\"name\":\"d\"}");
    for (const char *option : {"--import", "-f"}) {
        ProcessResult r = test_run({BRELM_BINARY, option, file}, {"DISPLAY=", "LC_ALL=C"});
        EXPECT_EQ(r.status, 1) << option;
        EXPECT_EQ(r.err, "brelm: " + file + ":3:14: the file ends before the scan does\n");
    }
    ProcessResult r =
        test_run({BRELM_BINARY, "-f", t.path("none.json")}, {"DISPLAY=", "LC_ALL=C"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "brelm: cannot read " + t.path("none.json") + ": No such file or directory\n");
}

// -f with -o converts: the peers' files and brelm's become brelm's, with
// no display and nothing printed; a file that cannot be read writes nothing.
TEST_F(ScanFile, ImportWithExportConverts) {
    TempTree t;
    t.file("a/x", 10);
    t.file("b", 20);
    t.symlink("b", "link");
    scan_tree(t.root().c_str());
    std::string scanned = describe(tree_top, Details::scan_file);
    std::string peer = t.root() + ".peer.json", ours = t.root() + ".ours.json";
    const std::vector<std::string> no_display = {"DISPLAY=", "LC_ALL=C"};
    ProcessResult ncdu = test_run({"/usr/bin/ncdu", "-e", "-o", peer, t.root()});
    ASSERT_EQ(ncdu.status, 0) << ncdu.err;
    for (const auto &args : std::vector<std::vector<std::string>>{
             {BRELM_BINARY, "-f", peer, "-o", ours},
             {BRELM_BINARY, "--export", ours, "--import", peer, "/nonexistent"},
         }) {
        unlink(ours.c_str());
        ProcessResult r = test_run(args, no_display);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        ASSERT_EQ(import(ours), "");
        EXPECT_EQ(describe(tree_top, Details::scan_file), scanned);
    }
    // Standard input to standard output.
    ProcessResult r =
        test_run({"/bin/sh", "-c", std::string(BRELM_BINARY) + " -f - -o - < '" + peer + "'"},
                 no_display);
    EXPECT_EQ(r.status, 0) << r.err;
    write_text(ours, r.out);
    ASSERT_EQ(import(ours), "");
    EXPECT_EQ(describe(tree_top, Details::scan_file), scanned);

    unlink(ours.c_str());
    r = test_run({BRELM_BINARY, "-f", t.path("none.json"), "-o", ours}, no_display);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "brelm: cannot read " + t.path("none.json") + ": No such file or directory\n");
    EXPECT_NE(access(ours.c_str(), F_OK), 0);
    unlink(peer.c_str());
}

// Sizes up to the largest a file may claim: every total that would pass
// it stays at it (never wraps to negative), in the tree, the statistics and
// the order of siblings, and a file written again keeps each entry's own.
TEST_F(ScanFile, TotalsOfTheLargestSizesStayAtTheLargest) {
    const std::string max = std::to_string(INT64_MAX);
    const std::string text = "[1,2,{},\n[{\"name\":\"/big\",\"asize\":" + max + "},\n" +
                             "{\"name\":\"a\",\"asize\":" + max + ",\"dsize\":" + max + "},\n" +
                             "{\"name\":\"b\",\"asize\":" + max + ",\"dsize\":" + max + "},\n" +
                             "{\"name\":\"small\",\"asize\":1},\n" +
                             "[{\"name\":\"d\",\"asize\":" + max +
                             "},\n{\"name\":\"c\",\"asize\":" + max + "}]]]\n";
    TempTree t;
    write_text(t.path("big.json"), text);
    for (bool disk_usage : {false, true}) {
        ScanOptions options;
        options.disk_usage = disk_usage;
        scan_set_options(options);
        ASSERT_EQ(import(t.path("big.json")), "");
        GNode *root = root_dnode();
        EXPECT_EQ(DIR_NODE_DESC(tree_top)->subtree_size, INT64_MAX);
        EXPECT_EQ(DIR_NODE_DESC(root)->subtree_size, INT64_MAX);
        // The panes say it may be more.
        EXPECT_STREQ(node_mark(root), "+");
        EXPECT_STREQ(node_mark_reason(root),
                     "What this directory holds adds up to the largest total that can be held, "
                     "or more: its total is at least that.");
        EXPECT_STREQ(node_mark(child(root, "d")), disk_usage ? nullptr : "+");
        EXPECT_EQ(DIR_NODE_DESC(child(root, "d"))->subtree_size, disk_usage ? 0 : INT64_MAX);
        for (int k = 0; k < NUM_NODE_KINDS; k++) EXPECT_GE(scan_stat_bytes[k], 0) << k;
        EXPECT_EQ(scan_stat_bytes[static_cast<int>(NodeKind::regularfile)], INT64_MAX);
        // Directories first, then the largest; equal totals by name.
        std::string order;
        for (GNode *c = root->children; c; c = c->next)
            order += std::string(NODE_NAME(c)) + " ";
        EXPECT_EQ(order, "d a b small ");
        std::string first = describe(tree_top, Details::scan_file);
        ASSERT_EQ(reimport(t.path("again.json")), "");
        EXPECT_EQ(describe(tree_top, Details::scan_file), first);
    }
    scan_set_options(ScanOptions{});
}

// What every reader weighs a scan file at: brelm with and without counting
// the names of a file once, gdu, and ncdu.
std::string weights(const std::string &file) {
    std::string out;
    for (bool links_once : {false, true}) {
        ScanOptions options;
        options.links_once = links_once;
        scan_set_options(options);
        std::string error = import(file);
        out += error.empty() ? std::to_string(DIR_NODE_DESC(tree_top)->subtree_size) : error;
        out += " ";
    }
    scan_set_options(ScanOptions{});
    ProcessResult gdu = test_run({"/usr/bin/gdu", "-f", file, "-n", "-s", "-a", "--no-prefix"});
    // Its total is the first word of its one line.
    size_t start = gdu.out.find_first_not_of(' ');
    std::string total = start == std::string::npos ? "" : gdu.out.substr(start);
    out += "gdu:" + std::to_string(gdu.status) + ":" + total.substr(0, total.find(' '));
    // ncdu says nothing of a file it refuses (nor in its status), and has no
    // total to print: what it writes back of it is weighed instead.
    TempTree t;
    test_run({"/usr/bin/ncdu", "-f", file, "-o", t.path("n.json")});
    ScanOptions once;
    once.links_once = true;
    scan_set_options(once);
    out += " ncdu:" + (import(t.path("n.json")).empty()
                           ? std::to_string(DIR_NODE_DESC(tree_top)->subtree_size)
                           : std::string("refused"));
    scan_set_options(ScanOptions{});
    return out;
}

// A file read and written again is the same to every reader: hard links as
// brelm, ncdu and gdu mark them, an older format's marks, devices and inodes
// past the signed range, times before 1970, directories that could not be
// read.
TEST_F(ScanFile, WrittenAgainEveryReaderWeighsTheSame) {
    TempTree t;
    t.file("a/f", 5000);
    t.file("c", 3);
    t.dir("u");
    t.dir("b");
    ASSERT_EQ(link(t.path("a/f").c_str(), t.path("b/g").c_str()), 0);
    std::string dir = t.root() + ".files";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    auto peer = [&](const std::vector<std::string> &args) {
        ProcessResult r = test_run(args);
        EXPECT_EQ(r.status, 0) << args[0] << r.err;
    };
    peer({"/usr/bin/ncdu", "-e", "-o", dir + "/ncdu.json", t.root()});
    peer({"/usr/bin/gdu", "-o", dir + "/gdu.json", t.root()});
    peer({BRELM_BINARY, "-o", dir + "/brelm.json", t.root()});
    const std::string big = "18446744073709551615", past = "9223372036854775808";
    write_text(
        dir + "/format11.json",
        "[1,1,{},\n[{\"name\":\"/x\",\"dev\":7},\n"
        "[{\"name\":\"a\"},{\"name\":\"f\",\"asize\":5000,\"ino\":9,\"hlnkc\":true}],\n"
        "[{\"name\":\"b\"},{\"name\":\"g\",\"asize\":5000,\"ino\":9,\"hlnkc\":true}]]]\n");
    write_text(dir + "/large.json",
               "[1,2,{},\n[{\"name\":\"/x\",\"dev\":" + big +
                   ",\"mtime\":-5},\n"
                   "{\"name\":\"f\",\"asize\":5000,\"ino\":" +
                   past +
                   ",\"hlnkc\":true,\"nlink\":2,\"mtime\":-100},\n"
                   "{\"name\":\"g\",\"asize\":5000,\"ino\":" +
                   past +
                   ",\"hlnkc\":true,\"nlink\":2},\n"
                   "[{\"name\":\"u\",\"read_error\":true}],\n"
                   "[{\"name\":\"p\",\"read_error\":true},{\"name\":\"in\",\"asize\":4}]]]\n");
    for (const char *name : {"ncdu", "gdu", "brelm", "format11", "large"}) {
        std::string original = dir + "/" + name + ".json", again = dir + "/again.json";
        ProcessResult r = test_run({BRELM_BINARY, "-f", original, "-o", again}, {"DISPLAY="});
        ASSERT_EQ(r.status, 0) << name << r.err;
        EXPECT_EQ(weights(again), weights(original)) << name;
        // With the links counted once, the same tree, marks and all.
        ScanOptions once;
        once.links_once = true;
        scan_set_options(once);
        ASSERT_EQ(import(original), "");
        std::string first = describe(tree_top, Details::scan_file);
        ASSERT_EQ(import(again), "");
        EXPECT_EQ(describe(tree_top, Details::scan_file), first) << name;
        scan_set_options(ScanOptions{});
    }
    // What the large file holds comes back as it was.
    std::string text = test_read_file(dir + "/again.json");
    for (const std::string &part :
         std::vector<std::string>{"\"dev\":" + big, "\"ino\":" + past, "\"mtime\":-100",
                                  "\"mtime\":-5", "\"read_error\":true"})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    for (const char *name : {"ncdu", "gdu", "brelm", "format11", "large", "again"})
        unlink((dir + "/" + name + ".json").c_str());
    rmdir(dir.c_str());
}

// A directory that cannot be read is said so, as du says it: one line on
// standard error each, status 1, and the file still whole with the marks
// ncdu writes. Run as an unprivileged user, since root reads everything;
// by one reader and by several.
TEST_F(ScanFile, UnreadableDirectoriesAreSaidSo) {
    TempTree t;
    ::chmod(t.root().c_str(), 0755);
    t.file("open/x", 10);
    t.file("locked/secret", 20);
    t.file("deep/er/locked/secret", 30);
    t.chmod("locked", 0);
    t.chmod("deep/er/locked", 0);
    std::vector<std::string> args;
    if (geteuid() == 0)
        args = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    for (const char *a : {BRELM_BINARY, "-o", "-"}) args.push_back(a);
    args.push_back(t.root());
    for (const char *workers : {"1", "4"}) {
        ProcessResult r = test_run(
            args, {"DISPLAY=", "LC_ALL=C", std::string("BRELM_SCAN_WORKERS=") + workers});
        EXPECT_EQ(r.status, 1) << workers;
        std::vector<std::string> lines;
        std::stringstream err(r.err);
        for (std::string line; std::getline(err, line);) lines.push_back(line);
        std::sort(lines.begin(), lines.end());
        EXPECT_EQ(lines, (std::vector<std::string>{
                             "brelm: cannot read directory " + t.path("deep/er/locked") +
                                 ": Permission denied",
                             "brelm: cannot read directory " + t.path("locked") +
                                 ": Permission denied"}))
            << workers << " readers";
        std::string file = t.root() + ".json";
        write_text(file, r.out);
        ASSERT_EQ(import(file), "") << workers;
        unlink(file.c_str());
        EXPECT_TRUE(DIR_NODE_DESC(test_node(t, "locked"))->dir_flags & DIR_READ_ERROR);
        EXPECT_EQ(test_node(t, "locked")->children, nullptr);
        EXPECT_TRUE(DIR_NODE_DESC(test_node(t, "deep/er/locked"))->dir_flags & DIR_READ_ERROR);
        for (const char *readable : {"open", "deep", "deep/er"})
            EXPECT_FALSE(DIR_NODE_DESC(test_node(t, readable))->dir_flags & DIR_READ_ERROR)
                << readable;
        EXPECT_EQ(DIR_NODE_DESC(root_dnode())
                      ->subtree_counts[static_cast<int>(NodeKind::regularfile)],
                  1u);
    }
    // The panes mark such a directory, and say why where they point at it.
    GNode *locked = test_node(t, "locked");
    EXPECT_STREQ(node_mark(locked), "!");
    EXPECT_STREQ(node_mark_reason(locked), "Not read (it could not be read)");
    EXPECT_EQ(node_mark(test_node(t, "open")), nullptr);
}

// An entry without a device is on its directory's: names of one file in
// two directories are one file, and a name below a directory on another
// device is another file, however deep and whatever the root's device.
TEST_F(ScanFile, AnEntryWithoutADeviceIsOnItsDirectorys) {
    TempTree t;
    auto name = [](const char *n, int size, const char *dev = nullptr) {
        std::string e = std::string("{\"name\":\"") + n +
                        "\",\"asize\":" + std::to_string(size) +
                        ",\"ino\":9,\"nlink\":2,\"hlnkc\":true";
        if (dev) e += std::string(",\"dev\":") + dev;
        return e + "}";
    };
    // Reading order a, b, c, i, j: a/f and c/deeper/h are the first names
    // of their files.
    write_text(t.path("devs.json"),
               "[1,2,{},\n[{\"name\":\"/x\",\"dev\":5},\n[{\"name\":\"a\"}," + name("f", 100) +
                   "],\n[{\"name\":\"b\"}," + name("g", 100) +
                   "],\n[{\"name\":\"c\",\"dev\":6},\n[{\"name\":\"deeper\"}," +
                   name("h", 1000) + "]],\n" + name("i", 10, "6") + ",\n" + name("j", 1, "5") +
                   "]]\n");
    ScanOptions once;
    once.links_once = true;
    scan_set_options(once);
    // As a tree bound for a file keeps them, to be written again.
    scan_keep_link_ids(true);
    ASSERT_EQ(import(t.path("devs.json")), "");
    auto elsewhere = [](GNode *n) {
        return (NODE_DESC(n)->links & NODE_COUNTED_ELSEWHERE) != 0;
    };
    GNode *root = root_dnode();
    EXPECT_FALSE(elsewhere(child(child(root, "a"), "f")));
    EXPECT_TRUE(elsewhere(child(child(root, "b"), "g")));
    EXPECT_FALSE(elsewhere(child(child(child(root, "c"), "deeper"), "h")));
    EXPECT_TRUE(elsewhere(child(root, "i")));
    EXPECT_TRUE(elsewhere(child(root, "j")));
    EXPECT_EQ(DIR_NODE_DESC(root)->subtree_size, 1100);
    // Written again, the same.
    std::string first = describe(tree_top, Details::scan_file);
    ASSERT_EQ(reimport(t.path("again.json")), "");
    EXPECT_EQ(describe(tree_top, Details::scan_file), first);
    EXPECT_EQ(DIR_NODE_DESC(root_dnode())->subtree_size, 1100);
    scan_keep_link_ids(false);
    scan_set_options(ScanOptions{});
}

}  // namespace
