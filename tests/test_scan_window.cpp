// What the window makes of a scan as it runs: a row of the directory pane
// for every directory, whatever number of workers read them, and the status
// bar naming where the scan is.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "core/scanner.h"
#include "tests/scan_fixtures.h"
#include "tests/support.h"
#include "ui/tree_pane.h"
#include "ui/window.h"

namespace {

class ScanWindow : public testing::Test {
protected:
    // The static flag outlives each fixture object, so the window is built for the first test that
    // runs and shared by the later ones.
    void SetUp() override {
        test_gtk_init();
        static bool window_up = false;
        if (!window_up) {
            test_app_window(MapV);
            window_up = true;
        }
        std::setlocale(LC_COLLATE, "C");
    }
    // The worker count outlives a test, so it goes back to 0 here even when an assertion ends the
    // test early.
    void TearDown() override { scan_set_workers(0); }
};

TEST_F(ScanWindow, EveryDirectoryGetsAPaneRowWithAnyNumberOfWorkers) {
    TempTree t;
    // 7 and 5 share no factor, so i = 0 to 34 reaches all 35 d/e pairs; 35 to 39 only add second
    // files, as f35 joins f0 in d0/e0.
    for (int i = 0; i < 40; i++)
        t.file("d" + std::to_string(i % 7) + "/e" + std::to_string(i % 5) + "/f" +
                   std::to_string(i),
               static_cast<size_t>(i));
    t.dir("empty");
    std::string chain;
    for (int i = 0; i < 80; i++) chain += "z/";
    t.file(chain + "end", 1);

    for (int workers : {1, 6}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        scan_set_workers(workers);
        scan_tree(t.root().c_str());
        std::vector<GNode *> table(scan_node_count());
        finish_tree(tree_top, table.data());
        int dirs = 0;
        for (GNode *n : table)
            if (n && NODE_IS_DIR(n)) {
                // Counting keeps the row check from passing on an empty table: the sum below is 35
                // + 7 + 80 + 2 = 124.
                dirs++;
                EXPECT_NE(tree_pane_row(n), nullptr) << node_path(n);
            }
        EXPECT_EQ(dirs, 7 * 5 + 7 + 80 + 2);  // d*/e*, d*, the chain, empty, the root
    }
}

void record_text(GtkStatusbar *, guint, gchar *text, gpointer data) {
    static_cast<std::vector<std::string> *>(data)->push_back(text ? text : "");
}

TEST_F(ScanWindow, StatusBarNamesTheDirectoryInUtf8AndEndsEmpty) {
    TempTree t;
    std::string root = "bad\xff-name";  // not UTF-8
    for (int i = 0; i < 40; i++) t.file(root + "/f" + std::to_string(i), 1);
    t.file(root + "/sub/g", 1);

    std::vector<std::string> texts;
    GtkWidget *bar = window_statusbar_widget(SB_RIGHT);
    ASSERT_TRUE(GTK_IS_STATUSBAR(bar));
    // The handler writes into the local `texts`, while the bar belongs to the shared window, so it
    // must be disconnected before this test returns.
    gulong handler = g_signal_connect(bar, "text-pushed", G_CALLBACK(record_text), &texts);
    scan_tree(t.path(root).c_str());
    g_signal_handler_disconnect(bar, handler);

    ASSERT_GE(texts.size(), 2u);
    bool named = false;
    for (const auto &text : texts) {
        EXPECT_TRUE(g_utf8_validate(text.c_str(), -1, nullptr)) << text;
        // The match stops at "bad" because the byte after it cannot appear unchanged in valid
        // UTF-8.
        if (text.find("Scanning: " + t.root() + "/bad") != std::string::npos) named = true;
    }
    EXPECT_TRUE(named);
    // An empty text and one of spaces alone both give npos, so either counts as cleared.
    EXPECT_EQ(texts.back().find_first_not_of(' '), std::string::npos) << texts.back();
}

}  // namespace
