/*
 * Passes the command line to RunConverter, whose status becomes the exit code.
 */
#include "driver/run.h"

int main(int argc, char** argv) { return vetrasc::RunConverter(argc, argv); }
