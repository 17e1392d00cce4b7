// qbx4: The whole title rolling upwards like end credits across the face of a still, tilted box.
#include "allocate.h"
#include "box_driver.h"
#include "plugin_tables.h"
#include "scroll.h"
#include "shell.h"

namespace qbx4 {

constexpr SettingSpec kSettings[] = {
    {"surface", 2, true, "surface mode: 0 textured, 1 additive light, 2 light per pixel"},  // 0
    {"light", 90, true, "light intensity: factor 1 + value / 100"},  // 1
    {"light-position", 8, true, "light position: 0 centre, 1 to 8 the eight directions"},  // 2
    {"light-colour", kGreyLight, true, "light colour as a host pixel (key, Cr, Cb, Y)"},  // 3
    {"depth", 2, true, "box depth: 0 or 1 thin, 2 standard, 3 thick"},  // 4
    {"spare5", 50, true, "not used"},  // 5
    {"aa", 0, true, "anti-aliasing: 0 off, 1 four samples, 2 eight samples (read at create)"},  // 6
    {"spare7", 0, false, "not used (kept as the host or a preset left it)"},  // 7
    {"offset-x", 0, true, "horizontal offset: object x = -value / 30"},  // 8
    {"offset-y", 0, true, "vertical offset: object y = -value / 35"},  // 9
    {"softness", 3, true, "softness: smaller box and a blurred title from 25 on"},  // 10
    {"pitch", 20, true, "base pitch (about X), degrees"},  // 11
    {"bank", 20, true, "base bank (about Z), degrees"},  // 12
    {"heading", 0, true, "base heading (about Y), degrees"},  // 13
};

extern const PluginTable table;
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
    .createLog = createLogFrom(1946),
    .summary = "the whole title rolling upwards like end credits across the face of a still, tilted box",
};

}  // namespace qbx4

#ifndef QBX_CATALOGUE
const PluginTable& qbxPlugin = qbx4::table;
namespace {

RollState roll;
constexpr RollLog kRollLog{.noTitle = 1946, .noPage = 1954, .node = 1987, .lineImage = 281};

int32_t layout(const OperatorMessage& message) { return buildRollList(roll, message, failureSite(), kRollLog); }

effects::BoxEffect effect{.roll = &roll};
constexpr effects::BoxEffectSpec kSpec{.motion = effects::BoxMotion::roll, .setupFailure = 905, .layerLog = {0, 0, 0}, .rollLog = kRollLog};

effects::DriverContext context() {
    return {workingState(), settingsRecord, failureSite(), entryValue(2), allocateBuffer};
}

int32_t render(const OperatorMessage& message) { return effects::renderBoxField(effect, context(), kSpec, message); }

void release() {
    qbx::engine::freeScene(effect.scene);
    freeRollList(roll);
    listExit(&roll.rollList);
}

}  // namespace

constinit const PluginHooks qbxHooks{.layout = layout, .render = render, .release = release, .panel = runPanelEntry};
#endif
