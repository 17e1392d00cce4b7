// Words for the entries a plug-in writes to the journal: what failed, and
// the data file it concerns where one is, so that a user reads more than a
// statement number.
#pragma once
#include <cstdint>
#include <string>

#include "plugin.h"

namespace video {

// What the entry of statement `line` of this plug-in means; empty when
// nothing more is known than the number.  A failure that the create
// numbers do not explain is checked against the data pack below `vlhome`:
// a file the effects read that is missing or damaged is named.
std::string journalWords(const PluginTable& table, int32_t line, const std::string& vlhome);

}  // namespace video
