// qbx17: The same pulse applied to whole text lines.
#include "plugin_tables.h"

namespace qbx17 {

// Unlike the other waveSettings calls, which pass 30, -40, 10 first, this one passes 30, 0, 5, so
// its presets differ in those defaults.
constexpr auto kSettings = waveSettings(30, 0, 5, 25, 25, 20);

constexpr CreateLog kCreateLog = createLogFrom(640);
// The fifth letterLog slot is -1, as in qbx15 and qbx16; the log is shared by kJournal and kSpec.
constexpr LetterEffectLog kLog{.setupFailure = 915,
                               .layerLog = {473, -1, 480},
                               .letterLog = {1673, 1617, 1643, 1665, -1, 552}};
constexpr auto kJournal = letterJournal(kCreateLog, kLog);

extern const PluginTable table;
// AaSource::none leads aaChoice to 0 and a factor of 0 at each creation; SeedSource::none reads no
// seed.
constinit const PluginTable table{
    .name = "qbx17",
    .sourceName = "src\\QBX17",
    .moduleNumber = 3035,
    .version = "$Id: QBX17 2.0 2015/11/09 00:00:00 Vantorel$",
    .group = Group::letter,
    .tag11 = 7,
    .settings = kSettings,
    .entries = {panelEntry(110), panelEntry(180), numberEntry(294, 12), presetsEntry()},
    .aaSource = AaSource::none,
    .aaField = 0,
    .seedSource = SeedSource::none,
    .seed = 0,
    .createLog = kCreateLog,
    .summary = "the same pulse applied to whole text lines",
    .panels = {&panel_tables::kLetterPanelA, &panel_tables::kLetterAppearancePanel},
    .journal = kJournal,
};

}  // namespace qbx17

#ifndef QBX_CATALOGUE
#include "letter_plugin.h"

const PluginTable& qbxPlugin = qbx17::table;
namespace {
constexpr effects::LetterEffectSpec kSpec{.law = effects::LetterLaw::linePulse, .log = qbx17::kLog};
}  // namespace
// Every hook comes from LetterPlugin instantiated with kSpec, and LetterLaw::linePulse in that
// spec selects the motion.
constinit const PluginHooks qbxHooks = LetterPlugin<kSpec>::hooks;
#endif
