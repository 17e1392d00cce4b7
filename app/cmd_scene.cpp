#include "commands.h"

void addSceneCommand(CLI::App&) {}
