// The window in the user's language: the main window built under a German
// locale with the catalogues of the build tree, read back through the
// accessibility tree and the widgets' texts; then counts and numbers under
// a French locale, whose plural and digit grouping differ; and the real
// program's usage text in German.
#include <gtest/gtest.h>
#include <libintl.h>
#include <sys/time.h>

#include <algorithm>
#include <clocale>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/node.h"
#include "core/paths.h"
#include "core/util.h"
#include "tests/support.h"
#include "tests/view_fixtures.h"
#include "tests/widget_fixtures.h"
#include "ui/color_dialog.h"
#include "ui/dialogs.h"
#include "ui/file_pane.h"
#include "ui/window.h"

namespace {

std::unique_ptr<TempTree> tree;
constexpr time_t kWhen = 1798957168;

void use_locale(const char *name) {
    ASSERT_NE(std::setlocale(LC_ALL, name), nullptr) << name << " is not installed";
    // The catalogue of the build tree, found as the program finds it.
    paths_set_program(BRELM_BINARY);
    bindtextdomain("brelm", paths_locale_dir().c_str());
    bind_textdomain_codeset("brelm", "UTF-8");
    textdomain("brelm");
}

bool has_text(GtkWidget *w, const std::string &text) {
    for (const std::string &t : widget_labels(w))
        if (t.find(text) != std::string::npos) return true;
    return false;
}

GtkWidget *properties_of(GNode *node) {
    dialog_node_properties(node);
    return dialog_properties_window();
}

class LocaleTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(test_gtk_init());
        // GTK set the locale from the environment (C); the user's is German.
        use_locale("de_DE.UTF-8");
        tree = std::make_unique<TempTree>();
        tree->file("n19456", 19456);
        tree->file("one", 1);
        tree->file("d/x", 10);
        tree->file("d/y", 20);
        tree->file("solo/z", 0);
        // Times shown in a known zone: 2027-01-03 06:19:28 UTC, a Sunday.
        setenv("TZ", "UTC", 1);
        tzset();
        const struct timeval times[2] = {{kWhen, 0}, {kWhen, 0}};
        ASSERT_EQ(utimes(tree->path("one").c_str(), times), 0);
        test_app_boot(tree->root().c_str(), MapV);
        ASSERT_TRUE(test_wait_settled(60.0));
    }
    static GNode *node(const char *name) { return child(root_dnode(), name); }
};

TEST_F(LocaleTest, TheWindowSpeaksGerman) {
    std::vector<std::string> menus =
        accessible_names(gtk_widget_get_accessible(main_window), ATK_ROLE_MENU);
    for (const char *menu : {"Datei", "Ansicht", "Farben", "Hilfe"})
        EXPECT_NE(std::find(menus.begin(), menus.end(), menu), menus.end()) << menu;
    std::vector<std::string> items =
        accessible_names(gtk_widget_get_accessible(main_window), ATK_ROLE_MENU_ITEM);
    for (const char *item : {"Wurzel wechseln...", "Beenden", "Einrichten...", "Über brelm..."})
        EXPECT_NE(std::find(items.begin(), items.end(), item), items.end()) << item;
    std::vector<std::string> buttons =
        accessible_names(gtk_widget_get_accessible(main_window), ATK_ROLE_PUSH_BUTTON);
    for (const char *button : {"Zurück", "Wurzel", "Übergeordnet"})
        EXPECT_NE(std::find(buttons.begin(), buttons.end(), button), buttons.end()) << button;
    EXPECT_STREQ(atk_object_get_name(gtk_widget_get_accessible(viewport_area)),
                 "3D-Ansicht des Dateibaums");
    // The root holds n19456, one, d and solo.
    EXPECT_EQ(std::string(window_statusbar_text(SB_LEFT)), " 4 Knoten");

    // The catalogue's texts of the 3-D view and the help notice.
    for (const char *text :
         {"File", "Thank you for using brelm!", "Launching help browser . . ."})
        EXPECT_STRNE(gettext(text), text) << text;
    EXPECT_STREQ(gettext("Launching help browser . . ."), "Hilfe wird geöffnet . . .");

    dialog_color_setup();
    GtkWidget *setup = color_dialog_window();
    ASSERT_NE(setup, nullptr);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(setup)), "Farben einrichten");
    for (const char *text : {"Abbrechen", "OK", "Verzeichnis", "Blockgerät"})
        EXPECT_TRUE(has_text(setup, text)) << text;
    GtkNotebook *pages = GTK_NOTEBOOK(color_dialog_notebook());
    const char *tabs[] = {"Nach Knotentyp", "Nach Datum/Zeit", "Nach Mustern"};
    for (int i = 0; i < 3; i++)
        EXPECT_STREQ(
            gtk_notebook_get_tab_label_text(pages, gtk_notebook_get_nth_page(pages, i)),
            tabs[i]);
    gtk_widget_destroy(setup);
}

