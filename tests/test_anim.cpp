// The animation engine, driven pass by pass with a clock the test controls
// and a frame hook that counts frames.
#include <glib.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/anim.h"

namespace {

// The clock and the frame hook take no argument, so what they share with the tests lives at file
// scope. SetUp resets both values before each test.
double fake_now = 0.0;
int frames = 0;

double fake_clock() {
    return fake_now;
}
void count_frame() {
    frames++;
}

// Passed to morphs as their data pointer, so it must outlive their callbacks. Several morphs may
// share one, and end_values then shows the order in which they ended.
struct Calls {
    int steps = 0;
    int ends = 0;
    std::vector<double> end_values;  // *var as the end callback saw it
};

void count_step(Morph *m) {
    static_cast<Calls *>(m->data)->steps++;
}
void count_end(Morph *m) {
    Calls *calls = static_cast<Calls *>(m->data);
    calls->ends++;
    calls->end_values.push_back(*m->var);
}

class AnimTest : public ::testing::Test {
protected:
    // Each test starts at time 100 with no frame counted, so the times in the tests read as 100
    // plus seconds.
    void SetUp() override {
        anim_set_clock(fake_clock);
        anim_set_frame_hook(count_frame);
        fake_now = 100.0;
        frames = 0;
    }
    void TearDown() override {
        // Leave the engine idle for the next test.
        fake_now += 1e6;
        // The jump in time puts any leftover morph past its end, and the passes then run the
        // engine empty. The limit of 100 keeps an engine that never goes idle from hanging the
        // run. The fake clock has to stay in place until this is done.
        for (int i = 0; i < 100 && anim_idle_active(); i++) anim_idle_pass();
        EXPECT_FALSE(anim_idle_active());
        anim_set_clock(nullptr);
        anim_set_frame_hook(nullptr);
    }
    // One idle pass at time t.
    bool pass_at(double t) {
        fake_now = t;
        return anim_idle_pass();
    }
};

struct EaseCase {
    MorphKind kind;
    double x;
    double expected;
};

// Checks each curve twice, directly and through a morph. EASE_IN_QUAD at 0.5 gives 0.25, so a
// morph from 10 to 30 must stand at 10 + 20 * 0.25 = 15 after half of its 2 s.
TEST_F(AnimTest, EasingCurvesShapeTheValueBetweenStartAndTarget) {
    const double pi = 3.141592653589793;
    const EaseCase cases[] = {
        {EASE_LINEAR, 0.25, 0.25},
        {EASE_IN_QUAD, 0.5, 0.25},
        {EASE_IN_QUAD, 0.9, 0.81},
        {EASE_OUT_QUAD, 0.5, 0.75},
        {EASE_OUT_QUAD, 0.1, 0.19},
        {EASE_IN_OUT_COS, 0.5, 0.5},
        {EASE_IN_OUT_COS, 0.25, (1 - cos(pi / 4)) / 2},
        {EASE_IN_OUT_COS_SQ, 0.5, (1 - cos(pi / 4)) / 2},
        {EASE_IN_OUT_COS_SQ, std::sqrt(0.5), 0.5},
    };
    for (const EaseCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " x " << c.x);
        EXPECT_NEAR(anim_ease(c.kind, c.x), c.expected, 1e-12);
        EXPECT_DOUBLE_EQ(anim_ease(c.kind, 0.0), 0.0);
        EXPECT_DOUBLE_EQ(anim_ease(c.kind, 1.0), 1.0);

        // The same curve through a real morph from 10 to 30 over 2 s.
        double v = 10.0;
        anim_morph(&v, c.kind, 30.0, 2.0);
        // fake_now is not reset between cases: each morph starts at the time the previous case
        // left, and the pass is placed relative to that.
        pass_at(fake_now + 2.0 * c.x);
        EXPECT_NEAR(v, 10.0 + 20.0 * c.expected, 1e-9);
        // The engine holds the address of v, which goes out of scope here, so the unfinished morph
        // must be dropped first.
        anim_morph_cancel(&v);
    }
}

