// Action 4: the parameter entries that open something.
#include "presets.h"
#include "shell.h"

void runPanelEntry(uint16_t index) {
    if (index > 3 || !qbxPlugin.hasEntry(index)) return;
    const EntrySpec& entry = qbxPlugin.entries[index];
    if (entry.kind != kParamPanel) return;  // number and choice entries open nothing
    if (entry.style == 0) {
        runPresets();
        return;
    }
    // Settings panels come with the panel framework; until then a panel
    // entry opens nothing.
}
