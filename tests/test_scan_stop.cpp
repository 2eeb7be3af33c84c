// Stopping a scan: what was read stays, in order and with its totals, the
// directories left unread are marked, and no reader, descriptor or job
// outlives the scan; in the window, Escape and the Stop button end the scan
// and the partial tree is shown as any tree is.
//
// Stops are asked for from inside the scan, when the N-th directory has been
// found, so where a scan ends never depends on the machine's speed.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "color/color.h"
#include "core/anim.h"
#include "core/scanfile.h"
#include "core/scanner.h"
#include "core/util.h"
#include "render/camera.h"
#include "render/viewport.h"
#include "tests/scan_fixtures.h"
#include "tests/support.h"
#include "tests/x_keys.h"
#include "ui/dialogs.h"
#include "ui/rescan.h"
#include "ui/tree_pane.h"
#include "ui/window.h"

namespace {

// What the observer calls do during a test: pass everything on to the
// window's observer (when there is one), and when the `stop_at`-th
// directory has been found, run `act`, which asks for the stop.
struct Hook {
    const ScanObserver *inner = nullptr;
    int stop_at = 0;  // 0: never
    int found = 0;
    std::function<void()> act;
    std::vector<GNode *> table;
};
Hook hook;

template <typename Member, typename... Args>
void forward(Member member, Args... args) {
    if (hook.inner && hook.inner->*member) (hook.inner->*member)(args..., hook.inner->data);
}

const ScanObserver hook_observer = {
    .data = nullptr,
    .tree_releasing = [](GNode *top, void *) { forward(&ScanObserver::tree_releasing, top); },
    .started = [](void *) { forward(&ScanObserver::started); },
    .dir_found =
        [](GNode *dnode, void *) {
            forward(&ScanObserver::dir_found, dnode);
            if (++hook.found == hook.stop_at) hook.act();
        },
    .reading = [](GNode *dnode, void *) { forward(&ScanObserver::reading, dnode); },
    .rate = [](int rate, void *) { forward(&ScanObserver::rate, rate); },
    .idle = [](void *) { forward(&ScanObserver::idle); },
    .finished = [](void *) { forward(&ScanObserver::finished); },
    .table_ready =
        [](GNode **table, uint32_t count, void *) {
            hook.table.assign(table, table + count);
            if (hook.inner && hook.inner->table_ready)
                hook.inner->table_ready(table, count, hook.inner->data);
            else
                mem_free(table);
        },
};

int entries_in(const char *dir) {
    int n = 0;
    DIR *d = opendir(dir);
    while (readdir(d)) n++;
    closedir(d);
    return n;
}

// Whether the process is down to `count` threads within a generous bound.
bool threads_become(int count) {
    for (int i = 0; i < 10000; i++) {
        if (entries_in("/proc/self/task") == count) return true;
        g_usleep(1000);
    }
    return false;
}

// The name of a node below the root, as "a/x" (the root itself is "").
std::string rel_path(GNode *node) {
    std::string path;
    for (GNode *n = node; n != root_dnode(); n = n->parent)
        path = NODE_NAME(n) + (path.empty() ? "" : "/" + path);
    return path;
}

// What a node of the whole tree is, by id.
struct Known {
    std::string path;
    uint32_t parent;
    NodeKind kind;
    int64_t size;
};

std::vector<Known> whole_tree() {
    std::vector<Known> known(scan_node_count());
    std::vector<GNode *> stack{root_dnode()};
    while (!stack.empty()) {
        GNode *n = stack.back();
        stack.pop_back();
        known[NODE_ID(n)] = {rel_path(n), NODE_ID(n->parent), NODE_KIND(n), NODE_DESC(n)->size};
        for (GNode *c = n->children; c; c = c->next) stack.push_back(c);
    }
    return known;
}

// The tree a scan stopped when directory `stop_id` was found must hold:
// every node read before it and the directory itself, as the whole scan
// read them, with the totals of what is there; that directory and its
// ancestors are marked, nothing else is.
void expect_stopped_tree(const std::vector<Known> &whole, uint32_t stop_id) {
    ASSERT_EQ(hook.table.size(), stop_id + 1u);
    std::set<uint32_t> marked;
    for (uint32_t id = stop_id; id >= 1; id = whole[id].parent) marked.insert(id);
    std::map<uint32_t, int64_t> totals;
    std::map<uint32_t, std::vector<uint32_t>> counts;
    for (uint32_t id = 2; id <= stop_id; id++)
        for (uint32_t up = whole[id].parent; up >= 1; up = whole[up].parent) {
            totals[up] += whole[id].size;
            counts[up].resize(NUM_NODE_KINDS);
            counts[up][static_cast<int>(whole[id].kind)]++;
        }
    for (uint32_t id = 1; id <= stop_id; id++) {
        GNode *n = hook.table[id];
        ASSERT_NE(n, nullptr) << id;
        SCOPED_TRACE(whole[id].path);
        EXPECT_EQ(NODE_ID(n), id);
        EXPECT_EQ(rel_path(n), whole[id].path);
        EXPECT_EQ(NODE_KIND(n), whole[id].kind);
        EXPECT_EQ(NODE_DESC(n)->size, whole[id].size);
        // Children in display order.
        for (GNode *c = n->children; c && c->next; c = c->next)
            EXPECT_LT(compare_siblings(NODE_DESC(c), NODE_DESC(c->next)), 0) << NODE_NAME(c);
        if (!NODE_IS_DIR(n)) continue;
        const DirNodeDesc *dir = DIR_NODE_DESC(n);
        EXPECT_EQ((dir->dir_flags & DIR_NOT_READ) != 0, marked.count(id) == 1);
        EXPECT_EQ(dir->subtree_size, totals[id]);
        counts[id].resize(NUM_NODE_KINDS);
        EXPECT_EQ(
            std::vector<uint32_t>(dir->subtree_counts, dir->subtree_counts + NUM_NODE_KINDS),
            counts[id]);
    }
    uint32_t counted = 0;
    for (uint32_t c :
         std::vector<uint32_t>(scan_stat_counts, scan_stat_counts + NUM_NODE_KINDS))
        counted += c;
    EXPECT_EQ(counted, stop_id - 1);  // the root is not an entry read
}

class ScanStop : public testing::Test {
protected:
    static void SetUpTestSuite() {
        std::setlocale(LC_COLLATE, "C");
        tree = std::make_unique<TempTree>();
        // Directories in reading order: the root 1, a 2, a/x 3, b 4, c 5,
        // deep 6, its chain 7 to 76 (70 levels below it, more than the
        // readers reach and than stay open), wide 77 and its 200 below.
        tree->file("a/1.txt", 100);
        tree->file("a/x/2.txt", 200);
        tree->file("b/3.txt", 300);
        tree->file("c/4.txt", 400);
        tree->file("d.txt", 10);
        std::string chain = "deep";
        for (int i = 0; i < 70; i++) {
            chain += "/l" + std::to_string(i);
            if (i % 10 == 0) tree->file(chain + "/f", static_cast<size_t>(i));
        }
        tree->dir(chain);
        for (int i = 0; i < 200; i++) {
            char name[16];
            std::snprintf(name, sizeof name, "wide/d%03d", i);
            for (int j = 0; j < 10; j++)
                tree->file(std::string(name) + "/f" + std::to_string(j),
                           static_cast<size_t>(i + j));
        }
        for (int i = 0; i < 500; i++) tree->file("wide/g" + std::to_string(i), 1);
    }
    static void TearDownTestSuite() { tree.reset(); }
    void TearDown() override {
        scan_set_workers(0);
        hook = Hook{};
    }
    static std::unique_ptr<TempTree> tree;
};
std::unique_ptr<TempTree> ScanStop::tree;

TEST_F(ScanStop, KeepsWhatWasReadOnEveryPath) {
    ScanObserverScope scope(&hook_observer);
    scan_set_workers(1);
    scan_tree(tree->root().c_str());
    ASSERT_FALSE(scan_was_stopped());
    const std::vector<Known> whole = whole_tree();
    std::vector<uint32_t> dir_ids;
    for (uint32_t id = 1; id < whole.size(); id++)
        if (whole[id].kind == NodeKind::directory) dir_ids.push_back(id);
    ASSERT_EQ(dir_ids.size(), 277u);
    // The 72nd is 68 levels deep.
    const std::string &deep = whole[dir_ids[72 - 1]].path;
    ASSERT_EQ(std::count(deep.begin(), deep.end(), '/'), 66) << deep;

    std::string file = tree->root() + ".json";
    std::string error;
    ASSERT_TRUE(scanfile_write(file.c_str(), &error)) << error;
    ScanFileTree from_file;
    ASSERT_TRUE(scanfile_read(file.c_str(), &from_file, &error)) << error;
    unlink(file.c_str());

    enum Source { SEQUENTIAL, PARALLEL, SCAN_FILE };
    int threads = entries_in("/proc/self/task"), fds = entries_in("/proc/self/fd");
    for (Source source : {SEQUENTIAL, PARALLEL, SCAN_FILE}) {
        // The root; a directory inside another; one after a whole subtree;
        // deep in the chain, below where readers go and descriptors stay
        // open; among the wide ones while readers are ahead; the last.
        for (int stop_at : {1, 3, 4, 6, 40, 72, 100, 277}) {
            SCOPED_TRACE("source " + std::to_string(source) + ", directory " +
                         std::to_string(stop_at));
            hook = Hook{};
            hook.stop_at = stop_at;
            hook.act = scan_request_stop;
            if (source == SCAN_FILE) {
                scanfile_build(from_file);
            } else {
                scan_set_workers(source == SEQUENTIAL ? 1 : 4);
                scan_tree(tree->root().c_str());
            }
            EXPECT_TRUE(scan_was_stopped());
            EXPECT_FALSE(scan_stop_requested());
            expect_stopped_tree(whole, dir_ids[stop_at - 1]);
            // Readers, descriptors and what they read ahead are gone. A
            // joined thread may linger in the process's list for a moment.
            EXPECT_TRUE(threads_become(threads))
                << entries_in("/proc/self/task") << " threads, " << threads << " before";
            EXPECT_EQ(entries_in("/proc/self/fd"), fds);
        }
    }
}

TEST_F(ScanStop, AStopOutsideAScanChangesNothing) {
    // Asked for before a scan, and from the scan's last call, once
    // everything has been read.
    static ScanObserver stop_when_finished = hook_observer;
    stop_when_finished.finished = [](void *) { scan_request_stop(); };
    ScanObserverScope scope(&stop_when_finished);
    for (int workers : {1, 4}) {
        SCOPED_TRACE(workers);
        scan_set_workers(workers);
        scan_tree(tree->root().c_str());
        std::string whole = describe(tree_top);
        scan_request_stop();
        scan_tree(tree->root().c_str());
        EXPECT_FALSE(scan_was_stopped());
        EXPECT_EQ(describe(tree_top), whole);
        for (GNode *n : hook.table) {
            if (NODE_IS_DIR(n)) {
                EXPECT_FALSE(DIR_NODE_DESC(n)->dir_flags & DIR_NOT_READ);
            }
        }
    }
}

// A directory of the whole tree, read again by scan_subtree.
struct Part {
    uint32_t first, last;  // its id and its last node's, in the whole scan
    uint32_t base;         // the first id the reading gives
    // The id a node of the whole scan has after the reading (0: not there).
    uint32_t now(uint32_t whole_id, uint32_t read_up_to) const {
        if (whole_id <= first || whole_id > last) return whole_id;
        return whole_id <= read_up_to ? base + (whole_id - first - 1) : 0;
    }
};

Part part_of(GNode *dnode) {
    const DirNodeDesc *d = DIR_NODE_DESC(dnode);
    uint32_t below = 0;
    for (uint32_t c : d->subtree_counts) below += c;
    return {NODE_ID(dnode), NODE_ID(dnode) + below, scan_node_count()};
}

bool marked(GNode *n) {
    return NODE_IS_DIR(n) && (DIR_NODE_DESC(n)->dir_flags & DIR_NOT_READ);
}

// After `part` was read again up to the node of whole id `read_up_to`
// (part.last: all of it), the tree is the whole one with that part's
// nodes renumbered and the unread ones gone, totals and order following;
// the directories in `marked_ids` (whole ids) alone are read in part.
void expect_part_read(const std::vector<Known> &whole, const Part &part, uint32_t read_up_to,
                      const std::set<uint32_t> &marked_ids) {
    ASSERT_EQ(hook.table.size(), part.base + (read_up_to - part.first));
    std::map<uint32_t, int64_t> totals;
    std::map<uint32_t, std::vector<uint32_t>> counts;
    std::vector<uint32_t> present;
    for (uint32_t id = 1; id < whole.size(); id++)
        if (part.now(id, read_up_to) != 0) present.push_back(id);
    for (uint32_t id : present)
        for (uint32_t up = whole[id].parent; up >= 1 && id >= 2; up = whole[up].parent) {
            totals[up] += whole[id].size;
            counts[up].resize(NUM_NODE_KINDS);
            counts[up][static_cast<int>(whole[id].kind)]++;
        }
    for (uint32_t id : present) {
        uint32_t now = part.now(id, read_up_to);
        SCOPED_TRACE(whole[id].path + " (" + std::to_string(id) + " -> " + std::to_string(now) +
                     ")");
        GNode *n = hook.table[now];
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(NODE_ID(n), now);
        EXPECT_EQ(rel_path(n), whole[id].path);
        EXPECT_EQ(NODE_DESC(n)->size, whole[id].size);
        for (GNode *c = n->children; c && c->next; c = c->next)
            EXPECT_LT(compare_siblings(NODE_DESC(c), NODE_DESC(c->next)), 0) << NODE_NAME(c);
        if (!NODE_IS_DIR(n)) continue;
        EXPECT_EQ(marked(n), marked_ids.count(id) == 1);
        EXPECT_EQ(DIR_NODE_DESC(n)->subtree_size, totals[id]);
        counts[id].resize(NUM_NODE_KINDS);
        const uint32_t *c = DIR_NODE_DESC(n)->subtree_counts;
        EXPECT_EQ(std::vector<uint32_t>(c, c + NUM_NODE_KINDS), counts[id]);
    }
    // The old contents' ids are empty.
    for (uint32_t id = part.first + 1; id <= part.last; id++)
        EXPECT_EQ(hook.table[id], nullptr);
}

// `id` and the directories above it, down to `top` (whole ids).
std::set<uint32_t> chain_up(const std::vector<Known> &whole, uint32_t id, uint32_t top = 1) {
    std::set<uint32_t> ids;
    for (; id >= top; id = whole[id].parent) ids.insert(id);
    return ids;
}

// A directory read again and stopped keeps what was read of it in place of
// its old contents, as a stopped scan keeps what it read; the directories
// above it are read in part until a reading of it ends.
TEST_F(ScanStop, ADirectoryReadAgainKeepsWhatWasReadOnEveryPath) {
    ScanObserverScope scope(&hook_observer);
    scan_set_workers(1);
    scan_tree(tree->root().c_str());
    const std::vector<Known> whole = whole_tree();
    int threads = entries_in("/proc/self/task"), fds = entries_in("/proc/self/fd");
    const struct {
        const char *dir;
        int stop_at;  // the directory found below it when the stop comes
    } cases[] = {
        {"a", 1},       // its only subdirectory
        {"wide", 1},    // at once, while readers are ahead
        {"wide", 57},   // among many
        {"wide", 200},  // at its last
        {"deep", 30},   // halfway down the chain, below where descriptors stay open
        {"deep", 69},   // right above its bottom
    };
    for (int workers : {1, 4})
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.dir) + " at " + std::to_string(c.stop_at) + ", " +
                         std::to_string(workers) + " workers");
            scan_set_workers(1);
            scan_tree(tree->root().c_str());
            GNode *dnode = child(root_dnode(), c.dir);
            ASSERT_NE(dnode, nullptr);
            Part part = part_of(dnode);
            std::vector<uint32_t> dirs;
            for (uint32_t id = part.first + 1; id <= part.last; id++)
                if (whole[id].kind == NodeKind::directory) dirs.push_back(id);
            ASSERT_GE(dirs.size(), static_cast<size_t>(c.stop_at));
            uint32_t stop_id = dirs[static_cast<size_t>(c.stop_at) - 1];

            hook = Hook{};
            hook.stop_at = c.stop_at;
            hook.act = scan_request_stop;
            scan_set_workers(workers);
            ASSERT_TRUE(scan_subtree(dnode, &hook_observer));
            EXPECT_TRUE(scan_was_stopped());
            EXPECT_FALSE(scan_stop_requested());
            expect_part_read(whole, part, stop_id, chain_up(whole, stop_id));
            EXPECT_TRUE(threads_become(threads))
                << entries_in("/proc/self/task") << " threads, " << threads << " before";
            EXPECT_EQ(entries_in("/proc/self/fd"), fds);

            // Read again in full: nothing is read in part any more.
            hook = Hook{};
            part = part_of(dnode);
            ASSERT_TRUE(scan_subtree(dnode, &hook_observer));
            EXPECT_FALSE(scan_was_stopped());
            for (GNode *n : hook.table) {
                if (n && NODE_IS_DIR(n)) {
                    EXPECT_FALSE(marked(n)) << rel_path(n);
                }
            }
            int64_t all = 0;
            for (uint32_t id = 2; id < whole.size(); id++) all += whole[id].size;
            EXPECT_EQ(DIR_NODE_DESC(root_dnode())->subtree_size, all);
        }
}

