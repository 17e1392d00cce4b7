// qbx11: Every character spinning about three axes from the start of each page.
#include "plugin_tables.h"

namespace qbx11 {

// The same spin list as qbx15.
constexpr auto kSettings = spinSettings();

constexpr CreateLog kCreateLog = createLogFrom(641);
// Shared by kJournal and kSpec; the -1 in the middle of layerLog appears in every letter plug-in.
constexpr LetterEffectLog kLog{.setupFailure = 917,
                               .layerLog = {475, -1, 482},
                               .letterLog = {1689, 1621, 1647, 1680, 1669, 556}};
constexpr auto kJournal = letterJournal(kCreateLog, kLog);

extern const PluginTable table;
// AaSource::none makes aaChoice return 0, so applyAaChoice(0) sets a factor of 0 at each creation;
// SeedSource::none means no setting is read as a seed.
constinit const PluginTable table{
    .name = "qbx11",
    .sourceName = "src\\QBX11",
    .moduleNumber = 3029,
    .version = "$Id: QBX11 2.0 2015/11/09 00:00:00 Vantorel$",
    .group = Group::letter,
    .tag11 = 7,
    .settings = kSettings,
    .entries = {panelEntry(110), panelEntry(180), numberEntry(294, 12), presetsEntry()},
    .aaSource = AaSource::none,
    .aaField = 0,
    .seedSource = SeedSource::none,
    .seed = 0,
    .createLog = kCreateLog,
    .summary = "every character spinning about three axes from the start of each page",
    .panels = {&panel_tables::kLetterPanelB, &panel_tables::kLetterAppearancePanel},
    .journal = kJournal,
};

}  // namespace qbx11

#ifndef QBX_CATALOGUE
#include "letter_plugin.h"

const PluginTable& qbxPlugin = qbx11::table;
namespace {
constexpr effects::LetterEffectSpec kSpec{.law = effects::LetterLaw::spin, .log = qbx11::kLog};
}  // namespace
// Every hook comes from LetterPlugin instantiated with kSpec, so this file keeps no effect state
// of its own; kSpec carries only the law and the log.
constinit const PluginHooks qbxHooks = LetterPlugin<kSpec>::hooks;
#endif
