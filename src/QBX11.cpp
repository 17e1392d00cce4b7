// qbx11: Every character spinning about three axes from the start of each page.
#include "plugin_tables.h"

namespace qbx11 {

constexpr SettingSpec kSettings[] = {
    {"surface", 2, true, "surface mode: 0 textured, 1 additive light, 2 light per pixel"},  // 0
    {"light", 20, true, "light intensity: factor 1 + value / 100"},  // 1
    {"light-position", 6, true, "light position: 0 centre, 1 to 8 the eight directions"},  // 2
    {"light-colour", kGreyLight, true, "light colour as a host pixel (key, Cr, Cb, Y)"},  // 3
    {"depth", 2, true, "depth of each piece's box: 0 or 1 thin, 2 standard, 3 thick"},  // 4
    {"spare5", 50, true, "not used"},  // 5
    {"spare6", 0, true, "anti-aliasing choice (these effects run no anti-aliasing pass)"},  // 6
    {"spare7", 0, false, "not used (kept as the host or a preset left it)"},  // 7
    {"pitch", 30, true, "start pitch (about X), degrees"},  // 8
    {"bank", -60, true, "start bank (about Z), degrees"},  // 9
    {"heading", 0, true, "start heading (about Y), degrees"},  // 10
    {"pitch-speed", 0, true, "pitch speed, degrees per second"},  // 11
    {"bank-speed", 25, true, "bank speed, degrees per second"},  // 12
    {"heading-speed", 0, true, "heading speed, degrees per second"},  // 13
};

extern const PluginTable table;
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
    .createLog = createLogFrom(641),
    .summary = "every character spinning about three axes from the start of each page",
};

}  // namespace qbx11

#ifndef QBX_CATALOGUE
const PluginTable& qbxPlugin = qbx11::table;
constinit const PluginHooks qbxHooks{.panel = runPanelEntry};
#endif
