// The real program under random input for a bounded time, in each mode, on
// a generated tree of a few thousand nodes: pointer motion, clicks of every
// button, plain, Ctrl and middle drags, menus, folds from the panes and the
// context menu, rescans (F5, Ctrl+R) and their Stop (Escape), Find, mode
// and colour switches, as xdotool sends them through the X server. It must
// not crash, end, log a GL error or a GLib warning or critical (its
// standard error is checked), nor stop answering the window manager's ping
// for more than 2 s.
//
// Every burst of input is one xdotool command line, written to the log as
// it is sent; the seed alone gives the same bursts again, and a log sent
// again replays a run exactly as far as the timing allows.
//   BRELM_RANDOM_INPUT_SECONDS  time per mode (default 20)
//   BRELM_RANDOM_INPUT_SEED     the random seed (default fixed, printed)
//   BRELM_RANDOM_INPUT_LOG      where the bursts go (default a file in /tmp
//                               named after the mode and the seed)
//   BRELM_RANDOM_INPUT_REPLAY   a log to send instead of random input
//   BRELM_RANDOM_INPUT_PANE_KEYS  0: no folds from the tree pane's keys
// scripts/soak_random_input.sh runs it for hours with seed after seed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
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

std::string env_text(const char *name) {
    const char *text = std::getenv(name);
    return text ? text : "";
}

// Twelve directories of twelve, with 1 to 40 files each, and one level more
// below some of them: about 3,000 nodes, deep enough that a fold takes a
// few levels' time.
void make_tree(TempTree &tree, std::mt19937 &random) {
    std::uniform_int_distribution<int> files(1, 40), size(0, 200000);
    for (int i = 0; i < 12; i++)
        for (int j = 0; j < 12; j++) {
            std::string dir = "d" + std::to_string(i) + "/s" + std::to_string(j);
            if (j % 4 == 0) dir += "/t" + std::to_string(j);
            tree.dir(dir);
            int n = files(random);
            for (int k = 0; k < n; k++) tree.file(dir + "/f" + std::to_string(k), size(random));
        }
    tree.file("top", 5000);
}

constexpr const char *kWindow = "WINDOW";

// Sends a burst to the window `id`.
void send(std::string burst, unsigned long id) {
    std::string w = std::to_string(id);
    for (size_t at; (at = burst.find(kWindow)) != std::string::npos;)
        burst.replace(at, std::strlen(kWindow), w);
    test_xdotool(burst);
}

class RandomInput {
public:
    // The bursts name the window kWindow, which send() replaces: a log
    // replays in another run, whose window has another id.
    RandomInput(std::mt19937 &random, int width, int height)
        : random_(random),
          w_(kWindow),
          width_(width),
          height_(height),
          pane_keys_(env_number("BRELM_RANDOM_INPUT_PANE_KEYS", 1.0) != 0.0) {}

