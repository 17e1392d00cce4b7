// qbx12: Every character a small box of its own, lifted by a sine wave running along the text.
#include "plugin_tables.h"

namespace qbx12 {

// The same arguments as qbx14 and qbx16; qbx17 passes 30, 0, 5 in the first three places instead.
constexpr auto kSettings = waveSettings(30, -40, 10, 25, 25, 20);

constexpr CreateLog kCreateLog = createLogFrom(646);
// Shared by kJournal and kSpec, so render failures and the journal use one set of codes.
constexpr LetterEffectLog kLog{.setupFailure = 916,
                               .layerLog = {475, -1, 482},
                               .letterLog = {1688, 1620, 1646, 1679, 1668, 555}};
constexpr auto kJournal = letterJournal(kCreateLog, kLog);

extern const PluginTable table;
// With no anti-aliasing source, aaChoice returns 0 and the factor is set to 0; with no seed
// source, no setting is read as a seed.
constinit const PluginTable table{
    .name = "qbx12",
    .sourceName = "src\\QBX12",
    .moduleNumber = 3030,
    .version = "$Id: QBX12 2.0 2015/11/09 00:00:00 Vantorel$",
    .group = Group::letter,
    .tag11 = 7,
    .settings = kSettings,
    .entries = {panelEntry(110), panelEntry(180), numberEntry(294, 12), presetsEntry()},
    .aaSource = AaSource::none,
    .aaField = 0,
    .seedSource = SeedSource::none,
    .seed = 0,
    .createLog = kCreateLog,
    .summary = "every character a small box of its own, lifted by a sine wave running along the text",
    .panels = {&panel_tables::kLetterPanelA, &panel_tables::kLetterAppearancePanel},
    .journal = kJournal,
};

}  // namespace qbx12

#ifndef QBX_CATALOGUE
#include "letter_plugin.h"

const PluginTable& qbxPlugin = qbx12::table;
namespace {
constexpr effects::LetterEffectSpec kSpec{.law = effects::LetterLaw::wave, .log = qbx12::kLog};
}  // namespace
// LetterPlugin<kSpec>::hooks supplies every hook; LetterLaw::wave in kSpec is what sets this
// plug-in's motion apart from the other letter plug-ins.
constinit const PluginHooks qbxHooks = LetterPlugin<kSpec>::hooks;
#endif