TEST_F(AnimTest, InvalidKindEndsTheProgram) {
    // EXPECT_EXIT runs its statement in a child process, so neither the exit nor the morph on the
    // block's own v reaches the engine of this process.
    EXPECT_EXIT(anim_ease(static_cast<MorphKind>(5), 0.5), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            double v = 0.0;
            anim_morph(&v, static_cast<MorphKind>(-1), 1.0, 1.0);
            anim_idle_pass();
        },
        testing::ExitedWithCode(1), "");
}

TEST_F(AnimTest, ZeroDurationCompletesInTheNextPassWithoutSteps) {
    double v = 1.0;
    Calls calls;
    anim_morph_full(&v, EASE_LINEAR, 7.25, 0.0, count_step, count_end, &calls);
    // Even with no duration the morph is only queued by the call: v keeps 1.0 until a pass runs.
    EXPECT_TRUE(anim_is_morphing(&v));
    EXPECT_EQ(v, 1.0);
    EXPECT_TRUE(anim_idle_pass());  // a morph was there at the start
    EXPECT_EQ(v, 7.25);
    EXPECT_EQ(calls.steps, 0);
    ASSERT_EQ(calls.ends, 1);
    EXPECT_EQ(calls.end_values[0], 7.25);  // written before the callback
    EXPECT_FALSE(anim_is_morphing(&v));
    // One further pass, then the handler goes.
    EXPECT_FALSE(anim_idle_pass());
    EXPECT_FALSE(anim_idle_active());
    EXPECT_EQ(calls.ends, 1);
}

TEST_F(AnimTest, QueuedMorphStartsFromThePreviousTargetAtItsEnd) {
    double v = 0.0;
    Calls first, second;
    anim_morph_full(&v, EASE_LINEAR, 10.0, 1.0, nullptr, count_end, &first);  // 100 .. 101
    pass_at(100.5);
    EXPECT_DOUBLE_EQ(v, 5.0);
    // Queued while v is 5: runs 101 .. 102 from 10.
    anim_morph_full(&v, EASE_LINEAR, 20.0, 1.0, nullptr, count_end, &second);
    pass_at(100.75);
    EXPECT_DOUBLE_EQ(v, 7.5);  // the first is not interrupted
    // This pass goes over the boundary at 101: it ends the first morph at 10 and takes the second
    // a quarter of its way, 10 + 10 * 0.25 = 12.5.
    pass_at(101.25);
    EXPECT_EQ(first.ends, 1);
    EXPECT_DOUBLE_EQ(v, 12.5);
    pass_at(102.0);
    EXPECT_EQ(v, 20.0);
    EXPECT_EQ(second.ends, 1);
    EXPECT_FALSE(anim_is_morphing(&v));
}

TEST_F(AnimTest, SeveralShortQueuedMorphsCompleteInOnePass) {
    double v = 0.0;
    Calls calls;
    for (double target : {1.0, 2.0, 3.0})
        anim_morph_full(&v, EASE_LINEAR, target, 0.1, nullptr, count_end, &calls);
    // The three morphs end at about 100.1, 100.2 and 100.3, so all of them are over by 100.35.
    // Each end callback must still see its own target, not the final 3.0.
    pass_at(100.0 + 0.35);
    EXPECT_EQ(v, 3.0);
    EXPECT_EQ(calls.end_values, (std::vector<double>{1.0, 2.0, 3.0}));
    EXPECT_FALSE(anim_is_morphing(&v));
}

TEST_F(AnimTest, MorphToTheCurrentValueIsADelay) {
    double v = 3.0;
    anim_morph(&v, EASE_OUT_QUAD, 3.0, 1.0);
    anim_morph(&v, EASE_LINEAR, 7.0, 1.0);
    for (double t : {100.2, 100.5, 100.99}) {
        pass_at(t);
        EXPECT_EQ(v, 3.0) << "at " << t;
    }
    // The first morph fills 100 to 101 without moving v. The second runs from 101 to 102, so
    // halfway it stands at 3 + 4 * 0.5 = 5.
    pass_at(101.5);
    EXPECT_DOUBLE_EQ(v, 5.0);
    pass_at(102.0);
    EXPECT_EQ(v, 7.0);
}

