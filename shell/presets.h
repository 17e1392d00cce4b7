// Presets of the settings record.
#pragma once
#include <cstdint>

// Runs the host's file requester in the preset directory; the chosen path,
// or null when the requester failed or was cancelled.
const char* choosePresetFile(uint32_t mode);
void loadPreset();
void savePreset();
void deletePreset();
// The preset requester: load, save or delete.
void runPresets();

// Action 4: runs the parameter entry `index` when it opens something.
void runPanelEntry(uint16_t index);

struct PanelSpec;
// Runs one settings panel for the parameter entry `index` (its caption).
void runPanel(const PanelSpec& panel, uint16_t index);
// For tests: the running preview time the next panel starts from, and the
// time the last one ended at.
void setPanelStartTime(int32_t t);
int32_t lastPanelTime();
