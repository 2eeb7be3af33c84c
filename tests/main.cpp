// The entry of every test program: GLib warnings and criticals fail it.
#include <gtest/gtest.h>

#include "app/observers.h"
#include "core/deep_stack.h"
#include "tests/support.h"

bool test_on_deep_stack = false;

namespace {
int run_all(void *) {
    return RUN_ALL_TESTS();
}
}  // namespace

int main(int argc, char **argv) {
    test_watch_logs();
    // As the program's start-up does, before any test uses the layers.
    app_wire_layers();
    testing::InitGoogleTest(&argc, argv);
    int status = test_on_deep_stack ? deep_stack_run(run_all, nullptr) : RUN_ALL_TESTS();
    return status != 0 || test_stray_logs() > 0 ? 1 : 0;
}
