// The entry of the test programs that need nothing above core: no display,
// no widgets. GLib warnings and criticals fail them as they fail the others.
#include <gtest/gtest.h>

#include "core/deep_stack.h"
#include "tests/support_core.h"

bool test_on_deep_stack = false;

namespace {
int run_all(void *) {
    return RUN_ALL_TESTS();
}
}  // namespace

int main(int argc, char **argv) {
    test_watch_logs();
    testing::InitGoogleTest(&argc, argv);
    int status = test_on_deep_stack ? deep_stack_run(run_all, nullptr) : RUN_ALL_TESTS();
    return status != 0 || test_stray_logs() > 0 ? 1 : 0;
}
