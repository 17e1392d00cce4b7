// qbx16: The same wave applied to whole text lines.
#include "plugin_tables.h"

namespace qbx16 {

// Shares its arguments with qbx12 and qbx14; qbx17 differs in the second and third.
constexpr auto kSettings = waveSettings(30, -40, 10, 25, 25, 20);

constexpr CreateLog kCreateLog = createLogFrom(637);
// As in qbx15 and qbx17, the fifth letterLog slot is -1; kJournal and kSpec share this log.
constexpr LetterEffectLog kLog{.setupFailure = 914,
                               .layerLog = {473, -1, 480},
                               .letterLog = {1671, 1618, 1644, 1663, -1, 553}};
constexpr auto kJournal = letterJournal(kCreateLog, kLog);

extern const PluginTable table;
// No anti-aliasing source means aaChoice yields 0 and the factor is set to 0; no seed source means
// no seed field.
constinit const PluginTable table{
    .name = "qbx16",
    .sourceName = "src\\QBX16",
    .moduleNumber = 3034,
    .version = "$Id: QBX16 2.0 2015/11/09 00:00:00 Vantorel$",
    .group = Group::letter,
    .tag11 = 7,
    .settings = kSettings,
    .entries = {panelEntry(110), panelEntry(180), numberEntry(294, 12), presetsEntry()},
    .aaSource = AaSource::none,
    .aaField = 0,
    .seedSource = SeedSource::none,
    .seed = 0,
    .createLog = kCreateLog,
    .summary = "the same wave applied to whole text lines",
    .panels = {&panel_tables::kLetterPanelA, &panel_tables::kLetterAppearancePanel},
    .journal = kJournal,
};

}  // namespace qbx16

#ifndef QBX_CATALOGUE
#include "letter_plugin.h"

const PluginTable& qbxPlugin = qbx16::table;
namespace {
// LetterLaw::lineWave selects the motion; the hooks and their state come from LetterPlugin<kSpec>.
constexpr effects::LetterEffectSpec kSpec{.law = effects::LetterLaw::lineWave, .log = qbx16::kLog};
}  // namespace
constinit const PluginHooks qbxHooks = LetterPlugin<kSpec>::hooks;
#endif
