// The built-in images: each must load as the toolkit loads it, at its size,
// with a see-through background where it sits on a list or a button.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "ui/icons.h"

namespace {

struct Image {
    std::string name;
    const char *const *xpm;
    int size;
};

std::vector<Image> all_images() {
    std::vector<Image> images = {
        {"back", icon_back_xpm, 24},
        {"root", icon_root_xpm, 24},
        {"parent", icon_parent_xpm, 24},
        {"bird's-eye", icon_birdseye_xpm, 24},
        {"stop", icon_stop_xpm, 24},
        {"window", icon_window_xpm, 64},
        {"closed folder", icon_folder_closed_xpm, 16},
        {"open folder", icon_folder_open_xpm, 16},
    };
    for (int k = 1; k < NUM_NODE_KINDS; k++) {
        images.push_back({"kind " + std::to_string(k), kind_icons_xpm[k], 16});
        images.push_back({"kind " + std::to_string(k) + " (32)", kind_icons_32_xpm[k], 32});
    }
    return images;
}

guchar alpha_at(GdkPixbuf *pb, int x, int y) {
    return gdk_pixbuf_get_pixels(
        pb)[y * gdk_pixbuf_get_rowstride(pb) + x * gdk_pixbuf_get_n_channels(pb) + 3];
}

TEST(Icons, LoadAtTheirSizesWithFewColours) {
    for (const Image &img : all_images()) {
        ASSERT_NE(img.xpm, nullptr) << img.name;
        int w = 0, h = 0, colours = 0, chars = 0;
        ASSERT_EQ(std::sscanf(img.xpm[0], "%d %d %d %d", &w, &h, &colours, &chars), 4)
            << img.name;
        // The toolbar's picture and the window icon are 64-colour images;
        // the rest stay within that too.
        EXPECT_LE(colours, 64) << img.name;

        GdkPixbuf *pb = gdk_pixbuf_new_from_xpm_data(const_cast<const char **>(img.xpm));
        ASSERT_NE(pb, nullptr) << img.name << " does not load";
        EXPECT_EQ(gdk_pixbuf_get_width(pb), img.size) << img.name;
        EXPECT_EQ(gdk_pixbuf_get_height(pb), img.size) << img.name;
        ASSERT_TRUE(gdk_pixbuf_get_has_alpha(pb)) << img.name << " has no transparent colour";
        int last = img.size - 1;
        int opaque = 0;
        for (int y = 0; y < img.size; y++)
            for (int x = 0; x < img.size; x++) opaque += alpha_at(pb, x, y) != 0;
        EXPECT_GT(opaque, img.size * img.size / 5) << img.name << " is nearly empty";
        // Drawn on the list's, the button's or the desktop's own background.
        EXPECT_EQ(alpha_at(pb, 0, 0), 0) << img.name;
        EXPECT_EQ(alpha_at(pb, last, 0), 0) << img.name;
        EXPECT_EQ(alpha_at(pb, 0, last), 0) << img.name;
        EXPECT_EQ(alpha_at(pb, last, last), 0) << img.name;
        g_object_unref(pb);
    }
}

TEST(Icons, KindTables) {
    EXPECT_EQ(kind_icons_xpm[0], nullptr);
    EXPECT_EQ(kind_icons_32_xpm[0], nullptr);
    // The file list's directory icon is the tree pane's closed folder.
    EXPECT_EQ(kind_icons_xpm[1], icon_folder_closed_xpm);
    std::set<const char *const *> small, large;
    for (int k = 1; k < NUM_NODE_KINDS; k++) {
        small.insert(kind_icons_xpm[k]);
        large.insert(kind_icons_32_xpm[k]);
    }
    EXPECT_EQ(small.size(), 8u) << "two kinds share a 16 x 16 icon";
    EXPECT_EQ(large.size(), 8u) << "two kinds share a 32 x 32 image";
}

}  // namespace
