/*
 * Passes the arguments to run() and returns its exit status.
 */
#include "driver/run.h"

int main(int argc, char** argv) { return ksmend::run(argc, argv); }
