#include "commands.h"

void addBenchCommand(CLI::App&) {}