// A directory whose own entries a stopped scan left unread stays read in
// part when a directory below it is read again in full; one read in part
// only through that directory does not.
TEST_F(ScanStop, ReadingADirectoryAgainLeavesTheScansOwnStopMarks) {
    ScanObserverScope scope(&hook_observer);
    scan_set_workers(1);
    hook.stop_at = 6;  // "deep": the root's own entries after it stay unread
    hook.act = scan_request_stop;
    scan_tree(tree->root().c_str());
    ASSERT_TRUE(scan_was_stopped());
    GNode *root = root_dnode(), *a = child(root, "a"), *deep = child(root, "deep");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(deep, nullptr);
    hook = Hook{};
    ASSERT_TRUE(scan_subtree(a, &hook_observer));
    EXPECT_TRUE(marked(root));
    EXPECT_FALSE(marked(a));
    ASSERT_TRUE(scan_subtree(deep, &hook_observer));
    EXPECT_FALSE(marked(deep));
    EXPECT_NE(child(deep, "l0"), nullptr);
    EXPECT_TRUE(marked(root));
    EXPECT_EQ(child(root, "wide"), nullptr);  // never read
}

// Worker threads read a directory again as the calling thread alone does:
// the same nodes, ids, order, totals and observer calls.
TEST_F(ScanStop, ADirectoryReadAgainIsTheSameWithWorkers) {
    ScanObserverScope scope(&hook_observer);
    static std::vector<std::string> calls;
    static ScanObserver recording = hook_observer;
    recording.dir_found = [](GNode *dnode, void *) { calls.push_back(rel_path(dnode)); };
    for (const char *dir : {"wide", "deep", "a"}) {
        SCOPED_TRACE(dir);
        std::string read[2];
        std::vector<std::string> found[2];
        for (int workers : {1, 4}) {
            scan_set_workers(1);
            scan_tree(tree->root().c_str());
            GNode *dnode = child(root_dnode(), dir);
            scan_set_workers(workers);
            calls.clear();
            ASSERT_TRUE(scan_subtree(dnode, &recording));
            read[workers > 1] = describe(tree_top);
            found[workers > 1] = calls;
        }
        EXPECT_EQ(read[0], read[1]);
        EXPECT_EQ(found[0], found[1]);
        EXPECT_FALSE(found[0].empty());
    }
    // By hand: the 200 directories of "wide" hold ten files each of
    // i + j bytes, and 500 files of one byte lie beside them.
    GNode *wide = child(root_dnode(), "wide");
    scan_set_workers(4);
    ASSERT_TRUE(scan_subtree(wide, &hook_observer));
    int64_t expected = 10 * 19900 + 200 * 45 + 500;
    for (int i = 0; i < 200; i++) {
        char name[16];
        std::snprintf(name, sizeof name, "wide/d%03d", i);
        struct stat st;
        ASSERT_EQ(lstat(tree->path(name).c_str(), &st), 0);
        expected += st.st_size;
    }
    const DirNodeDesc *w = DIR_NODE_DESC(wide);
    EXPECT_EQ(w->subtree_size, expected);
    EXPECT_EQ(w->subtree_counts[static_cast<int>(NodeKind::directory)], 200u);
    EXPECT_EQ(w->subtree_counts[static_cast<int>(NodeKind::regularfile)], 2500u);
}