TEST_F(AnimTest, FinishCompletesTheHeadAndRestartsItsSuccessorAtOnce) {
    double v = 0.0;
    Calls head, next;
    anim_morph_full(&v, EASE_LINEAR, 10.0, 1.0, nullptr, count_end, &head);  // 100 .. 101
    anim_morph_full(&v, EASE_LINEAR, 20.0, 1.0, nullptr, count_end, &next);  // 101 .. 102
    pass_at(100.25);
    EXPECT_DOUBLE_EQ(v, 2.5);
    anim_morph_finish(&v);
    // The head would have run until 101. Finished early, it ends at its target 10 and the
    // successor's second is counted from this pass, from 100.3 to 101.3.
    pass_at(100.3);
    EXPECT_EQ(head.ends, 1);
    EXPECT_EQ(head.end_values[0], 10.0);
    EXPECT_DOUBLE_EQ(v, 10.0);
    // The successor runs its full second from now, neither standing still
    // nor going backwards until its planned start.
    pass_at(100.8);
    // Half a second after the new start: 10 + 10 * 0.5 = 15. By the old plan the successor would
    // not have begun yet.
    EXPECT_NEAR(v, 15.0, 1e-9);
    pass_at(101.29);
    EXPECT_EQ(next.ends, 0);
    pass_at(101.3);
    EXPECT_EQ(next.ends, 1);
    EXPECT_EQ(v, 20.0);
}

TEST_F(AnimTest, FinishAndCancelOfAnIdleVariableDoNothing) {
    double v = 4.0, other = 0.0;
    // A morph on another variable gives the engine a list to search, so the calls on v also show
    // that they leave other chains alone.
    anim_morph(&other, EASE_LINEAR, 1.0, 1.0);
    anim_morph_finish(&v);
    anim_morph_cancel(&v);
    EXPECT_EQ(v, 4.0);
    EXPECT_TRUE(anim_is_morphing(&other));
    anim_morph_cancel(&other);
}

TEST_F(AnimTest, CancelKeepsTheValueAndDropsTheChainSilently) {
    double v = 0.0;
    Calls calls;
    anim_morph_full(&v, EASE_LINEAR, 10.0, 1.0, count_step, count_end, &calls);
    anim_morph_full(&v, EASE_LINEAR, 20.0, 1.0, count_step, count_end, &calls);
    pass_at(100.4);
    EXPECT_NEAR(v, 4.0, 1e-9);
    // Later passes are compared with the value actually reached, since 100.4 has no exact binary
    // form and v is only near 4.
    const double held = v;
    int steps = calls.steps;
    anim_morph_cancel(&v);
    EXPECT_FALSE(anim_is_morphing(&v));
    // These times lie within the first morph, within the queued one and after both, so any part of
    // the chain left behind would show.
    for (double t : {100.9, 101.5, 103.0}) pass_at(t);
    EXPECT_EQ(v, held);
    EXPECT_EQ(calls.steps, steps);
    EXPECT_EQ(calls.ends, 0);
}

// Records the value before starting the new morph, so end_values holds the target just reached.
void chain_back_to_zero(Morph *m) {
    count_end(m);
    anim_morph(m->var, EASE_LINEAR, 0.0, 1.0);
}

TEST_F(AnimTest, EndCallbackChainsANewMorphThatTakesOverInTheSamePass) {
    double v = 0.0;
    Calls calls;
    anim_morph_full(&v, EASE_LINEAR, 10.0, 1.0, nullptr, chain_back_to_zero, &calls);
    // The first ends at 101; its successor runs 101 .. 102 from 10 to 0.
    pass_at(101.5);
    EXPECT_EQ(calls.ends, 1);
    EXPECT_DOUBLE_EQ(v, 5.0);
    EXPECT_TRUE(anim_is_morphing(&v));
    pass_at(102.0);
    EXPECT_EQ(v, 0.0);
    EXPECT_FALSE(anim_is_morphing(&v));
}

// Callbacks that drop chains while the pass walks the list.
double *cancel_target = nullptr;
// The variable to cancel comes through cancel_target, because the data pointer is already taken by
// the Calls record.
void cancel_in_callback(Morph *m) {
    count_end(m);
    anim_morph_cancel(cancel_target);
}

