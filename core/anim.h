// The animation engine: morphs of double variables over wall-clock time,
// events scheduled a number of drawn frames ahead, and the one idle handler
// (installed on demand) that steps morphs and draws frames.
//
//   anim_morph(&x, EASE_OUT_QUAD, 1.0, 0.5);   // x glides to 1 in 0.5 s
//   anim_schedule(cb, data, 1);                // cb runs after next frame
#pragma once

enum MorphKind : int {
    EASE_LINEAR = 0,
    EASE_IN_QUAD = 1,
    EASE_OUT_QUAD = 2,
    EASE_IN_OUT_COS = 3,
    EASE_IN_OUT_COS_SQ = 4,
};

struct Morph;
typedef void (*MorphCallback)(Morph *morph);
typedef void (*EventCallback)(void *data);

struct Morph {
    MorphKind kind;
    double *var;
    double start_value;
    double end_value;
    double start_time;
    double end_time;
    MorphCallback step_cb;
    MorphCallback end_cb;
    void *data;
    Morph *next;
};

// The next idle pass draws a frame. Morph callbacks set it directly.
extern bool redraw_needed;

void anim_morph_full(double *var, MorphKind kind, double target, double duration,
                     MorphCallback step_cb, MorphCallback end_cb, void *data);
void anim_morph(double *var, MorphKind kind, double target, double duration);
// The running morph of `var` completes at the next step.
void anim_morph_finish(double *var);
// Drops the morph of `var` and its queued successors; no callback runs.
void anim_morph_cancel(double *var);
// Runs callback(data) after `frames` more frames have been drawn.
void anim_schedule(EventCallback callback, void *data, int frames);
// Drops every scheduled event of `callback` that has not run yet; their
// data stays the caller's.
void anim_unschedule(EventCallback callback);
void anim_request_redraw();
// Whether `var` has a morph running or queued.
bool anim_is_morphing(const double *var);

// Easing curve f(x) for a kind; an invalid kind ends the program.
double anim_ease(MorphKind kind, double x);

// The frame drawing an idle pass calls, given by the program's wiring (the
// engine itself draws nothing).
void anim_set_frame_drawer(void (*draw_frame)());
// Hooks for tests: the clock the engine reads (default now_seconds), a
// frame drawing that stands in for the drawer's (null: the drawer's again),
// and one idle pass.
void anim_set_clock(double (*clock)());
// The time on the engine's clock.
double anim_now();
// True when less than 1/18 s of the engine's clock passed since the last
// call on the GObject `object` that returned false: updates it paces follow
// the animations.
bool anim_throttle(void *object);
void anim_set_frame_hook(void (*draw_frame)());
bool anim_idle_pass();
bool anim_idle_active();
// How many idle passes the main loop has run so far.
unsigned anim_pass_count();