    // One burst of input as one xdotool command line. Most start by giving
    // the main window the focus back, which Find and the menus take.
    std::string burst() {
        std::string cmd = pick(0, 3) ? "windowfocus " + w_ + " " : "";
        for (int i = 0, n = pick(1, 6); i < n; i++) cmd += action();
        return cmd;
    }

private:
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }

    std::string move(int x, int y) {
        return "mousemove --window " + w_ + " " + std::to_string(x) + " " + std::to_string(y) +
               " ";
    }

    // A point in the 3-D view or the panes; never the menu bar or the
    // toolbar, whose items open dialogs or end the program (their menus
    // are opened by their own action and closed at once).
    std::string point() {
        if (pick(0, 3) == 0) return move(pick(2, 150), pick(62, height_ - 2));
        return move(pick(156, width_ - 2), pick(28, height_ - 2));
    }

    // A row of the directory tree pane, the upper part of the left side.
    std::string tree_row() { return move(pick(10, 140), pick(62, 62 + height_ / 3)); }

    std::string drag(const std::string &button, const std::string &modifier) {
        std::string cmd = point();
        if (!modifier.empty()) cmd += "keydown " + modifier + " ";
        cmd += "mousedown " + button + " ";
        for (int i = 0, n = pick(2, 8); i < n; i++) cmd += point();
        cmd += "mouseup " + button + " ";
        if (!modifier.empty()) cmd += "keyup " + modifier + " ";
        return cmd;
    }

    std::string key(const char *const *keys, size_t n) {
        return std::string("key ") + keys[pick(0, static_cast<int>(n) - 1)] + " ";
    }

    // A pause of up to 0.8 s: animations, scans and searches get half way.
    std::string pause() { return "sleep 0." + std::to_string(pick(1, 8)) + " "; }

    std::string action() {
        static const char *const keys[] = {
            "Up",     "Down",  "Left",   "Right",       "Page_Up", "Page_Down",
            "plus",   "minus", "KP_Add", "KP_Subtract", "Return",  "KP_Enter",
            "Escape", "Home",  "End",    "alt+Left",    "alt+Up",  "alt+Home"};
        static const char *const menus[] = {"alt+f", "alt+v", "alt+c", "alt+h"};
        // The tree pane's own keys: fold, unfold, unfold all, move.
        static const char *const folds[] = {"minus",       "plus",   "asterisk", "shift+Left",
                                            "shift+Right", "Left",   "Right",    "Down",
                                            "Up",          "Return", "space"};
        static const char *const rescans[] = {"F5", "ctrl+r"};
        static const char *const modes[] = {"ctrl+m", "ctrl+t", "ctrl+d"};
        static const char *const colours[] = {"ctrl+1", "ctrl+2", "ctrl+3"};
        static const char *const patterns[] = {"f1", "s1", "t", "f*", "d1?", "top", "zz"};
        switch (pick(0, 19)) {
            case 0:
            case 1:
                return point();
            case 2:
                return point() + "click " + std::to_string(pick(1, 3)) + " ";
            case 3:
                return point() + "click " + std::to_string(pick(4, 5)) + " ";
            case 4:
                return drag("1", "ctrl");
            case 5:
                return drag("2", "");
            case 6:
                return drag("1", "");
            case 7:
                // A menu of the menu bar, looked at and closed.
                return key(menus, std::size(menus)) + "key Down key Escape key Escape ";
            case 8: {
                // The context menu: left by a click elsewhere or by Escape,
                // or its first or second item chosen (a fold, Look at).
                std::string cmd = point() + "click 3 ";
                switch (pick(0, 3)) {
                    case 0:
                        return cmd + point() + "click 1 ";
                    case 1:
                        return cmd + "key Escape ";
                    case 2:
                        return cmd + "key Down key Return ";
                    default:
                        return cmd + "key Down key Down key Return key Escape ";
                }
            }
            case 9:
            case 10: {
                // A fold or unfold from the tree pane's keys (GTK's own
                // bindings, some of which walk a whole subtree), with
                // rescans and the other keys around them.
                if (!pane_keys_) return key(keys, std::size(keys));
                std::string cmd = tree_row() + "click 1 ";
                for (int i = 0, n = pick(1, 3); i < n; i++) cmd += key(folds, std::size(folds));
                return cmd;
            }
            case 11:
            case 12:
                return key(rescans, std::size(rescans));
            case 13:
                return key(modes, std::size(modes));
            case 14:
                return key(colours, std::size(colours));
            case 15: {
                // Find: a pattern, then the first match or the next ones.
                std::string cmd = "key ctrl+f sleep 0.3 key ctrl+a type ";
                cmd += patterns[pick(0, static_cast<int>(std::size(patterns)) - 1)];
                cmd += " ";
                for (int i = 0, n = pick(0, 3); i < n; i++) cmd += pause() + "key Return ";
                return cmd + (pick(0, 1) ? "key Escape " : "");
            }
            case 16:
                // Stop: during a scan it keeps what was read.
                return "key Escape ";
            case 17:
                return pause();
            default:
                return key(keys, std::size(keys));
        }
    }

    std::mt19937 &random_;
    std::string w_;
    int width_, height_;
    bool pane_keys_;
};

// The bursts to send: drawn from the seed, or read from a log.
class Bursts {
public:
    Bursts(std::mt19937 &random, int width, int height, const std::string &replay)
        : input_(random, width, height) {
        if (replay.empty()) return;
        std::ifstream in(replay);
        EXPECT_TRUE(in.good()) << "cannot read the log " << replay;
        replaying_ = true;
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) replay_.push_back(line);
    }

    // False when a replayed log has no more.
    bool next(std::string *burst) {
        if (!replaying_) {
            *burst = input_.burst();
            return true;
        }
        if (replay_.empty()) return false;
        *burst = replay_.front();
        replay_.pop_front();
        return true;
    }
    bool replaying() const { return replaying_; }

