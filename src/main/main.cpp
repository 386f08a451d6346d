// SPDX-License-Identifier: GPL-3.0-or-later
#include "main/build_run.h"

// Hands the command line to site::run and returns its result as the exit status.
int main(int argc, char** argv) {
  return site::run(argc, argv);
}
