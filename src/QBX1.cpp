// qbx1: Each page carried in and out by stored, animated scenes.
#include "effect_hooks.h"
#include "plugin_tables.h"
#include "scene_driver.h"
#include "shell.h"

namespace qbx1 {

// Taken from the shared transition list that qbx2 also uses, so both number their fields alike;
// the table's aaField 11 and seed 13 are indexes into it.
constexpr auto kSettings = transitionSettings();

constexpr CreateLog kCreateLog = createLogFrom(712);
// One log feeds both kJournal and kSpec below, so the codes a failing render reports and the codes
// the journal lists come from the same set.
constexpr SceneLog kLog{.noField = 219,
                        .noLayer = {225, 0},
                        .noBuffer = {0, 0, 0},
                        .inLoad = {1083, 1096, 1109},
                        .outLoad = {1132, 1145, 1158},
                        .layerLog = {{274, 289, 303}, {0, 0, 0}}};
constexpr auto kJournal = sceneJournal(kCreateLog, kLog);

extern const PluginTable table;
// With AaSource::field, aaChoice reads setting 11 and applyAaChoice maps it: a 1 gives a
// supersampling factor of 4, while a 3 keeps the factor of the previous creation.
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
    .createLog = kCreateLog,
    .summary = "each page carried in and out by stored, animated scenes",
    .panels = {&panel_tables::kTransitionPanel, &panel_tables::kTransitionAppearancePanel},
    .journal = kJournal,
};

}  // namespace qbx1

#ifndef QBX_CATALOGUE
const PluginTable& qbxPlugin = qbx1::table;
namespace {

// One scene state for the whole plug-in: render works on it, and release hands the same object to
// releaseScenes.
effects::SceneEffect effect;
constexpr effects::SceneEffectSpec kSpec{.kind = effects::SceneKind::inAndOut, .log = qbx1::kLog};

int32_t render(const OperatorMessage& message) { return effects::renderSceneField(effect, driverContext(), kSpec, message); }

void release() { effects::releaseScenes(effect); }

}  // namespace

// There is no layout, createSetup or preview hook; panel entries go through the shared
// runPanelEntry.
constinit const PluginHooks qbxHooks{.render = render, .release = release, .panel = runPanelEntry};
#endif