private:
    RandomInput input_;
    bool replaying_ = false;
    std::deque<std::string> replay_;
};

// The last few bursts, for the failure message.
std::string recent(const std::deque<std::string> &last) {
    std::string text;
    for (const std::string &b : last) text += "\n  " + b;
    return text;
}

// What the program wrote to its standard error, all of it to `file` and
// from its first error report on in the result.
std::string report(const std::string &text, const std::string &file) {
    std::ofstream(file, std::ios::trunc) << text;
    constexpr size_t kShown = 6000;
    size_t from = text.find("ERROR");
    from = from == std::string::npos ? 0 : text.rfind('\n', from) + 1;
    std::string shown = text.substr(from, kShown);
    if (from + kShown < text.size()) shown += "...";
    return shown + "\n(all of it in " + file + ")";
}

// A window that went away with its program is no reason to end the test
// program too, as Xlib's own handler would.
int ignore_x_error(Display *, XErrorEvent *) {
    return 0;
}

// The command-line option of each mode.
class RandomInputTest : public ::testing::TestWithParam<const char *> {};

TEST_P(RandomInputTest, NoCrashNoErrorAndTheWindowKeepsAnswering) {
    double seconds = env_number("BRELM_RANDOM_INPUT_SECONDS", 20.0);
    unsigned seed = static_cast<unsigned>(env_number("BRELM_RANDOM_INPUT_SEED", 20261222));
    std::string mode = GetParam() + 2;
    std::string log_file = env_text("BRELM_RANDOM_INPUT_LOG");
    if (log_file.empty())
        log_file = "/tmp/brelm-random-input-" + mode + "-" + std::to_string(seed) + ".log";
    else
        log_file += "." + mode;
    std::string replay = env_text("BRELM_RANDOM_INPUT_REPLAY");
    if (!replay.empty()) replay += "." + mode;
    std::printf("random input: seed %u, %.0f s in %s, log %s\n", seed, seconds, GetParam(),
                log_file.c_str());
    std::fflush(stdout);
    RecordProperty("seed", std::to_string(seed));
    // Each mode its own input from one seed.
    std::seed_seq seeds{seed, static_cast<unsigned>(mode.size()),
                        static_cast<unsigned>(mode[0])};
    std::mt19937 random(seeds);
    TempTree tree;
    make_tree(tree, random);

    Display *dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr) << "cannot open the X display";
    XSetErrorHandler(ignore_x_error);
    auto program = std::make_unique<TestChild>(
        std::vector<std::string>{BRELM_BINARY, tree.root(), GetParam()});
    Window win = test_x_find_window(dpy, *program, 30.0);
    ASSERT_NE(win, 0u) << "the window did not show";
    ASSERT_TRUE(test_x_ping(dpy, win, 30.0)) << "the window never answered";
    XWindowAttributes attributes;
    XGetWindowAttributes(dpy, win, &attributes);
    ASSERT_TRUE(test_xdotool("windowfocus --sync " + std::to_string(win)));

    Bursts bursts(random, attributes.width, attributes.height, replay);
    std::ofstream log(log_file, std::ios::trunc);
    std::deque<std::string> last;
    int sent = 0;
    std::string cmd;
    for (double end = now_seconds() + seconds;
         (bursts.replaying() || now_seconds() < end) && bursts.next(&cmd); sent++) {
        log << cmd << std::endl;
        last.push_back(cmd);
        if (last.size() > 4) last.pop_front();
        send(cmd, win);
        bool answered = test_x_ping(dpy, win, 2.0);
        ASSERT_TRUE(program->running())
            << "the program ended, status " << program->wait_exit(0.0) << ", seed " << seed
            << ", log " << log_file << ", after burst " << sent << ":" << recent(last)
            << "\nits standard error:\n"
            << report(program->err(), log_file + ".err");
        ASSERT_TRUE(answered) << "the window stopped answering for 2 s, seed " << seed
                              << ", log " << log_file << ", after burst " << sent << ":"
                              << recent(last);
    }
    std::printf("%d bursts of input\n", sent);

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
