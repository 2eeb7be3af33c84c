// A scan file in the window: the same pictures, panes and modes as the scan
// of the tree it describes, with the title and status bar naming its
// origin.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <clocale>
#include <cstdio>
#include <string>
#include <thread>

#include "color/color.h"
#include "core/anim.h"
#include "core/scanfile.h"
#include "render/viewport.h"
#include "tests/scan_fixtures.h"
#include "tests/support.h"
#include "ui/open_scan.h"
#include "ui/tree_pane.h"
#include "ui/window.h"

namespace {

// Drives one tree through the window twice, first scanned from disk and then loaded from the file
// ncdu wrote of it, and compares the described tree and the pixels in three modes. The scan's
// pictures are the reference, so both passes start from MapV and visit the modes in the same
// order. The last part goes through the open dialog, with a broken file first and then the good
// one.
Screenshot settled_frame() {
    return test_view_frame(40.0);
}

std::string title() {
    return gtk_window_get_title(GTK_WINDOW(main_window));
}

TEST(ScanFileWindow, AFileShowsAsTheScanOfItsTreeInEveryMode) {
    ASSERT_TRUE(test_gtk_init());
    TempTree t;
    t.file("big.dat", 400000);
    t.file("medium.txt", 150000);
    t.file("docs/manual.txt", 120000);
    t.file("docs/deeper/notes.txt", 30000);
    t.file("src/main.c", 60000);
    t.symlink("big.dat", "link");
    t.dir("empty");
    std::string file = t.root() + ".json";
    ProcessResult ncdu = test_run({"/usr/bin/ncdu", "-e", "-o", file, t.root()});
    ASSERT_EQ(ncdu.status, 0) << ncdu.err;

    test_app_window(MapV);
    color_init();
    VizMode modes[] = {MapV, TreeV, DiscV};
    Screenshot scanned[3];
    load_root(t.root().c_str());
    ASSERT_TRUE(test_wait_settled(40.0));
    std::string scanned_tree = describe(tree_top);
    EXPECT_EQ(title(), "brelm");
    for (int i = 0; i < 3; i++) {
        switch_mode(modes[i]);
        scanned[i] = settled_frame();
    }

    ScanFileTree tree;
    std::string error;
    ASSERT_TRUE(scanfile_read(file.c_str(), &tree, &error)) << error;
    switch_mode(MapV);
    ASSERT_TRUE(test_wait_settled(40.0));
    load_scan_file(tree, file.c_str());
    ASSERT_TRUE(test_wait_settled(40.0));
    EXPECT_EQ(describe(tree_top), scanned_tree);
    EXPECT_EQ(title(), "brelm: " + file + " (from a scan file)");
    EXPECT_STREQ(window_statusbar_text(SB_LEFT), " 6 nodes, from a file");
    GNode *docs = child(root_dnode(), "docs");
    ASSERT_NE(docs, nullptr);
    EXPECT_STREQ(tree_pane_row_label(child(docs, "deeper")), "deeper");
    for (int i = 0; i < 3; i++) {
        switch_mode(modes[i]);
        Screenshot shot = settled_frame();
        ASSERT_GT(shot.width, 0);
        EXPECT_TRUE(shot.rgb == scanned[i].rgb) << "mode " << modes[i];
    }

    // A scan again is a scan again.
    switch_mode(MapV);
    ASSERT_TRUE(test_wait_settled(40.0));
    load_root(t.root().c_str());
    ASSERT_TRUE(test_wait_settled(40.0));
    EXPECT_EQ(title(), "brelm");

    // File / Open Scan...: a broken file is a message naming the place, and
    // the tree shown stays; a good one is shown.
    dialog_open_scan();
    ASSERT_NE(dialog_open_scan_window(), nullptr);
    gtk_dialog_response(GTK_DIALOG(dialog_open_scan_window()), GTK_RESPONSE_CANCEL);
    EXPECT_EQ(dialog_open_scan_window(), nullptr);
    std::string broken = t.root() + ".broken.json";
    {
        FILE *f = std::fopen(broken.c_str(), "w");
        std::fputs("[1,2,{},\n[{\"name\":\"/x\"},{\"name\":\"a\",\"asize\":-1}]]", f);
        std::fclose(f);
    }
    dialog_open_scan_chosen(broken.c_str());
    ASSERT_NE(dialog_open_scan_error(), nullptr);
    gchar *secondary = nullptr;
    g_object_get(dialog_open_scan_error(), "secondary-text", &secondary, nullptr);
    EXPECT_STREQ(secondary, (broken + ":2:36: a size is negative").c_str());
    g_free(secondary);
    EXPECT_EQ(describe(tree_top), scanned_tree);
    gtk_dialog_response(GTK_DIALOG(dialog_open_scan_error()), GTK_RESPONSE_CLOSE);
    EXPECT_EQ(dialog_open_scan_error(), nullptr);

    // A pipe (as a device) would hold the window up waiting: refused at once.
    // Should the window wait all the same, a writer comes and goes after a
    // while, so the test ends to say so.
    std::string fifo = t.root() + ".fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    std::atomic<bool> answered{false};
    std::thread rescue([&] {
        for (int i = 0; i < 200 && !answered; i++) g_usleep(50000);
        int fd = answered ? -1 : open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) close(fd);
    });
    dialog_open_scan_chosen(fifo.c_str());
    answered = true;
    rescue.join();
    ASSERT_NE(dialog_open_scan_error(), nullptr);
    g_object_get(dialog_open_scan_error(), "secondary-text", &secondary, nullptr);
    EXPECT_STREQ(secondary, ("cannot read " + fifo +
                             ": not a regular file (brelm -f reads pipes and devices)")
                                .c_str());
    g_free(secondary);
    EXPECT_EQ(describe(tree_top), scanned_tree);
    gtk_dialog_response(GTK_DIALOG(dialog_open_scan_error()), GTK_RESPONSE_CLOSE);
    unlink(fifo.c_str());

    dialog_open_scan_chosen(file.c_str());
    ASSERT_TRUE(test_wait_settled(40.0));
    EXPECT_EQ(title(), "brelm: " + file + " (from a scan file)");
    EXPECT_EQ(describe(tree_top), scanned_tree);
    unlink(broken.c_str());
    unlink(file.c_str());
}

}  // namespace
