// vljournal: every entry goes to the shared journal of qbxhost, which also
// echoes it to standard error and to the file named by QBX_JOURNAL.
#include "vljournal.h"

#include "hostinternal.h"

extern "C" void loggerMessage(int32_t level, int32_t line, const char* source, uint32_t code, const char* text) {
    qbxhost::detail::logEntry(level, line, source, code, text);
}
