// The install as `cmake --install` makes it, into a temporary DESTDIR under
// a prefix of its own: every piece in its place and nothing elsewhere, the
// desktop entry and the metainfo clean under their validators, the manual
// page covering every option, and the program, moved somewhere else, still
// finding its help page and its catalogues.
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/desktop_fixture.h"
#include "tests/support.h"

namespace {

// Starts with a slash and ends without one, so DESTDIR, prefix and a relative path join by plain
// concatenation, as in installed().
const std::string prefix = "/opt/brelm-test";

// Cuts the program's path at its last slash, so "/b/brelm" gives "/b". That directory is what
// `cmake --install` reads its install rules from.
std::string build_dir() {
    std::string binary = BRELM_BINARY;
    return binary.substr(0, binary.rfind('/'));
}

std::string program_path(const char *name) {
    // Null when the program is not on the PATH; the bare name then stands in for the path. g_free
    // accepts null, so both cases pass through it.
    char *found = g_find_program_in_path(name);
    std::string path = found ? found : name;
    g_free(found);
    return path;
}

bool exists(const std::string &path) {
    // access follows symbolic links, so a link whose target is gone counts as missing.
    return access(path.c_str(), F_OK) == 0;
}

// Width and height from a PNG's header; 0 x 0 for anything else.
std::pair<int, int> png_size(const std::string &path) {
    std::string data = test_read_file(path);
    // A PNG has an eight-byte signature with the letters at offset 1, then the header chunk's
    // length and type; the width lies at 16 and the height at 20, so 24 bytes are the least that
    // can be read.
    if (data.size() < 24 || data.compare(1, 3, "PNG") != 0) return {0, 0};
    auto be32 = [&](size_t at) {
        int v = 0;
        // Most significant byte first: 0, 0, 1, 0 gives 256. Without the cast a byte of 128 or
        // more could turn negative and spoil the bits above it.
        for (size_t i = 0; i < 4; i++) v = (v << 8) | static_cast<unsigned char>(data[at + i]);
        return v;
    };
    return {be32(16), be32(20)};
}

// nftw passes no data pointer to its callback, so files_below lends its result list through this
// global for the length of one walk. It is null at other times, and walks must not nest.
std::vector<std::string> *walked = nullptr;
int walk_one(const char *path, const struct stat *, int type, struct FTW *) {
    // Links are recorded as well as plain files, and directories are passed over. Returning 0
    // tells nftw to go on.
    if (type == FTW_F || type == FTW_SL) walked->push_back(path);
    return 0;
}
// Every file below `dir`.
std::vector<std::string> files_below(const std::string &dir) {
    std::vector<std::string> files;
    walked = &files;
    // FTW_PHYS reports links instead of following them, so the walk cannot leave `dir`. The 16
    // limits how many directories are held open at once.
    nftw(dir.c_str(), walk_one, 16, FTW_PHYS);
    walked = nullptr;
    return files;
}

// The languages that have a catalogue in the sources (po/<lang>.po).
std::vector<std::string> catalogue_languages() {
    std::vector<std::string> langs;
    DIR *dir = opendir(BRELM_SOURCE_DIR "/po");
    // When the directory cannot be opened the condition is null at once and the list stays empty.
    // The names come in the directory's own order, unsorted.
    while (struct dirent *entry = dir ? readdir(dir) : nullptr) {
        std::string name = entry->d_name;
        // "de.po" gives "de"; a file called just ".po" is too short to name a language.
        if (name.size() > 3 && name.compare(name.size() - 3, 3, ".po") == 0)
            langs.push_back(name.substr(0, name.size() - 3));
    }
    if (dir) closedir(dir);
    return langs;
}

// Installs into DESTDIR `dest`; the result of `cmake --install`.
ProcessResult install_into(const TempTree &dest) {
    // --prefix replaces the prefix chosen at configure time, and DESTDIR is put in front of it, so
    // the files land in `dest`/opt/brelm-test and the real /opt is left alone.
    return test_run({program_path("cmake"), "--install", build_dir(), "--prefix", prefix},
                    {"DESTDIR=" + dest.root()}, 120.0);
}

// One install serves all the tests of this suite, so they may only read it. A test that changes
// the installed files belongs in MovedInstallTest, which installs anew for each test.
class InstallTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dest = std::make_unique<TempTree>();
        // Only kept here; SetUp checks it, so a failed install is reported by each test with
        // cmake's output, and the test's body does not run.
        result = install_into(*dest);
    }
    // Destroys the tree when the suite ends instead of leaving it to the destruction of static
    // objects at exit.
    static void TearDownTestSuite() { dest.reset(); }

    void SetUp() override { ASSERT_EQ(result.status, 0) << result.out << result.err; }

    static std::string installed(const std::string &rel) {
        return dest->root() + prefix + "/" + rel;
    }

    static std::unique_ptr<TempTree> dest;
    static ProcessResult result;
};

std::unique_ptr<TempTree> InstallTest::dest;
ProcessResult InstallTest::result;

