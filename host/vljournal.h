// vljournal: the host's log.
#pragma once
#include <cstdint>

extern "C" {
// Records one entry.  Plug-ins pass level 4, the number of the failing
// statement, their source name ("src\\QBX9"), their failure code (module
// number in the high 16 bits) and the text " ".
void loggerMessage(int32_t level, int32_t line, const char* source, uint32_t code, const char* text);
}
