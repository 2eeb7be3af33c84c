// The real program under random input for a bounded time, in each mode, on
// a generated tree of a few thousand nodes: pointer motion, clicks of every
// button, plain, Ctrl and middle drags, menus and keys, as xdotool sends
// them through the X server. It must not crash, log a GL error or a GLib
// warning or critical (its standard error is checked), nor stop answering
// the window manager's ping for more than 2 s.
//   BRELM_RANDOM_INPUT_SECONDS  total time (default 60)
//   BRELM_RANDOM_INPUT_SEED     the random seed (default fixed, printed)
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/util.h"
#include "tests/support.h"

// Last: Xlib's macros (None, Bool, Status) would break the test framework.
// clang-format off
#include <X11/Xlib.h>
// clang-format on

namespace {

double env_number(const char *name, double fallback) {
    const char *text = std::getenv(name);
    return text && *text ? std::atof(text) : fallback;
}

// Twelve directories of twelve, with 1 to 40 files each: about 3,000 nodes.
void make_tree(TempTree &tree, std::mt19937 &random) {
    std::uniform_int_distribution<int> files(1, 40), size(0, 200000);
    for (int i = 0; i < 12; i++)
        for (int j = 0; j < 12; j++) {
            std::string dir = "d" + std::to_string(i) + "/s" + std::to_string(j);
            tree.dir(dir);
            int n = files(random);
            for (int k = 0; k < n; k++) tree.file(dir + "/f" + std::to_string(k), size(random));
        }
    tree.file("top", 5000);
}

class RandomInput {
public:
    RandomInput(std::mt19937 &random, unsigned long window, int width, int height)
        : random_(random), w_(std::to_string(window)), width_(width), height_(height) {}

    // One burst of input as one xdotool command line.
    std::string burst() {
        std::string cmd;
        for (int i = 0, n = pick(1, 6); i < n; i++) cmd += action();
        return cmd;
    }

private:
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }

    // A point in the 3-D view or the panes; never the menu bar or the
    // toolbar, whose items open dialogs or end the program (their menus
    // are opened by their own action and closed at once).
    std::string point() {
        int x, y;
        if (pick(0, 3) == 0) {
            x = pick(2, 150);
            y = pick(62, height_ - 2);
        } else {
            x = pick(156, width_ - 2);
            y = pick(28, height_ - 2);
        }
        return "mousemove --window " + w_ + " " + std::to_string(x) + " " + std::to_string(y) +
               " ";
    }

    std::string drag(const std::string &button, const std::string &modifier) {
        std::string cmd = point();
        if (!modifier.empty()) cmd += "keydown " + modifier + " ";
        cmd += "mousedown " + button + " ";
        for (int i = 0, n = pick(2, 8); i < n; i++) cmd += point();
        cmd += "mouseup " + button + " ";
        if (!modifier.empty()) cmd += "keyup " + modifier + " ";
        return cmd;
    }

    std::string action() {
        static const char *const keys[] = {
            "Up",     "Down",  "Left",   "Right",       "Page_Up", "Page_Down",
            "plus",   "minus", "KP_Add", "KP_Subtract", "Return",  "KP_Enter",
            "Escape", "Home",  "End",    "alt+Left",    "alt+Up",  "alt+Home"};
        static const char *const menus[] = {"alt+f", "alt+v", "alt+c", "alt+h"};
        switch (pick(0, 11)) {
            case 0:
            case 1:
            case 2:
                return point();
            case 3:
                return point() + "click " + std::to_string(pick(1, 3)) + " ";
            case 4:
                return point() + "click " + std::to_string(pick(4, 5)) + " ";
            case 5:
                return drag("1", "ctrl");
            case 6:
                return drag("2", "");
            case 7:
                return drag("1", "");
            case 8:
                // A menu of the menu bar, looked at and closed.
                return std::string("key ") + menus[pick(0, 3)] +
                       " key Down key Escape key Escape ";
            case 9:
                // The context menu, left by a click elsewhere or by Escape.
                return point() + "click 3 " +
                       (pick(0, 1) ? point() + "click 1 " : "key Escape ");
            default:
                return std::string("key ") + keys[pick(0, std::size(keys) - 1)] + " ";
        }
    }

    std::mt19937 &random_;
    std::string w_;
    int width_, height_;
};

// The command-line option of each mode.
class RandomInputTest : public ::testing::TestWithParam<const char *> {};

TEST_P(RandomInputTest, NoCrashNoErrorAndTheWindowKeepsAnswering) {
    double seconds = env_number("BRELM_RANDOM_INPUT_SECONDS", 60.0) / 3.0;
    unsigned seed = static_cast<unsigned>(env_number("BRELM_RANDOM_INPUT_SEED", 20261222));
    std::printf("random input: seed %u, %.0f s in %s\n", seed, seconds, GetParam());
    std::fflush(stdout);
    RecordProperty("seed", std::to_string(seed));
    std::mt19937 random(seed);
    TempTree tree;
    make_tree(tree, random);

    Display *dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr) << "cannot open the X display";
    auto program = std::make_unique<TestChild>(
        std::vector<std::string>{BRELM_BINARY, tree.root(), GetParam()});
    Window win = test_x_find_window(dpy, *program, 30.0);
    ASSERT_NE(win, 0u) << "the window did not show";
    ASSERT_TRUE(test_x_ping(dpy, win, 30.0)) << "the window never answered";
    XWindowAttributes attributes;
    XGetWindowAttributes(dpy, win, &attributes);
    ASSERT_TRUE(test_xdotool("windowfocus --sync " + std::to_string(win)));

    RandomInput input(random, win, attributes.width, attributes.height);
    int bursts = 0;
    for (double end = now_seconds() + seconds; now_seconds() < end; bursts++) {
        std::string cmd = input.burst();
        test_xdotool(cmd);
        bool answered = test_x_ping(dpy, win, 2.0);
        ASSERT_TRUE(program->running())
            << "the program ended, status " << program->wait_exit(0.0) << ", after: " << cmd;
        ASSERT_TRUE(answered) << "the window stopped answering for 2 s after: " << cmd;
    }
    std::printf("%d bursts of input\n", bursts);

    // Out of any menu or dialog, then closed as a window manager closes it.
    int status = -1;
    for (int attempt = 0; attempt < 5 && status < 0; attempt++) {
        test_xdotool("key Escape key Escape key Escape");
        test_x_close_request(dpy, win);
        status = program->wait_exit(10.0);
    }
    EXPECT_EQ(status, 0);
    program.reset();  // its standard error is checked here
    XCloseDisplay(dpy);
}

INSTANTIATE_TEST_SUITE_P(Modes, RandomInputTest,
                         ::testing::Values("--mapv", "--treev", "--discv"),
                         [](const auto &info) { return std::string(info.param + 2); });

}  // namespace
