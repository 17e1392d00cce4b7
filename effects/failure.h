// Where a failure is logged: the plug-in's source name and failure code.
#pragma once
#include <cstdint>

#include "vljournal.h"

struct FailureSite {
    const char* source;  // "src\\QBX9"
    uint32_t code;       // module number << 16
};

// Every failure is logged once, where it happens, at level 4 with the text " ".
inline void logFailure(const FailureSite& site, int32_t line) { loggerMessage(4, line, site.source, site.code, " "); }