TEST_F(LocaleTest, PropertiesGroupDigitsAndMarkDecimalsAsTheLocaleDoes) {
    const struct {
        const char *name, *size_line;
    } cases[] = {
        // The locale's grouping beside its decimal comma, never ",".
        {"n19456", "19.456 Bytes (19,5\u00a0KB)"},
        {"one", "1 Byte\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        GtkWidget *dialog = properties_of(node(c.name));
        ASSERT_NE(dialog, nullptr);
        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Eigenschaften");
        EXPECT_TRUE(has_text(dialog, c.size_line));
        EXPECT_TRUE(has_text(dialog, "Typ:\n\nOrt:\n\nGröße:\nBelegt:\n\nBesitzer:\nGruppe:"));
        EXPECT_TRUE(has_text(dialog, "Reguläre Datei\n"));
        EXPECT_TRUE(has_text(dialog, "Schließen"));
        gtk_widget_destroy(dialog);
    }
}

// Dates in the locale's own form, beside captions a person understands.
TEST_F(LocaleTest, PropertiesGiveDatesAsTheLocaleWritesThem) {
    const struct {
        const char *locale, *captions, *when;
    } cases[] = {
        {"de_DE.UTF-8",
         "Geändert:\nStatus geändert:\nZugegriffen:", "So 03 Jan 2027 06:19:28 UTC"},
        {"fr_FR.UTF-8", "Modifié\u00a0:\nStatut modifié\u00a0:\nConsulté\u00a0:",
         "dim. 03 janv. 2027 06:19:28"},
        {"C", "Modified:\nStatus changed:\nAccessed:", "Sun Jan \u20073 06:19:28 2027"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.locale);
        use_locale(c.locale);
        GtkWidget *dialog = properties_of(node("one"));
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(has_text(dialog, c.captions));
        // Modified, then (after the status change) accessed.
        EXPECT_TRUE(has_text(dialog, std::string(c.when) + "\n")) << c.when;
        EXPECT_TRUE(has_text(dialog, std::string("\n") + c.when)) << c.when;
        gtk_widget_destroy(dialog);
    }
    use_locale("de_DE.UTF-8");
}

TEST_F(LocaleTest, FrenchCountsTakeTheirPluralsAndGrouping) {
    use_locale("fr_FR.UTF-8");
    const struct {
        const char *dir;
        const char *status;
    } lists[] = {{"solo", " 1 nœud"}, {"d", " 2 nœuds"}};
    for (const auto &l : lists) {
        file_pane_show_dir(node(l.dir));
        EXPECT_EQ(std::string(window_statusbar_text(SB_LEFT)), l.status) << l.dir;
    }
    // French counts 0 and 1 as one.
    const struct {
        GNode *node;
        const char *size_line;
    } sizes[] = {{child(node("solo"), "z"), "0 octet\n"},
                 {node("one"), "1 octet\n"},
                 {child(node("d"), "x"), "10 octets\n"},
                 {node("n19456"), "19\u202f456 octets (19,5\u00a0Ko)"}};
    for (const auto &s : sizes) {
        GtkWidget *dialog = properties_of(s.node);
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(has_text(dialog, s.size_line)) << s.size_line;
        gtk_widget_destroy(dialog);
    }
    EXPECT_STREQ(format_count(1234567), "1\u202f234\u202f567");
    // The desktop's own units and their translation (GLib's).
    EXPECT_STREQ(format_size(1536), "1,5\u00a0Ko");
    use_locale("de_DE.UTF-8");
    EXPECT_STREQ(format_count(1234567), "1.234.567");
    EXPECT_STREQ(format_count(999), "999");
}

TEST_F(LocaleTest, TheProgramFindsItsCatalogueAndTheCLocaleKeepsTheDesignedTexts) {
    ProcessResult de =
        test_run({BRELM_BINARY, "--help"}, {"LC_ALL=de_DE.UTF-8", "LANGUAGE="}, 30.0);
    EXPECT_EQ(de.status, 0);
    EXPECT_EQ(de.out.rfind("\nbrelm - 3D-Dateisystem-Visualisierer\n", 0), 0u) << de.out;
    // Scripts read the C locale's texts: a language asked for by LANGUAGE
    // alone does not change them.
    ProcessResult c = test_run({BRELM_BINARY, "--help"}, {"LC_ALL=C", "LANGUAGE=de"}, 30.0);
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.out.rfind("\nbrelm - 3D File System Visualizer\n", 0), 0u) << c.out;
}

}  // namespace
