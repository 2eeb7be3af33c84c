// The level of detail's measure of the screen: boxes and vectors of known
// size in pixels against the thresholds that decide what is drawn. Pictures
// with level of detail on and off cannot tell a measure that is off by a
// factor: the walks then only draw more or less of what is too small to see.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include "geometry/lod.h"
#include "tests/geometry_fixtures.h"

namespace {

class LodMeasure : public GeometryGL {
protected:
    void TearDown() override { glViewport(0, 0, SIZE, SIZE); }

    // A pass over a `width` x `height` viewport whose world units are
    // `px_x` and `px_y` pixels along x and y, from straight above
    // (parallel) or through a perspective at distance `eye` (one unit
    // at the depth 0 then spans px_x pixels across).
    static LodFrame pass(int width, int height, double px_x, double px_y, double eye = 0.0) {
        glViewport(0, 0, width, height);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        double hx = width / (2.0 * px_x), hy = height / (2.0 * px_y);
        if (eye > 0.0)
            // The near plane at half the distance: the half sizes there.
            glFrustum(-hx / 2.0, hx / 2.0, -hy / 2.0, hy / 2.0, eye / 2.0, 4.0 * eye);
        else
            glOrtho(-hx, hx, -hy, hy, -DEPTH, DEPTH);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        if (eye > 0.0) glTranslated(0.0, 0.0, -eye);
        lod_pass_begin(1);
        double mv[16];
        glGetDoublev(GL_MODELVIEW_MATRIX, mv);
        LodFrame f;
        lod_frame_set(&f, mv);
        return f;
    }
};

TEST_F(LodMeasure, BoxesOfKnownPixelSizeMeetTheThreshold) {
    const struct {
        const char *what;
        int width, height;
        double px_x, px_y, eye;
        double w, h;    // box size in world units
        double extent;  // its larger side on the screen, pixels
        LodClass cls;
        bool thin;
    } cases[] = {
        {"half a pixel", SIZE, SIZE, 1.0, 1.0, 0.0, 0.5, 0.5, 0.5, LOD_TINY, true},
        {"just below the threshold", SIZE, SIZE, 1.0, 1.0, 0.0, 0.79, 0.79, 0.79, LOD_TINY,
         true},
        {"just above it", SIZE, SIZE, 1.0, 1.0, 0.0, 0.81, 0.81, 0.81, LOD_DRAW, false},
        {"three pixels", SIZE, SIZE, 1.0, 1.0, 0.0, 3.0, 3.0, 3.0, LOD_DRAW, false},
        {"a strip", SIZE, SIZE, 1.0, 1.0, 0.0, 0.5, 40.0, 40.0, LOD_DRAW, true},
        {"small units", SIZE, SIZE, 0.1, 0.1, 0.0, 6.0, 6.0, 0.6, LOD_TINY, true},
        {"large units", SIZE, SIZE, 8.0, 8.0, 0.0, 0.2, 0.2, 1.6, LOD_DRAW, false},
        // A wide viewport stretches x: the same box is wider than high.
        {"wide view, along x", 400, 100, 2.0, 0.5, 0.0, 0.5, 0.5, 1.0, LOD_DRAW, true},
        {"wide view, along y", 400, 100, 2.0, 0.5, 0.0, 0.2, 1.4, 0.7, LOD_TINY, true},
        {"perspective, near", SIZE, SIZE, 1.0, 1.0, 1000.0, 0.9, 0.9, 0.9, LOD_DRAW, false},
        {"perspective, below", SIZE, SIZE, 1.0, 1.0, 1000.0, 0.7, 0.7, 0.7, LOD_TINY, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        LodFrame f = pass(c.width, c.height, c.px_x, c.px_y, c.eye);
        const double lo[3] = {-c.w / 2.0, -c.h / 2.0, 0.0}, hi[3] = {c.w / 2.0, c.h / 2.0, 0.0};
        EXPECT_EQ(lod_box(f, lo, hi), c.cls);
        EXPECT_NEAR(lod_last_extent(), c.extent, 1e-6 * c.extent + 1e-9);
        EXPECT_EQ(lod_last_thin(), c.thin);
        // The same box as its corner points.
        const double p[4][3] = {
            {lo[0], lo[1], 0.0}, {hi[0], lo[1], 0.0}, {hi[0], hi[1], 0.0}, {lo[0], hi[1], 0.0}};
        EXPECT_EQ(lod_points(f, p, 4), c.cls);
        EXPECT_NEAR(lod_last_extent(), c.extent, 1e-6 * c.extent + 1e-9);
        // A threshold of its own is taken as given.
        EXPECT_EQ(lod_box(f, lo, hi, 0.5 * c.extent), LOD_DRAW);
        EXPECT_EQ(lod_box(f, lo, hi, 2.0 * c.extent), LOD_TINY);
    }
    lod_pass_end();
}

TEST_F(LodMeasure, VectorsOfKnownPixelLengthMeetTheLetterThreshold) {
    const struct {
        const char *what;
        int width, height;
        double px_x, px_y, eye;
        double vx, vy;  // in world units
        bool long_enough;
    } cases[] = {
        {"a third of a pixel", SIZE, SIZE, 1.0, 1.0, 0.0, 0.0, 0.33, false},
        {"just over the letter size", SIZE, SIZE, 1.0, 1.0, 0.0, 0.37, 0.0, true},
        {"diagonal", SIZE, SIZE, 1.0, 1.0, 0.0, 0.26, 0.26, true},
        {"small units", SIZE, SIZE, 0.1, 0.1, 0.0, 3.0, 0.0, false},
        {"wide view, along x", 400, 100, 2.0, 0.5, 0.0, 0.2, 0.0, true},
        {"wide view, along y", 400, 100, 2.0, 0.5, 0.0, 0.0, 0.6, false},
        {"perspective", SIZE, SIZE, 1.0, 1.0, 1000.0, 0.3, 0.0, false},
        {"perspective, longer", SIZE, SIZE, 1.0, 1.0, 1000.0, 0.4, 0.0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        LodFrame f = pass(c.width, c.height, c.px_x, c.px_y, c.eye);
        const double p[3] = {0.0, 0.0, 0.0}, v[3] = {c.vx, c.vy, 0.0};
        EXPECT_EQ(lod_long_enough(f, p, v, LOD_MIN_LETTER_PIXELS), c.long_enough);
    }
    lod_pass_end();
}

}  // namespace
