// What the plug-ins' effect hooks hand their frame driver.
#pragma once
#include "allocate.h"
#include "effect_context.h"
#include "shell.h"

// The working state, settings, failure site and transition length of this
// plug-in; the title cache's nodes come from the buffer allocator, so that a
// test build can make them fail.
inline effects::DriverContext driverContext() {
    return {workingState(), settingsRecord, failureSite(), entryValue(2), allocateBuffer};
}
