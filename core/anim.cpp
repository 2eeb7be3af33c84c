#include "core/anim.h"

#include <glib-object.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "core/util.h"

bool redraw_needed = false;

namespace {

struct ScheduledEvent {
    int frames;
    EventCallback callback;
    void *data;
};

// Heads of the per-variable chains, newest first; one entry per variable.
GList *morph_list = nullptr;
// Newest first.
GList *event_list = nullptr;
bool idle_active = false;
guint idle_source = 0;

double (*clock_fn)() = now_seconds;
// The layer that draws gives its frame; until then a pass draws nothing.
void no_frame() {}
void (*frame_drawer)() = no_frame;
void (*frame_fn)() = no_frame;

// Morphs cancelled by a callback while a pass walks the list are freed only
// when the pass is over: the walk may still hold them.
int pass_depth = 0;
std::vector<Morph *> graveyard;

// The entry of each variable in morph_list: a recursive fold queues a
// chain on every directory of the tree, and a search of the list per morph
// would cost the square of their number.
GHashTable *entries = nullptr;

GList *find_entry(const double *var) {
    return entries ? static_cast<GList *>(g_hash_table_lookup(entries, var)) : nullptr;
}

void add_entry(Morph *m) {
    if (!entries) entries = g_hash_table_new(g_direct_hash, g_direct_equal);
    morph_list = g_list_prepend(morph_list, m);
    g_hash_table_insert(entries, m->var, morph_list);
}

void remove_entry(GList *entry) {
    g_hash_table_remove(entries, static_cast<Morph *>(entry->data)->var);
    morph_list = g_list_delete_link(morph_list, entry);
}

void free_morph(Morph *m) {
    if (pass_depth > 0)
        graveyard.push_back(m);
    else
        mem_free(m);
}

// Passes run by the main loop, for gui_update.
unsigned main_loop_passes = 0;

gboolean idle_cb(gpointer) {
    main_loop_passes++;
    bool keep = anim_idle_pass();
    return keep ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

// One step of every morph at one time value; true when there was a morph at
// the start of the pass.
bool step_morphs() {
    if (!morph_list) return false;
    double t = clock_fn();

    // Entries added by callbacks during this walk wait for the next pass, and
    // entries cancelled by callbacks are skipped: walk a snapshot.
    std::vector<Morph *> heads;
    for (GList *l = morph_list; l; l = l->next) heads.push_back(static_cast<Morph *>(l->data));

    for (Morph *head : heads) {
        GList *entry = find_entry(head->var);
        if (!entry || entry->data != head) continue;
        for (;;) {
            Morph *m = static_cast<Morph *>(entry->data);
            if (t < m->end_time) {
                double x = (t - m->start_time) / (m->end_time - m->start_time);
                *m->var =
                    m->start_value + anim_ease(m->kind, x) * (m->end_value - m->start_value);
                if (m->step_cb) m->step_cb(m);
                break;
            }
            // Validate the kind even for morphs that never take a step.
            anim_ease(m->kind, 1.0);
            *m->var = m->end_value;
            if (m->end_cb) m->end_cb(m);
            // The callback may have cancelled this variable's chain.
            entry = find_entry(m->var);
            if (!entry || entry->data != m) break;
            Morph *next = m->next;
            if (next) {
                // A successor whose predecessor was finished early would
                // otherwise stand still until its planned start.
                if (next->start_time > t) {
                    double duration = next->end_time - next->start_time;
                    next->start_time = t;
                    next->end_time = t + duration;
                }
                entry->data = next;
                mem_free(m);
                continue;
            }
            remove_entry(entry);
            mem_free(m);
            break;
        }
    }
    return true;
}

}  // namespace

double anim_ease(MorphKind kind, double x) {
    switch (kind) {
        case EASE_LINEAR:
            return x;
        case EASE_IN_QUAD:
            return x * x;
        case EASE_OUT_QUAD:
            return 1.0 - (1.0 - x) * (1.0 - x);
        case EASE_IN_OUT_COS:
            return (1.0 - cos(std::numbers::pi * x)) / 2.0;
        case EASE_IN_OUT_COS_SQ:
            return (1.0 - cos(std::numbers::pi * x * x)) / 2.0;
    }
    fatal_impossible("morph kind", kind);
}

void anim_morph_full(double *var, MorphKind kind, double target, double duration,
                     MorphCallback step_cb, MorphCallback end_cb, void *data) {
    double t = clock_fn();
    Morph *m = static_cast<Morph *>(mem_alloc(sizeof(Morph)));
    m->kind = kind;
    m->var = var;
    m->start_value = *var;
    m->end_value = target;
    m->start_time = t;
    m->end_time = t + duration;
    m->step_cb = step_cb;
    m->end_cb = end_cb;
    m->data = data;
    m->next = nullptr;

    if (GList *entry = find_entry(var)) {
        Morph *last = static_cast<Morph *>(entry->data);
        while (last->next) last = last->next;
        m->start_time = last->end_time;
        m->end_time = last->end_time + duration;
        m->start_value = last->end_value;
        last->next = m;
        return;
    }
    if (!idle_active) anim_request_redraw();
    add_entry(m);
}

void anim_morph(double *var, MorphKind kind, double target, double duration) {
    anim_morph_full(var, kind, target, duration, nullptr, nullptr, nullptr);
}

void anim_morph_finish(double *var) {
    if (GList *entry = find_entry(var)) static_cast<Morph *>(entry->data)->end_time = 0.0;
}

void anim_morph_cancel(double *var) {
    GList *entry = find_entry(var);
    if (!entry) return;
    Morph *m = static_cast<Morph *>(entry->data);
    remove_entry(entry);
    while (m) {
        Morph *next = m->next;
        free_morph(m);
        m = next;
    }
}

void anim_schedule(EventCallback callback, void *data, int frames) {
    ScheduledEvent *ev = static_cast<ScheduledEvent *>(mem_alloc(sizeof(ScheduledEvent)));
    ev->frames = frames;
    ev->callback = callback;
    ev->data = data;
    if (!idle_active) anim_request_redraw();
    event_list = g_list_prepend(event_list, ev);
}

void anim_unschedule(EventCallback callback) {
    // Only marked: a pass may be walking the list (a callback that handles
    // events can get here), and the pass drops what is marked.
    for (GList *l = event_list; l; l = l->next) {
        auto *ev = static_cast<ScheduledEvent *>(l->data);
        if (ev->callback == callback) ev->callback = nullptr;
    }
}

void anim_request_redraw() {
    if (!idle_active || !idle_source)
        idle_source = g_idle_add_full(300, idle_cb, nullptr, nullptr);
    idle_active = true;
    redraw_needed = true;
}

bool anim_is_morphing(const double *var) {
    return find_entry(var) != nullptr;
}

void anim_set_clock(double (*clock)()) {
    clock_fn = clock ? clock : now_seconds;
}

double anim_now() {
    return clock_fn();
}

bool anim_throttle(void *object) {
    constexpr double kInterval = 1.0 / 18.0;
    double now = anim_now();
    double *prev = static_cast<double *>(g_object_get_data(G_OBJECT(object), "t_prev"));
    if (prev && now - *prev < kInterval) return true;
    if (!prev) {
        prev = static_cast<double *>(g_malloc(sizeof(double)));
        g_object_set_data_full(G_OBJECT(object), "t_prev", prev, g_free);
    }
    *prev = now;
    return false;
}

void anim_set_frame_drawer(void (*draw_frame)()) {
    bool hooked = frame_fn != frame_drawer;
    frame_drawer = draw_frame ? draw_frame : no_frame;
    if (!hooked) frame_fn = frame_drawer;
}

void anim_set_frame_hook(void (*draw_frame)()) {
    frame_fn = draw_frame ? draw_frame : frame_drawer;
}

bool anim_idle_pass() {
    pass_depth++;
    bool any_morph = step_morphs();
    bool events_pending = false;
    if (redraw_needed) {
        frame_fn();
        bool fired = false;
        for (GList *l = event_list; l;) {
            GList *next = l->next;
            ScheduledEvent *ev = static_cast<ScheduledEvent *>(l->data);
            if (!ev->callback || --ev->frames <= 0) {
                if (ev->callback) ev->callback(ev->data);
                event_list = g_list_delete_link(event_list, l);
                mem_free(ev);
                fired = true;
            }
            l = next;
        }
        events_pending = fired || event_list;
        if (!events_pending) redraw_needed = false;
    }
    if (!any_morph && !events_pending) idle_active = false;
    if (--pass_depth == 0) {
        for (Morph *m : graveyard) mem_free(m);
        graveyard.clear();
    }
    if (!idle_active && idle_source) {
        // Called from the idle source, returning false removes it; called
        // directly (tests), the source is removed here.
        GSource *src = g_main_context_find_source_by_id(nullptr, idle_source);
        idle_source = 0;
        if (src && !g_source_is_destroyed(src) && g_main_current_source() != src)
            g_source_destroy(src);
    }
    return idle_active;
}

bool anim_idle_active() {
    return idle_active;
}

unsigned anim_pass_count() {
    return main_loop_passes;
}
