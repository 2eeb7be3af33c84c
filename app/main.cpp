#include "app/observers.h"
#include "app/startup.h"
#include "core/deep_stack.h"
#include "core/util.h"

namespace {

struct Arguments {
    int argc;
    char **argv;
};

int run_program(void *data) {
    auto *args = static_cast<Arguments *>(data);
    return startup_main(args->argc, args->argv);
}

}  // namespace

int main(int argc, char **argv) {
    mem_limit_arenas();
    // The program is composed here: each layer gets the functions of those
    // above it that it reports to.
    app_wire_layers();
    Arguments args{argc, argv};
    return deep_stack_run(run_program, &args);
}
