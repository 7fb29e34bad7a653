/*
 * Passes the arguments to fennlow::run, whose status becomes the exit code.
 */
#include "app/host.hpp"

int main(int argc, char** argv) { return fennlow::run(argc, argv); }
