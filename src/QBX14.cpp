// qbx14: Every character pulsing in size with a sine wave along the text.
#include "plugin_tables.h"

namespace qbx14 {

// Identical to the settings of qbx12 and qbx16, so presets carry over field for field between
// them.
constexpr auto kSettings = waveSettings(30, -40, 10, 25, 25, 20);

constexpr CreateLog kCreateLog = createLogFrom(644);
// Shared by kJournal and kSpec, so a render failure and the journal name the same codes.
constexpr LetterEffectLog kLog{.setupFailure = 918,
                               .layerLog = {475, -1, 482},
                               .letterLog = {1690, 1622, 1648, 1681, 1670, 557}};
constexpr auto kJournal = letterJournal(kCreateLog, kLog);

extern const PluginTable table;
// No anti-aliasing or seed source: aaChoice gives 0, which sets a factor of 0, and no setting is
// read as a seed.
constinit const PluginTable table{
    .name = "qbx14",
    .sourceName = "src\\QBX14",
    .moduleNumber = 3032,
    .version = "$Id: QBX14 2.0 2015/11/15 00:00:00 Vantorel$",
    .group = Group::letter,
    .tag11 = 7,
    .settings = kSettings,
    .entries = {panelEntry(110), panelEntry(180), numberEntry(294, 12), presetsEntry()},
    .aaSource = AaSource::none,
    .aaField = 0,
    .seedSource = SeedSource::none,
    .seed = 0,
    .createLog = kCreateLog,
    .summary = "every character pulsing in size with a sine wave along the text",
    .panels = {&panel_tables::kLetterPanelA, &panel_tables::kLetterAppearancePanel},
    .journal = kJournal,
};

}  // namespace qbx14

#ifndef QBX_CATALOGUE
#include "letter_plugin.h"

const PluginTable& qbxPlugin = qbx14::table;
namespace {
// LetterLaw::pulse selects the motion; everything else about the hooks is shared through
// LetterPlugin.
constexpr effects::LetterEffectSpec kSpec{.law = effects::LetterLaw::pulse, .log = qbx14::kLog};
}  // namespace
// The hooks are those of LetterPlugin<kSpec>, so this file holds no effect state.
constinit const PluginHooks qbxHooks = LetterPlugin<kSpec>::hooks;
#endif
