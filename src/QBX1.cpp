// qbx1: Each page carried in and out by stored, animated scenes.
#include "plugin_tables.h"

namespace qbx1 {

constexpr SettingSpec kSettings[] = {
    {"in-scene", 0, true, "scene that carries a page in: 0 random, 1 to 24 the stored scenes"},  // 0
    {"in-mirror", 0, true, "mirror of the in-scene: 0 none, 1 horizontal, 2 vertical, 3 both"},  // 1
    {"out-scene", 0, true, "scene that carries a page out: 0 random, 1 to 24 the stored scenes"},  // 2
    {"out-mirror", 0, true, "mirror of the out-scene: 0 none, 1 horizontal, 2 vertical, 3 both"},  // 3
    {"surface", 2, true, "surface mode: 0 textured, 1 additive light, 2 light per pixel"},  // 4
    {"light", 90, true, "light intensity: factor 1 + value / 100"},  // 5
    {"light-position", 8, true, "light position: 0 centre, 1 to 8 the eight directions"},  // 6
    {"spare7", 0, false, "not used (kept as the host or a preset left it)"},  // 7
    {"light-colour", kGreyLight, true, "light colour as a host pixel (key, Cr, Cb, Y)"},  // 8
    {"object", 2, true, "page object: 0 or 1 thin, 2 standard, 3 thick"},  // 9
    {"spare10", 50, true, "not used"},  // 10
    {"aa", 0, true, "anti-aliasing: 0 off, 1 four samples, 2 eight samples (read at create)"},  // 11
    {"spare12", 0, false, "not used (kept as the host or a preset left it)"},  // 12
    {"seed", 10, true, "seed of the random scene choice"},  // 13
};

extern const PluginTable table;
constinit const PluginTable table{
    .name = "qbx1",
    .sourceName = "src\\QBX1",
    .moduleNumber = 3019,
    .version = "$Id: QBX1,v 2.0 2015/11/05 00:00:00 Vantorel$",
    .group = Group::scene,
    .tag11 = 7,
    .settings = kSettings,
    .entries = {panelEntry(110), panelEntry(180), numberEntry(294, 50), presetsEntry()},
    .aaSource = AaSource::field,
    .aaField = 11,
    .seedSource = SeedSource::field,
    .seed = 13,
    .createLog = createLogFrom(712),
    .summary = "each page carried in and out by stored, animated scenes",
};

}  // namespace qbx1

#ifndef QBX_CATALOGUE
const PluginTable& qbxPlugin = qbx1::table;
constinit const PluginHooks qbxHooks{.panel = runPanelEntry};
#endif