// ---------------------------------------------------------------------------
// In the window.

void walk_accessibles(AtkObject *root, const std::function<void(AtkObject *)> &visit) {
    visit(root);
    for (int i = 0; i < atk_object_get_n_accessible_children(root); i++) {
        AtkObject *child = atk_object_ref_accessible_child(root, i);
        if (!child) continue;
        walk_accessibles(child, visit);
        g_object_unref(child);
    }
}

AtkObject *stop_button() {
    AtkObject *found = nullptr;
    walk_accessibles(gtk_widget_get_accessible(main_window), [&](AtkObject *o) {
        if (!found && atk_object_get_role(o) == ATK_ROLE_PUSH_BUTTON &&
            g_strcmp0(atk_object_get_name(o), "Stop") == 0)
            found = o;
    });
    return found;
}

bool enabled(AtkObject *o) {
    AtkStateSet *states = atk_object_ref_state_set(o);
    bool on = atk_state_set_contains_state(states, ATK_STATE_ENABLED);
    g_object_unref(states);
    return on;
}

// What a screen reader reads in a node's properties dialog.
std::vector<std::string> properties_texts(GNode *node) {
    dialog_node_properties(node);
    GtkWidget *dialog = dialog_properties_window();
    std::vector<std::string> texts;
    if (!dialog) return texts;
    walk_accessibles(gtk_widget_get_accessible(dialog), [&](AtkObject *o) {
        if (atk_object_get_role(o) == ATK_ROLE_LABEL && atk_object_get_name(o))
            texts.push_back(atk_object_get_name(o));
    });
    gtk_widget_destroy(dialog);
    return texts;
}