TEST_F(InstallTest, EveryPieceLiesUnderThePrefixInsideDestdir) {
    std::vector<std::string> expected = {
        "bin/brelm",
        "share/brelm/brelm.html",
        "share/applications/org.brelm.brelm.desktop",
        "share/metainfo/org.brelm.brelm.metainfo.xml",
        "share/icons/hicolor/scalable/apps/brelm.svg",
        "share/man/man1/brelm.1",
        "share/doc/brelm/LICENSE",
        "share/doc/brelm/NOTICES",
    };
    // The list comes from the sources, so a new .po file is expected as an installed .mo without a
    // change here.
    for (const std::string &lang : catalogue_languages())
        expected.push_back("share/locale/" + lang + "/LC_MESSAGES/brelm.mo");
    for (const std::string &rel : expected) EXPECT_TRUE(exists(installed(rel))) << rel;

    struct stat st;
    ASSERT_EQ(stat(installed("bin/brelm").c_str(), &st), 0);
    // Execute permission for others: users besides the installing one must be able to start the
    // program.
    EXPECT_TRUE(st.st_mode & S_IXOTH);
    EXPECT_EQ(test_read_file(installed("share/brelm/brelm.html")),
              test_read_file(BRELM_SOURCE_DIR "/data/brelm.html"));

    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        std::string dims = std::to_string(size) + "x" + std::to_string(size);
        SCOPED_TRACE(dims);
        // The size is read from the image itself, so a picture put in the wrong size's directory
        // is caught.
        EXPECT_EQ(png_size(installed("share/icons/hicolor/" + dims + "/apps/brelm.png")),
                  std::make_pair(size, size));
    }

    // The opposite check: nothing may lie outside the prefix. rfind with position 0 tests for a
    // leading match, and the slash at the end keeps a sibling such as "/opt/brelm-test2" from
    // passing.
    for (const std::string &file : files_below(dest->root()))
        EXPECT_EQ(file.rfind(dest->root() + prefix + "/", 0), 0u) << file;
}

TEST_F(InstallTest, DesktopEntryAndMetainfoPassTheirValidators) {
    std::string desktop = installed("share/applications/org.brelm.brelm.desktop");
    ProcessResult entry = test_run({program_path("desktop-file-validate"), desktop});
    EXPECT_EQ(entry.status, 0);
    // The validator can print remarks and still exit with 0, so its output has to be empty too.
    EXPECT_EQ(entry.out + entry.err, "");

    // --no-net keeps the validator from looking up the addresses in the file, so the result does
    // not depend on a connection.
    ProcessResult info = test_run({program_path("appstreamcli"), "validate", "--no-net",
                                   installed("share/metainfo/org.brelm.brelm.metainfo.xml")});
    EXPECT_EQ(info.status, 0) << info.out << info.err;

    // The entry starts the installed program and shows the installed icon.
    GKeyFile *keys = g_key_file_new();
    ASSERT_TRUE(g_key_file_load_from_file(keys, desktop.c_str(), G_KEY_FILE_NONE, nullptr));
    char *exec = g_key_file_get_string(keys, "Desktop Entry", "Exec", nullptr);
    char *icon = g_key_file_get_string(keys, "Desktop Entry", "Icon", nullptr);
    ASSERT_NE(exec, nullptr);
    ASSERT_NE(icon, nullptr);
    // The command is the text up to the first space, so "brelm %f" gives "brelm"; without a space,
    // find returns npos and the whole string is taken.
    std::string program = std::string(exec).substr(0, std::string(exec).find(' '));
    EXPECT_TRUE(exists(installed("bin/" + program))) << exec;
    // The key is expected to hold a bare icon name, without directory or extension, which is
    // matched here to the scalable file.
    EXPECT_TRUE(
        exists(installed(std::string("share/icons/hicolor/scalable/apps/") + icon + ".svg")))
        << icon;
    g_free(exec);
    g_free(icon);
    g_key_file_free(keys);
}

TEST_F(InstallTest, ManualPageDocumentsEveryOption) {
    std::string page = installed("share/man/man1/brelm.1");
    // -ww turns on all of groff's warnings and -z drops the formatted page, so whatever is left on
    // stderr is a complaint.
    ProcessResult lint = test_run({program_path("groff"), "-man", "-ww", "-z", page});
    EXPECT_EQ(lint.status, 0);
    EXPECT_EQ(lint.err, "");

    // The options after -P go to the terminal driver and turn off colour escapes and overstriking;
    // otherwise bold option names would not match as plain text.
    ProcessResult text = test_run({program_path("groff"), "-man", "-Tutf8", "-P-cbou", page});
    ASSERT_EQ(text.status, 0) << text.err;
    // Each option heads an entry of its own in OPTIONS.
    for (const char *option :
         {"--mapv", "--treev", "--discv", "--cachedir dir", "--nocache", "--help"}) {
        // The line break and the indentation tie the match to the start of an entry's line; a
        // mention in the middle of a sentence does not count.
        std::string entry = std::string("\n       ") + option;
        size_t at = text.out.find(entry);
        ASSERT_NE(at, std::string::npos) << option;
        // The next character must end the name, so "--help" is not satisfied by a longer option
        // that begins the same way.
        EXPECT_TRUE(text.out[at + entry.size()] == ' ' || text.out[at + entry.size()] == '\n')
            << option;
    }
    // It names where the help page is installed.
    EXPECT_NE(text.out.find("/brelm/brelm.html"), std::string::npos);
}

