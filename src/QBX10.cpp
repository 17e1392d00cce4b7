// qbx10: A page flip: one stored scene whose object shows the old page on one face and the new on another.
#include "effect_hooks.h"
#include "plugin_tables.h"
#include "scene_driver.h"
#include "shell.h"

namespace qbx10 {

// The order is positional: the table's aaField 9 and seed 11 pick "aa" and "seed" by index, so
// inserting or reordering an entry shifts both; the 12 entries fit the kMaxSettings (17) slots of
// the settings record.
constexpr SettingSpec kSettings[] = {
    {"scene", 0, true, "page flip scene: 0 random, 1 to 13 the stored flips (11 to 13 play 1 to 3)", kRandomSceneName,
     kFirstSceneName, kFlipScenes},  // 0
    {"mirror", 0, true, "mirror of the scene: 0 none, 1 horizontal, 2 vertical, 3 both"},  // 1
    {"surface", 2, true, "surface mode: 0 textured, 1 additive light, 2 light per pixel"},  // 2
    {"light", 90, true, "light intensity: factor 1 + value / 100"},  // 3
    {"light-position", 8, true, "light position: 0 centre, 1 to 8 the eight directions"},  // 4
    {"spare5", 0, false, "not used (kept as the host or a preset left it)"},  // 5
    {"light-colour", kGreyLight, true, "light colour as a host pixel (key, Cr, Cb, Y)"},  // 6
    {"object", 2, true, "0, 1 thin box, 3 thick box in place of the scene's first piece; above 0 clear parts catch light"},  // 7
    {"spare8", 50, true, "not used"},  // 8
    {"aa", 0, true, "anti-aliasing: 0 off, 1 four samples, 2 eight samples (read at create)"},  // 9
    {"spare10", 0, false, "not used (kept as the host or a preset left it)"},  // 10
    {"seed", 30, true, "seed of the random scene choice"},  // 11
};

constexpr CreateLog kCreateLog = createLogFrom(752);
// Shared by kJournal and kSpec, so the codes the flip reports while rendering are the ones the
// journal lists; unlike qbx2, the outLoad triple is left at zero.
constexpr SceneLog kLog{.noField = 219,
                        .noLayer = {225, 231},
                        .noBuffer = {237, 243, 249},
                        .inLoad = {1154, 1166, 1178},
                        .outLoad = {0, 0, 0},
                        .layerLog = {{323, 338, 352}, {380, 395, 409}}};
constexpr auto kJournal = sceneJournal(kCreateLog, kLog);

extern const PluginTable table;
// AaSource::field with aaField 9 reads the "aa" setting when the state is created: its default 0
// gives a supersampling factor of 0, and a 2 gives 8. SeedSource::field with seed 11 takes the
// seed from the "seed" setting, 30 by default, which drives the random scene choice when "scene"
// is 0.
constinit const PluginTable table{
    .name = "qbx10",
    .sourceName = "src\\QBX10",
    .moduleNumber = 3028,
    .version = "$Id: QBX10 2.0 2015/11/09 00:00:00 Vantorel$",
    .group = Group::scene,
    .tag11 = 7,
    .settings = kSettings,
    .entries = {panelEntry(110), panelEntry(180), numberEntry(294, 50), presetsEntry()},
    .aaSource = AaSource::field,
    .aaField = 9,
    .seedSource = SeedSource::field,
    .seed = 11,
    .createLog = kCreateLog,
    .summary = "a page flip: one stored scene whose object shows the old page on one face and the new on another",
    .panels = {&panel_tables::kFlipPanel, &panel_tables::kFlipAppearancePanel},
    .journal = kJournal,
};

}  // namespace qbx10

#ifndef QBX_CATALOGUE
// Only a build without QBX_CATALOGUE exports this table as qbxPlugin and defines the hooks; a
// catalogue build keeps only the namespaced table.
const PluginTable& qbxPlugin = qbx10::table;
namespace {

effects::SceneEffect effect;
// Differs from the specs in qbx1 and qbx2 only in its scene kind and log, so the shared scene
// driver does the flip.
constexpr effects::SceneEffectSpec kSpec{.kind = effects::SceneKind::flip, .log = qbx10::kLog};

int32_t render(const OperatorMessage& message) { return effects::renderSceneField(effect, driverContext(), kSpec, message); }

void release() { effects::releaseScenes(effect); }

}  // namespace

// Panel entries run through the shared runPanelEntry; no layout, createSetup or preview hook is
// set.
constinit const PluginHooks qbxHooks{.render = render, .release = release, .panel = runPanelEntry};
#endif
