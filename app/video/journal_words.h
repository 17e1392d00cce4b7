// Words for the entries a plug-in writes to the journal: what failed, and
// the data file it concerns where one is, so that a user reads more than a
// statement number.
#pragma once
#include <cstdint>
#include <string>

#include "plugin.h"

namespace video {

// The words of statement `line` in the plug-in's journal table, or null.
const LogWords* findLogWords(const PluginTable& table, int32_t line);

// What the entry of statement `line` of this plug-in means; empty when
// nothing more is known than the number.  Where the step reads files of
// the data pack, those below `vlhome` are checked and one that is missing
// or damaged is named (any file of the pack for a number not in the table).
std::string journalWords(const PluginTable& table, int32_t line, const std::string& vlhome);

}  // namespace video
