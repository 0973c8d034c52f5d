/*
 * Passes the arguments to run_app, which ends the process itself.
 */
#include "lib.h"

int main(int argc, char** argv) { nubo::run_app(argc, argv); }
