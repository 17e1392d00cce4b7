// The operator shell's own state and operations (internal to a plug-in).
#pragma once
#include <cstdint>

#include "failure.h"
#include "plugin.h"
#include "working_state.h"

constexpr int kMaxSettings = 17;

// The settings record and its staging copy (the panels' undo copy and the
// landing place of a preset load).
extern int32_t settingsRecord[kMaxSettings];
extern int32_t stagingCopy[kMaxSettings];

WorkingState& workingState();
FailureSite failureSite();

void resetSettings();

// Create refuses (-1) while a created state is live; a failed create
// releases what it made.
int32_t createState(const OperatorMessage& message);
bool stateCreated();
int32_t destroyState();
int32_t installDataDirectory();

// Sets the supersampling factor from an anti-aliasing choice: 0, 1, 2 give
// 0, 4, 8; anything else keeps the factor of the previous creation.
void applyAaChoice(int32_t choice);
// The anti-aliasing choice of the plug-in: its settings field or its choice
// entry, 0 where it has none.
int32_t aaChoice();

// The current index of a choice entry and the value of a number entry (the
// host edits them in place).
uint32_t entryValue(int index);

// Frees every working buffer that is allocated, in the release order.
void releaseBuffers();