bool holds(const std::vector<std::string> &texts, const std::string &text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

Screenshot settled_view() {
    anim_request_redraw();
    EXPECT_TRUE(test_wait_settled(40.0));
    test_pump(0.2);
    return test_screenshot(viewport_area);
}

TEST(StopInWindow, EscapeOrTheButtonStopsAndThePartialTreeIsShown) {
    ASSERT_TRUE(test_gtk_init());
    std::setlocale(LC_COLLATE, "C");
    TempTree t;
    // Directories in reading order: the root, a, a/x, b (where the stop
    // comes), c.
    t.file("a/1.txt", 100000);
    t.file("a/x/2.txt", 200000);
    t.file("b/3.txt", 300000);
    t.file("c/4.txt", 400000);
    t.file("d.txt", 50000);
    test_app_window(MapV);
    color_init();
    const ScanObserver *window = scan_observer();
    AtkObject *stop = stop_button();
    ASSERT_NE(stop, nullptr);
    EXPECT_FALSE(enabled(stop));
    char *tip = gtk_widget_get_tooltip_text(gtk_accessible_get_widget(GTK_ACCESSIBLE(stop)));
    EXPECT_STREQ(tip, "Stop the scan and keep what was read (Escape)");
    g_free(tip);

    const struct {
        int workers;
        bool by_key;
    } cases[] = {{1, true}, {4, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.workers) +
                     (c.by_key ? " workers, Escape" : " workers, Stop"));
        scan_set_workers(c.workers);
        hook = Hook{};
        hook.inner = window;
        hook.stop_at = 4;
        bool was_enabled = false, others_off = false;
        hook.act = [&] {
            was_enabled = enabled(stop);
            others_off = !gtk_widget_get_sensitive(GTK_WIDGET(window_access_widgets()->data));
            if (c.by_key)
                x_key_on(main_window, GDK_KEY_Escape);
            else
                EXPECT_TRUE(atk_action_do_action(ATK_ACTION(stop), 0));
            EXPECT_TRUE(test_pump_until(scan_stop_requested, 10.0));
        };
        scan_set_observer(&hook_observer);
        load_root(t.root().c_str());
        scan_set_observer(window);
        EXPECT_TRUE(was_enabled);
        EXPECT_TRUE(others_off);
        ASSERT_TRUE(scan_was_stopped());
        Screenshot stopped = settled_view();

        // The flight into the partial tree has ended at its root, and the
        // controls are back.
        GNode *root = root_dnode();
        EXPECT_EQ(view_node, root);
        EXPECT_EQ(current_mode, MapV);
        EXPECT_TRUE(gtk_widget_get_sensitive(GTK_WIDGET(window_access_widgets()->data)));
        EXPECT_FALSE(enabled(stop));
        EXPECT_STREQ(window_statusbar_text(SB_RIGHT), " Scan stopped: 6 nodes read");
        EXPECT_EQ(hook.table.size(), 7u);

        GNode *a = child(root, "a"), *b = child(root, "b");
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(child(root, "c"), nullptr);
        EXPECT_EQ(b->children, nullptr);
        EXPECT_STREQ(tree_pane_row_label(b), "b");
        EXPECT_EQ(DIR_NODE_DESC(root)->subtree_size,
                  NODE_DESC(a)->size + DIR_NODE_DESC(a)->subtree_size + NODE_DESC(b)->size);
        const struct {
            GNode *node;
            const char *line;  // null: none of the two
        } lines[] = {{root, "Read in part (the scan was stopped)"},
                     {b, "Not read (the scan was stopped)"},
                     {a, nullptr},
                     {child(a, "1.txt"), nullptr}};
        for (const auto &l : lines) {
            SCOPED_TRACE(NODE_NAME(l.node));
            std::vector<std::string> texts = properties_texts(l.node);
            ASSERT_FALSE(texts.empty());
            for (const char *line :
                 {"Read in part (the scan was stopped)", "Not read (the scan was stopped)"})
                EXPECT_EQ(holds(texts, line), l.line && std::string(l.line) == line) << line;
        }

        // The same picture as the same nodes read from a file: the final
        // pass and the layout ran on what was read.
        std::string file = t.root() + ".json";
        std::string error;
        ASSERT_TRUE(scanfile_write(file.c_str(), &error)) << error;
        ScanFileTree read;
        ASSERT_TRUE(scanfile_read(file.c_str(), &read, &error)) << error;
        unlink(file.c_str());
        load_scan_file(read, file.c_str());
        Screenshot imported = settled_view();
        ASSERT_GT(stopped.width, 0);
        EXPECT_TRUE(stopped.rgb == imported.rgb);
    }
    scan_set_workers(0);
    hook = Hook{};

    // Without a stop, nothing says there was one.
    load_root(t.root().c_str());
    ASSERT_TRUE(test_wait_settled(40.0));
    EXPECT_FALSE(scan_was_stopped());
    EXPECT_STREQ(window_statusbar_text(SB_RIGHT), " ");
    EXPECT_NE(child(root_dnode(), "c"), nullptr);
    EXPECT_FALSE(holds(properties_texts(root_dnode()), "Read in part (the scan was stopped)"));

    // A reading of the whole tree again that the user stops gives back the
    // tree read before it, whole, not the part it read; nothing is written.
    int64_t total = DIR_NODE_DESC(root_dnode())->subtree_size;
    uint32_t nodes = scan_node_count();
    t.file("c/new.txt", 70000);
    int entries = entries_in(t.root().c_str());
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.workers) + " workers, the whole tree again");
        scan_set_workers(c.workers);
        hook = Hook{};
        hook.inner = window;
        hook.stop_at = 4;
        hook.act = [&] {
            if (c.by_key)
                x_key_on(main_window, GDK_KEY_Escape);
            else
                EXPECT_TRUE(atk_action_do_action(ATK_ACTION(stop), 0));
            EXPECT_TRUE(test_pump_until(scan_stop_requested, 10.0));
        };
        ASSERT_TRUE(rescan_possible());
        scan_set_observer(&hook_observer);
        rescan_root();
        scan_set_observer(window);
        ASSERT_TRUE(test_wait_settled(40.0));
        EXPECT_GE(hook.found, 4);
        GNode *root = root_dnode();
        EXPECT_EQ(DIR_NODE_DESC(root)->subtree_size, total);
        EXPECT_EQ(scan_node_count(), nodes);
        ASSERT_NE(child(root, "c"), nullptr);
        EXPECT_EQ(child(child(root, "c"), "new.txt"), nullptr);
        EXPECT_STREQ(tree_pane_row_label(child(root, "c")), "c");
        EXPECT_STREQ(window_statusbar_text(SB_RIGHT),
                     " Rescan stopped: the tree read before is kept");
        EXPECT_FALSE(holds(properties_texts(root), "Read in part (the scan was stopped)"));
        EXPECT_TRUE(gtk_widget_get_sensitive(GTK_WIDGET(window_access_widgets()->data)));
        EXPECT_EQ(entries_in(t.root().c_str()), entries);
    }
    scan_set_workers(0);
    hook = Hook{};

    // Read to its end, the new reading is shown.
    rescan_root();
    ASSERT_TRUE(test_wait_settled(40.0));
    EXPECT_EQ(DIR_NODE_DESC(root_dnode())->subtree_size, total + 70000);
}

}  // namespace