TEST_F(AnimTest, EndCallbackMayCancelItsOwnOrAnotherChain) {
    double own = 0.0;
    Calls own_calls, queued_calls;
    anim_morph_full(&own, EASE_LINEAR, 1.0, 0.5, nullptr, cancel_in_callback, &own_calls);
    anim_morph_full(&own, EASE_LINEAR, 9.0, 0.5, nullptr, count_end, &queued_calls);
    cancel_target = &own;
    // The first morph ended at 100.5. Had the queued one survived the cancel, it would stand at
    // about 1 + 8 * 0.2 = 2.6 now.
    pass_at(100.6);
    EXPECT_EQ(own, 1.0);
    EXPECT_EQ(own_calls.ends, 1);
    EXPECT_FALSE(anim_is_morphing(&own));
    pass_at(102.0);
    EXPECT_EQ(own, 1.0);
    EXPECT_EQ(queued_calls.ends, 0);

    // The newer morph is stepped first and cancels the older one before the
    // walk reaches it.
    double older = 0.0, newer = 0.0;
    Calls older_calls, newer_calls;
    fake_now = 200.0;
    anim_morph_full(&older, EASE_LINEAR, 10.0, 1.0, count_step, count_end, &older_calls);
    anim_morph_full(&newer, EASE_LINEAR, 1.0, 0.0, nullptr, cancel_in_callback, &newer_calls);
    cancel_target = &older;
    // Without the cancel the older morph would be halfway at 200.5, with v at 5 and one step
    // counted.
    pass_at(200.5);
    EXPECT_EQ(newer_calls.ends, 1);
    EXPECT_EQ(older_calls.steps, 0);
    EXPECT_EQ(older, 0.0);
    EXPECT_FALSE(anim_is_morphing(&older));
}

double *started_var = nullptr;
void start_other(Morph *m) {
    count_end(m);
    anim_morph(started_var, EASE_LINEAR, 8.0, 1.0);
}

TEST_F(AnimTest, MorphStartedOnAnotherVariableByACallbackStepsFromTheNextPass) {
    double a = 0.0, b = 0.0;
    Calls calls;
    started_var = &b;
    anim_morph_full(&a, EASE_LINEAR, 1.0, 0.0, nullptr, start_other, &calls);
    // The new morph on b takes its start from the clock of this pass, unlike a successor on the
    // same variable, which starts at the planned end.
    pass_at(100.5);  // b's morph starts now: 100.5 .. 101.5
    EXPECT_EQ(b, 0.0);
    EXPECT_TRUE(anim_is_morphing(&b));
    pass_at(101.0);
    EXPECT_DOUBLE_EQ(b, 4.0);
    anim_morph_cancel(&b);
}

// Stores the frame count at each call, which tells both how often the event ran and after how many
// frames.
struct EventLog {
    std::vector<int> frames_at_call;
};
void log_event(void *data) {
    static_cast<EventLog *>(data)->frames_at_call.push_back(frames);
}

// The first pass draws frame 1 and then runs the event; the second draws frame 2, which can show
// what the event changed, and lets the handler go.
TEST_F(AnimTest, ScheduledEventAloneDrawsAFrameRunsThenOneMoreFrame) {
    EventLog log;
    EXPECT_FALSE(anim_idle_active());
    anim_schedule(log_event, &log, 1);
    EXPECT_TRUE(anim_idle_active());
    EXPECT_TRUE(redraw_needed);
    EXPECT_TRUE(anim_idle_pass());
    EXPECT_EQ(log.frames_at_call, std::vector<int>{1});  // after the frame
    EXPECT_FALSE(anim_idle_pass());
    EXPECT_EQ(frames, 2);
    EXPECT_FALSE(anim_idle_active());
    EXPECT_FALSE(redraw_needed);
}

// A count of 3 runs the event after the third frame, with a fourth following; 0 and -3 run it
// after the first, with a second following.
TEST_F(AnimTest, EventsCountDrawnFramesAndNonPositiveCountsActLikeOne) {
    const struct {
        int frames;
        int runs_after;
    } cases[] = {{1, 1}, {0, 1}, {-3, 1}, {3, 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.frames);
        frames = 0;
        EventLog log;
        anim_schedule(log_event, &log, c.frames);
        for (int i = 0; i < 10 && anim_idle_active(); i++) anim_idle_pass();
        EXPECT_EQ(log.frames_at_call, std::vector<int>{c.runs_after});
        EXPECT_EQ(frames, c.runs_after + 1);
    }
}

