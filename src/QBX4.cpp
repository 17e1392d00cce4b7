// qbx4: The whole title rolling upwards like end credits across the face of a still, tilted box.
#include "box_driver.h"
#include "effect_hooks.h"
#include "plugin_tables.h"
#include "scroll.h"
#include "shell.h"

namespace qbx4 {

constexpr auto kSettings = boxSettings(3);

// createLogFrom gets 1946, the same number as rollLog.noTitle below.
constexpr CreateLog kCreateLog = createLogFrom(1946);
// rollLog gives buildRollList its codes, and the whole kLog goes to both kJournal and kSpec.
constexpr BoxLog kLog{.setupFailure = 905, .rollLog = {.noTitle = 1946, .noPage = 1954, .node = 1987, .lineImage = 281}};
constexpr auto kJournal = boxJournal(kCreateLog, kLog);

extern const PluginTable table;
// Unlike qbx3, the entries hold no number entry: the presets entry sits third and the fourth slot
// is empty. Anti-aliasing is still read from setting 6.
constinit const PluginTable table{
    .name = "qbx4",
    .sourceName = "src\\QBX4",
    .moduleNumber = 3023,
    .version = "$Id: QBX4 2.0 2015/11/06 00:00:00 Vantorel$",
    .group = Group::box,
    .tag11 = 173,
    .settings = kSettings,
    .entries = {panelEntry(110), panelEntry(180), presetsEntry(), {}},
    .aaSource = AaSource::field,
    .aaField = 6,
    .seedSource = SeedSource::none,
    .seed = 0,
    .createLog = kCreateLog,
    .summary = "the whole title rolling upwards like end credits across the face of a still, tilted box",
    .panels = {&panel_tables::kPositionPanel, &panel_tables::kBoxAppearancePanel},
    .journal = kJournal,
};

}  // namespace qbx4

#ifndef QBX_CATALOGUE
const PluginTable& qbxPlugin = qbx4::table;
namespace {

// The roll list at file scope; layout fills it, render reaches it through effect.roll, and release
// frees it.
RollState roll;

// Builds the roll list from the message into roll, logging through failureSite() with the roll
// codes, and returns buildRollList's result.
int32_t layout(const OperatorMessage& message) {
    return buildRollList(roll, message, failureSite(), qbx4::kLog.rollLog);
}

// Points at the file-scope roll so that render works on the list that layout built.
effects::BoxEffect effect{.roll = &roll};
constexpr effects::BoxEffectSpec kSpec{.motion = effects::BoxMotion::roll, .log = qbx4::kLog};

int32_t render(const OperatorMessage& message) { return effects::renderBoxField(effect, driverContext(), kSpec, message); }

// Frees the scene and kept state first, then the roll list, and only then calls listExit on the
// list head, so the head outlives the nodes freed before it.
void release() {
    qbx::engine::freeScene(effect.scene);
    effect.kept.release();
    freeRollList(roll);
    listExit(&roll.rollList);
}

}  // namespace

// The layout hook is set only by the scrolling box plug-ins (qbx4 and qbx5); the preview uses the
// same effect and spec as render.
constinit const PluginHooks qbxHooks{.layout = layout, .render = render, .release = release, .panel = runPanelEntry,
                                     .preview = &BoxPreview<effect, kSpec>::hooks};
#endif
