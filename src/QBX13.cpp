// qbx13: The characters flying in from random places, turns and sizes at each page start and out at its end.
#include "plugin_tables.h"

namespace qbx13 {

// A list of its own rather than waveSettings or spinSettings. Its pitch, bank and heading defaults
// (30, -40, 10) match the first three arguments qbx12 passes to waveSettings. Field 6 holds an
// anti-aliasing choice, but the table's AaSource::none means aaChoice never reads it and returns
// 0.
constexpr SettingSpec kSettings[] = {
    {"surface", 2, true, "surface mode: 0 textured, 1 additive light, 2 light per pixel"},  // 0
    {"light", 100, true, "light intensity: factor 1 + value / 100"},  // 1
    {"light-position", 4, true, "light position: 0 centre, 1 to 8 the eight directions"},  // 2
    {"light-colour", kGreyLight, true, "light colour as a host pixel (key, Cr, Cb, Y)"},  // 3
    {"depth", 2, true, "depth of each piece's box: 0 or 1 thin, 2 standard, 3 thick"},  // 4
    {"spare5", 50, true, "not used"},  // 5
    {"spare6", 0, true, "anti-aliasing choice (these effects run no anti-aliasing pass)"},  // 6
    {"spare7", 0, false, "not used (kept as the host or a preset left it)"},  // 7
    {"pitch", 30, true, "base pitch (about X), degrees"},  // 8
    {"bank", -40, true, "base bank (about Z), degrees"},  // 9
    {"heading", 10, true, "base heading (about Y), degrees"},  // 10
};

constexpr CreateLog kCreateLog = createLogFrom(652);
// Shared by kJournal and kSpec, so both report the same codes.
constexpr LetterEffectLog kLog{.setupFailure = 919,
                               .layerLog = {474, -1, 481},
                               .letterLog = {1691, 1623, 1649, 1682, 1672, 558}};
constexpr auto kJournal = letterJournal(kCreateLog, kLog);

extern const PluginTable table;
// With SeedSource::constant, .seed holds the value itself (1000) rather than a field index as in
// the field-sourced tables, so no panel setting changes it. The 11 fields here leave no field
// numbered 1000.
constinit const PluginTable table{
    .name = "qbx13",
    .sourceName = "src\\QBX13",
    .moduleNumber = 3031,
    .version = "$Id: QBX13 2.0 2015/11/09 00:00:00 Vantorel$",
    .group = Group::letter,
    .tag11 = 7,
    .settings = kSettings,
    .entries = {panelEntry(110), panelEntry(180), numberEntry(294, 12), presetsEntry()},
    .aaSource = AaSource::none,
    .aaField = 0,
    .seedSource = SeedSource::constant,
    .seed = 1000,
    .createLog = kCreateLog,
    .summary = "the characters flying in from random places, turns and sizes at each page start and out at its end",
    .panels = {&panel_tables::kFlyPanel, &panel_tables::kLetterAppearancePanel},
    .journal = kJournal,
};

}  // namespace qbx13

#ifndef QBX_CATALOGUE
#include "letter_plugin.h"

const PluginTable& qbxPlugin = qbx13::table;
namespace {
// LetterLaw::flight is the only thing in kSpec, besides the log, that sets this plug-in apart from
// the other letter plug-ins.
constexpr effects::LetterEffectSpec kSpec{.law = effects::LetterLaw::flight, .log = qbx13::kLog};
}  // namespace
// All hooks come from the LetterPlugin template, so no effect state lives in this file.
constinit const PluginHooks qbxHooks = LetterPlugin<kSpec>::hooks;
#endif
