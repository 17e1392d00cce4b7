#include "commands.h"

void addObjectCommand(CLI::App&) {}
