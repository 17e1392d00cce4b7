// qbx6: The title page wrapped round a ball that spins over the effect.
#include "ball_driver.h"
#include "effect_hooks.h"
#include "plugin_tables.h"
#include "shell.h"

namespace qbx6 {

// Ten positional fields; fields 0, 2 and 8 appear on the panels but do not change the picture.
// There is no anti-aliasing field, since the choice comes from an entry instead.
constexpr SettingSpec kSettings[] = {
    {"shape", 0, true, "shown on the object panel only; no effect on the picture"},  // 0
    {"mirror", 0, true, "mirror: 0 none, 1 horizontal, 2 vertical, 3 both"},  // 1
    {"style", 0, true, "shown on the object panel only; no effect on the picture"},  // 2
    {"surface", 1, true, "surface mode: 0 textured, 1 additive light, 2 light per pixel"},  // 3
    {"light", 90, true, "light intensity: factor 1 + value / 100"},  // 4
    {"light-position", 0, true, "light position: 0 centre, 1 to 8 the eight directions"},  // 5
    {"spare6", 0, false, "not used (kept as the host or a preset left it)"},  // 6
    {"light-colour", kWhiteLight, true, "light colour as a host pixel (key, Cr, Cb, Y)"},  // 7
    {"second-colour", kGreyLight, true, "a second colour, without effect on the picture"},  // 8
    {"spare9", 50, true, "not used"},  // 9
};

// The only table here whose createLogFrom takes two numbers.
constexpr CreateLog kCreateLog = createLogFrom(705, 830);
// The ball log has single codes where the scene logs have triples; kJournal and kSpec share it.
constexpr BallLog kLog{.noField = 207, .noLayer = 213, .noFieldBuffer = 219, .layerLog = {257, 272, 286}};
constexpr auto kJournal = ballJournal(kCreateLog, kLog);

extern const PluginTable table;
// AaSource::entry2 takes the anti-aliasing choice from the kAaChoices choice entry, whose current
// index the host edits in place. Choosing index 1 gives a factor of 4, and the default 0 gives 0.
// aaField 0 is not used here.
constinit const PluginTable table{
    .name = "qbx6",
    .sourceName = "src\\QBX6",
    .moduleNumber = 3020,
    .version = "$Id: QBX6 2.0 2015/11/06 00:00:00 Vantorel$",
    .group = Group::ball,
    .tag11 = 7,
    .settings = kSettings,
    .entries = {panelEntry(110), panelEntry(180), choiceEntry(294, kAaChoices, 0), presetsEntry()},
    .aaSource = AaSource::entry2,
    .aaField = 0,
    .seedSource = SeedSource::none,
    .seed = 0,
    .createLog = kCreateLog,
    .summary = "the title page wrapped round a ball that spins over the effect",
    .panels = {&panel_tables::kBallObjectPanel, &panel_tables::kBallAppearancePanel},
    .journal = kJournal,
};

}  // namespace qbx6

#ifndef QBX_CATALOGUE
const PluginTable& qbxPlugin = qbx6::table;
namespace {

// One ball state for the plug-in: createSetup prepares it, render draws from it, and release frees
// its scene.
effects::BallEffect effect;
constexpr effects::BallEffectSpec kSpec{.log = qbx6::kLog};

// The only createSetup hook among these plug-ins; it prepares the ball from the working state that
// the create action builds and returns setupBall's result.
int32_t createSetup() { return effects::setupBall(effect, workingState()); }

int32_t render(const OperatorMessage& message) { return effects::renderBallField(effect, driverContext(), kSpec, message); }

// Frees only the scene; unlike the box plug-ins, there is no kept state or list to release.
void release() { qbx::engine::freeScene(effect.scene); }

}  // namespace

// Adds createSetup to the usual render, release and panel hooks, with no layout or preview hook.
constinit const PluginHooks qbxHooks{.createSetup = createSetup, .render = render, .release = release, .panel = runPanelEntry};
#endif
