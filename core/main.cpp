/*
 * Passes the arguments to startup_main, whose result becomes the exit status.
 */
#include "core/startup.h"

int main(int argc, char **argv) {
    return startup_main(argc, argv);
}
