// The entry of every test program: GLib warnings and criticals fail it.
#include <gtest/gtest.h>

#include "tests/support.h"

int main(int argc, char **argv) {
    test_watch_logs();
    testing::InitGoogleTest(&argc, argv);
    int status = RUN_ALL_TESTS();
    return status != 0 || test_stray_logs() > 0 ? 1 : 0;
}
