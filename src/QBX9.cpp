// qbx9: The title page on the front face of a box that turns continuously about three axes.
#include "box_driver.h"
#include "effect_hooks.h"
#include "plugin_tables.h"
#include "shell.h"

namespace qbx9 {

// Seventeen rows: the fourteen box rows with softness 0, then the pitch, bank and heading speeds
// at rows 14 to 16.
constexpr auto kSettings = spinningBoxSettings();

constexpr CreateLog kCreateLog = createLogFrom(740);
constexpr BoxLog kLog{.setupFailure = 1036, .layerLog = {302, 317, 331}};
constexpr auto kJournal = boxJournal(kCreateLog, kLog);

extern const PluginTable table;
// aaField 6 points at the "aa" row, the seventh row of boxSettings, whose values are 0 off, 1 four
// samples and 2 eight samples.
constinit const PluginTable table{
    .name = "qbx9",
    .sourceName = "src\\QBX9",
    .moduleNumber = 3027,
    .version = "$Id: QBX9 2.0 2015/11/09 00:00:00 Vantorel$",
    .group = Group::box,
    .tag11 = 7,
    .settings = kSettings,
    .entries = {panelEntry(292), panelEntry(110), panelEntry(180), presetsEntry()},
    .aaSource = AaSource::field,
    .aaField = 6,
    .seedSource = SeedSource::none,
    .seed = 0,
    .createLog = kCreateLog,
    .summary = "the title page on the front face of a box that turns continuously about three axes",
    .panels = {&panel_tables::kPositionPanel, &panel_tables::kSpinPanel, &panel_tables::kBoxAppearancePanel},
    .journal = kJournal,
};

}  // namespace qbx9

#ifndef QBX_CATALOGUE
const PluginTable& qbxPlugin = qbx9::table;
namespace {

// One effect with static storage, so it can be BoxPreview's template argument. Render, release and
// the preview all work on this same object.
effects::BoxEffect effect{};
constexpr effects::BoxEffectSpec kSpec{.motion = effects::BoxMotion::spin, .log = qbx9::kLog};

// driverContext hands over the settings record, and entryValue(2) as the transition length.
int32_t render(const OperatorMessage& message) { return effects::renderBoxField(effect, driverContext(), kSpec, message); }

void release() {
    qbx::engine::freeScene(effect.scene);
    effect.kept.release();
}

}  // namespace

constinit const PluginHooks qbxHooks{.render = render, .release = release, .panel = runPanelEntry,
                                     .preview = &BoxPreview<effect, kSpec>::hooks};
#endif