TEST_F(AnimTest, EventWaitsForAFrameDrawnForAnotherReason) {
    double v = 0.0;
    EventLog log;
    anim_morph(&v, EASE_LINEAR, 1.0, 10.0);
    anim_idle_pass();  // the frame the morph's start asked for
    EXPECT_EQ(frames, 1);
    anim_idle_pass();
    EXPECT_EQ(frames, 1);  // morphing alone does not draw
    // With the morph keeping the handler alive, scheduling does not ask for a frame itself, so the
    // event waits through the next two passes.
    anim_schedule(log_event, &log, 1);
    for (double t : {101.0, 102.0}) pass_at(t);
    EXPECT_TRUE(log.frames_at_call.empty());
    anim_request_redraw();
    pass_at(103.0);
    // The requested frame is the second one drawn, and the event runs in the same pass, after it.
    EXPECT_EQ(log.frames_at_call, std::vector<int>{2});
    anim_morph_cancel(&v);
}

TEST_F(AnimTest, RedrawRequestAloneDrawsOneFrameAndRemovesTheHandler) {
    anim_request_redraw();
    EXPECT_TRUE(anim_idle_active());
    EXPECT_FALSE(anim_idle_pass());
    EXPECT_EQ(frames, 1);
    EXPECT_FALSE(anim_idle_active());
    // A pass run with nothing to do draws no frame, so the count stays at 1.
    anim_idle_pass();
    EXPECT_EQ(frames, 1);
}

// The return value depends on whether a morph was there when the pass began, so the pass that
// completes it at 101.0 still asks for another.
TEST_F(AnimTest, LastMorphGetsOneFurtherPassBeforeTheHandlerGoes) {
    double v = 0.0;
    anim_morph(&v, EASE_LINEAR, 1.0, 1.0);
    EXPECT_TRUE(pass_at(100.5));
    EXPECT_TRUE(pass_at(101.0));  // completes; a morph was there at the start
    EXPECT_TRUE(anim_idle_active());
    EXPECT_FALSE(pass_at(101.1));
    EXPECT_FALSE(anim_idle_active());
}

TEST_F(AnimTest, TheRealIdleSourceRunsTheEngineAndRemovesItself) {
    // The default context is shared by the whole process. Sources left pending by others are run
    // first, so that later checks of pending see the engine's own.
    GMainContext *context = g_main_context_default();
    while (g_main_context_pending(context)) g_main_context_iteration(context, FALSE);

    anim_request_redraw();
    anim_request_redraw();  // no second source
    EXPECT_TRUE(g_main_context_pending(context));
    while (g_main_context_pending(context)) g_main_context_iteration(context, FALSE);
    EXPECT_EQ(frames, 1);
    EXPECT_FALSE(anim_idle_active());

    // A pass run directly removes the source as well.
    anim_request_redraw();
    EXPECT_FALSE(anim_idle_pass());
    while (g_main_context_pending(context)) g_main_context_iteration(context, FALSE);
    EXPECT_EQ(frames, 2);

    // A morph keeps the source running until it has ended.
    double v = 0.0;
    anim_morph(&v, EASE_LINEAR, 1.0, 0.5);
    // A fixed number of turns: with the fake clock standing still the morph never ends, and a loop
    // until nothing is pending would not return.
    for (int i = 0; i < 5; i++) g_main_context_iteration(context, FALSE);
    EXPECT_TRUE(anim_idle_active());
    // Goes past the 0.5 s of the morph. Of the five turns that follow, one completes it and the
    // next removes the source.
    fake_now += 1.0;
    for (int i = 0; i < 5; i++) g_main_context_iteration(context, FALSE);
    EXPECT_EQ(v, 1.0);
    EXPECT_FALSE(anim_idle_active());
    EXPECT_FALSE(g_main_context_pending(context));
}

}  // namespace
