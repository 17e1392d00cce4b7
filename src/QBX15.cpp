// qbx15: The same spin applied to whole text lines.
#include "plugin_tables.h"

namespace qbx15 {

constexpr auto kSettings = spinSettings();

extern const PluginTable table;
constinit const PluginTable table{
    .name = "qbx15",
    .sourceName = "src\\QBX15",
    .moduleNumber = 3033,
    .version = "$Id: QBX15 2.0 2015/11/09 00:00:00 Vantorel$",
    .group = Group::letter,
    .tag11 = 7,
    .settings = kSettings,
    .entries = {panelEntry(110), panelEntry(180), numberEntry(294, 12), presetsEntry()},
    .aaSource = AaSource::none,
    .aaField = 0,
    .seedSource = SeedSource::none,
    .seed = 0,
    .createLog = createLogFrom(639),
    .summary = "the same spin applied to whole text lines",
    .panels = {&panel_tables::kLetterPanelB, &panel_tables::kLetterAppearancePanel},
};

}  // namespace qbx15

#ifndef QBX_CATALOGUE
const PluginTable& qbxPlugin = qbx15::table;
constinit const PluginHooks qbxHooks{.panel = runPanelEntry};
#endif
