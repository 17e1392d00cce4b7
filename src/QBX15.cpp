// qbx15: The same spin applied to whole text lines.
#include "plugin_tables.h"

namespace qbx15 {

// The same spin list as qbx11, so their presets line up field for field.
constexpr auto kSettings = spinSettings();

constexpr CreateLog kCreateLog = createLogFrom(639);
// The fifth letterLog slot is -1, as in qbx16 and qbx17, where the per-character plug-ins hold a
// code; the log is shared by kJournal and kSpec.
constexpr LetterEffectLog kLog{.setupFailure = 913,
                               .layerLog = {473, -1, 480},
                               .letterLog = {1674, 1619, 1645, 1664, -1, 554}};
constexpr auto kJournal = letterJournal(kCreateLog, kLog);

extern const PluginTable table;
// AaSource::none gives an anti-aliasing choice of 0 and thus a factor of 0; no seed is read.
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
    .createLog = kCreateLog,
    .summary = "the same spin applied to whole text lines",
    .panels = {&panel_tables::kLetterPanelB, &panel_tables::kLetterAppearancePanel},
    .journal = kJournal,
};

}  // namespace qbx15

#ifndef QBX_CATALOGUE
#include "letter_plugin.h"

const PluginTable& qbxPlugin = qbx15::table;
namespace {
constexpr effects::LetterEffectSpec kSpec{.law = effects::LetterLaw::spin, .log = qbx15::kLog};
}  // namespace
// All hooks come from LetterPlugin instantiated with this file's kSpec, so no effect state is kept
// here.
constinit const PluginHooks qbxHooks = LetterPlugin<kSpec>::hooks;
#endif
