// qbx3: The title page on a still, tilted box, fading in and out at every page.
#include "box_driver.h"
#include "effect_hooks.h"
#include "plugin_tables.h"
#include "shell.h"

namespace qbx3 {

// The same boxSettings(3) as qbx4 and qbx5; the table's aaField 6 indexes into it.
constexpr auto kSettings = boxSettings(3);

constexpr CreateLog kCreateLog = createLogFrom(735);
// Shared by kJournal and kSpec, so the journal and a failing render use the same codes.
constexpr BoxLog kLog{.setupFailure = 1031, .layerLog = {308, 323, 337}};
constexpr auto kJournal = boxJournal(kCreateLog, kLog);

extern const PluginTable table;
// AaSource::field with aaField 6: the anti-aliasing setting is read from field 6 at creation, and
// 0, 1, 2 give factors 0, 4, 8. No seed is read.
constinit const PluginTable table{
    .name = "qbx3",
    .sourceName = "src\\QBX3",
    .moduleNumber = 3022,
    .version = "$Id: QBX3 2.0 2015/11/06 00:00:00 Vantorel$",
    .group = Group::box,
    .tag11 = 7,
    .settings = kSettings,
    .entries = {panelEntry(110), panelEntry(180), numberEntry(294, 50), presetsEntry()},
    .aaSource = AaSource::field,
    .aaField = 6,
    .seedSource = SeedSource::none,
    .seed = 0,
    .createLog = kCreateLog,
    .summary = "the title page on a still, tilted box, fading in and out at every page",
    .panels = {&panel_tables::kPositionPanel, &panel_tables::kBoxAppearancePanel},
    .journal = kJournal,
};

}  // namespace qbx3

#ifndef QBX_CATALOGUE
const PluginTable& qbxPlugin = qbx3::table;
namespace {

// Value-initialised with no roll or crawl pointer, unlike the effects of qbx4 and qbx5, since the
// fade needs no text list.
effects::BoxEffect effect{};
constexpr effects::BoxEffectSpec kSpec{.motion = effects::BoxMotion::fade, .log = qbx3::kLog};

int32_t render(const OperatorMessage& message) { return effects::renderBoxField(effect, driverContext(), kSpec, message); }

// Frees the scene first and then releases the kept state; this is the whole of what render builds
// up in the effect.
void release() {
    qbx::engine::freeScene(effect.scene);
    effect.kept.release();
}

}  // namespace

// The preview hook is BoxPreview instantiated on this same effect object and kSpec, so the preview
// renders through the box driver with the state and log that render uses.
constinit const PluginHooks qbxHooks{.render = render, .release = release, .panel = runPanelEntry,
                                     .preview = &BoxPreview<effect, kSpec>::hooks};
#endif