// An install moved to another directory, as a person might copy it.
class MovedInstallTest : public ::testing::Test {
protected:
    // Installs for each test, because the rename uses up the install and one test adds a catalogue
    // to it.
    void SetUp() override {
        ASSERT_TRUE(test_gtk_init());
        ProcessResult installed = install_into(dest);
        ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
        moved = dest.path("elsewhere");
        // Both names lie in the same temporary tree, as rename cannot cross file systems.
        // Afterwards bin and share are directly below `moved`, and nothing is left at the old
        // place.
        ASSERT_EQ(rename((dest.root() + prefix).c_str(), moved.c_str()), 0);
    }
    void TearDown() override {
        // The guard matters: kill with pid 0 would signal the test's own process group. waitpid
        // then collects the child, which GLib was told not to reap.
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    // Starts the moved program on `root` with `env` added.
    void start(const std::string &root, const std::vector<std::string> &env) {
        // A copy, so the additions reach the child and not the test's own environment.
        char **envp = g_get_environ();
        for (const std::string &e : env) {
            // Splits at the first equals sign, so "A=b=c" sets A to "b=c".
            size_t eq = e.find('=');
            // g_environ_setenv takes over the list and may move it, so its result must replace the
            // old pointer.
            envp = g_environ_setenv(envp, e.substr(0, eq).c_str(), e.c_str() + eq + 1, TRUE);
        }
        std::string program = moved + "/bin/brelm";
        const char *argv[] = {program.c_str(), root.c_str(), nullptr};
        GError *error = nullptr;
        ASSERT_TRUE(
            g_spawn_async(nullptr, const_cast<char **>(argv), envp,
                          GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL),
                          nullptr, nullptr, &pid, &error))
            << error->message;
        g_strfreev(envp);
    }

    // Also holds the moved install. It is destroyed after TearDown has ended the program that runs
    // from it.
    TempTree dest;
    std::string moved;
    GPid pid = 0;
};

TEST_F(MovedInstallTest, F1OpensTheMovedHelpPage) {
    TestDesktop desktop;
    TempTree tree;
    tree.file("dir/file", 1000);
    start(tree.root(), desktop.environment());

    // --sync makes xdotool wait for a matching window, and the 60 seconds bound that wait if the
    // program does not show one.
    ProcessResult found = test_run(
        {program_path("xdotool"), "search", "--sync", "--onlyvisible", "--class", "^brelm$"},
        {}, 60.0);
    // Several windows may match, one id to a line; the first is used.
    std::string window = found.out.substr(0, found.out.find('\n'));
    ASSERT_FALSE(window.empty()) << "the moved program showed no window " << found.err;

    // Gives a press up to five seconds to show up in the desktop's record of opened targets.
    test_x_press_until(std::stoul(window), "F1", [&] {
        return test_pump_until([&] { return !desktop.opened().empty(); }, 5.0);
    });
    std::string page = moved + "/share/brelm/brelm.html";
    char *uri = g_filename_to_uri(page.c_str(), nullptr, nullptr);
    // One target to a line. There may be several, so each is checked, and both a plain path and a
    // file URI are accepted.
    std::stringstream opened(desktop.opened());
    int count = 0;
    for (std::string target; std::getline(opened, target); count++)
        EXPECT_TRUE(target == page || target == uri) << target;
    EXPECT_GT(count, 0) << "F1 opened nothing";
    g_free(uri);
}

TEST_F(MovedInstallTest, TheMovedProgramSpeaksFromItsOwnCatalogues) {
    // A catalogue of the test's own, so the check needs no real translation.
    std::string po = dest.path("xx.po");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // msgfmt reads it. The msgid must equal the program's message letter for letter.
    std::ofstream(po)
        << "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
        << "msgid \"brelm needs a display, and there is no Wayland or X11 display\"\n"
        << "msgstr \"no display here\"\n";
    std::string mo_dir = moved + "/share/locale/xx/LC_MESSAGES";
    ASSERT_EQ(g_mkdir_with_parents(mo_dir.c_str(), 0755), 0);
    ProcessResult compiled = test_run({program_path("msgfmt"), "-o", mo_dir + "/brelm.mo", po});
    ASSERT_EQ(compiled.status, 0) << compiled.err;

    // The empty DISPLAY brings on the message. gettext ignores LANGUAGE in the plain C locale, so
    // LC_ALL names C.UTF-8, and LANGUAGE then selects the test's catalogue.
    ProcessResult run =
        test_run({moved + "/bin/brelm"}, {"DISPLAY=", "LC_ALL=C.UTF-8", "LANGUAGE=xx"});
    EXPECT_EQ(run.status, 1);
    // Only the beginning is compared; what follows the colon is left open.
    EXPECT_EQ(run.err.rfind("ERROR: no display here: ", 0), 0u) << run.err;
}

}  // namespace
