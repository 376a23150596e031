/*
 * Runs one conversion and exits with its status.
 */
#include "driver/run.h"

int main(int argc, char** argv) {
  vetrasc::RunEnvironment environment;
  environment.leaveRunAtExit = true;
  // POSIX shells see status -1 as 255.
  return vetrasc::RunConverter(argc, argv, environment);
}
