#include "commands.h"

void addRenderCommand(CLI::App&) {}
