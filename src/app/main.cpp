/*
 * Hands the whole run, a command or the windows, to runMain and returns its exit code.
 */
#include "app/program.h"

int main(int argc, char** argv) {
    return lavena::runMain(argc, argv);
}
