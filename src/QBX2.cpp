// qbx2: At each page change, the new page carried in by one scene while the old one is carried out by another.
#include "effect_hooks.h"
#include "plugin_tables.h"
#include "scene_driver.h"
#include "shell.h"

namespace qbx2 {

// The same transition list as qbx1; aaField 11 and seed 13 in the table index into it.
constexpr auto kSettings = transitionSettings();

constexpr CreateLog kCreateLog = createLogFrom(760);
// Every slot holds a code, including the noBuffer and second layerLog triples that qbx1 leaves at
// zero; kJournal and kSpec share this log.
constexpr SceneLog kLog{.noField = 219,
                        .noLayer = {225, 231},
                        .noBuffer = {237, 243, 249},
                        .inLoad = {1337, 1350, 1363},
                        .outLoad = {1386, 1399, 1412},
                        .layerLog = {{325, 340, 354}, {382, 397, 411}}};
constexpr auto kJournal = sceneJournal(kCreateLog, kLog);

extern const PluginTable table;
// AaSource::field with aaField 11: aaChoice reads setting 11, and applyAaChoice maps 0, 1, 2 to
// factors 0, 4, 8, keeping the previous factor for anything else. The seed comes from setting 13.
constinit const PluginTable table{
    .name = "qbx2",
    .sourceName = "src\\QBX2",
    .moduleNumber = 3021,
    .version = "$Id: QBX2 2.0 2015/11/06 00:00:00 Vantorel$",
    .group = Group::scene,
    .tag11 = 7,
    .settings = kSettings,
    .entries = {panelEntry(110), panelEntry(180), numberEntry(294, 50), presetsEntry()},
    .aaSource = AaSource::field,
    .aaField = 11,
    .seedSource = SeedSource::field,
    .seed = 13,
    .createLog = kCreateLog,
    .summary = "at each page change, the new page carried in by one scene while the old one is carried out by another",
    .panels = {&panel_tables::kTransitionPanel, &panel_tables::kTransitionAppearancePanel},
    .journal = kJournal,
};

}  // namespace qbx2

#ifndef QBX_CATALOGUE
const PluginTable& qbxPlugin = qbx2::table;
namespace {

// Render works on this single scene state, and release hands the same object to releaseScenes.
effects::SceneEffect effect;
// SceneKind::crossing is what tells this plug-in apart from qbx1's inAndOut and qbx10's flip
// inside the shared scene driver.
constexpr effects::SceneEffectSpec kSpec{.kind = effects::SceneKind::crossing, .log = qbx2::kLog};

int32_t render(const OperatorMessage& message) { return effects::renderSceneField(effect, driverContext(), kSpec, message); }

void release() { effects::releaseScenes(effect); }

}  // namespace

// Panel entries go through runPanelEntry; no layout, createSetup or preview hook is set.
constinit const PluginHooks qbxHooks{.render = render, .release = release, .panel = runPanelEntry};
#endif
