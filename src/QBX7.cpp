// qbx7: Credits rolling over a long panel stretched in depth and tilted back.
#include "allocate.h"
#include "panel_driver.h"
#include "plugin_tables.h"
#include "scroll.h"
#include "shell.h"

namespace qbx7 {

constexpr CreateLog kCreateLog = createLogFrom(943);
// The panel roll logs its own numbers for the same steps as the box roll.
constexpr PanelLog kLog{.noField = 184, .noLayer = 190, .setupFailure = 825,
                        .rollLog = {.noTitle = 943, .noPage = 951, .node = 984, .lineImage = 270}};
// Gives words to each number of kCreateLog and kLog: the create words, then noField, noLayer and
// setupFailure, then the roll's four and the crawl's seven. The length of the result is checked
// against PanelLog's size at compile time.
constexpr auto kJournal = panelJournal(kCreateLog, kLog);

// A const object at namespace scope has internal linkage unless it is declared extern, so this
// declaration is what lets the catalogue name qbx7::table.
extern const PluginTable table;
// The four entries are shape, long side, transparency and large layer, and render reads values 0
// to 3 in that order, so reordering them would shift the choices.
constinit const PluginTable table{
    .name = "qbx7",
    .sourceName = "src\\QBX7",
    .moduleNumber = 3025,
    .version = "$Id: QBX7 2.0 2015/11/06 00:00:00 Vantorel$",
    .group = Group::plain,
    .tag11 = 173,
    .settings = {},
    .entries = {choiceEntry(600, kPanelShapeChoices, 2), choiceEntry(604, kPanelSideChoices, 0), choiceEntry(607, kPanelTransparencyChoices, 1), choiceEntry(610, kPanelLayerChoices, 0)},
    .aaSource = AaSource::none,
    .aaField = 0,
    .seedSource = SeedSource::none,
    .seed = 0,
    .createLog = kCreateLog,
    .summary = "credits rolling over a long panel stretched in depth and tilted back",
    .journal = kJournal,
};

}  // namespace qbx7

#ifndef QBX_CATALOGUE
const PluginTable& qbxPlugin = qbx7::table;
namespace {

RollState roll;

int32_t layout(const OperatorMessage& message) { return buildRollList(roll, message, failureSite(), qbx7::kLog.rollLog); }

effects::PanelEffect effect{.roll = &roll};
constexpr effects::PanelEffectSpec kSpec{.kind = effects::PanelKind::roll, .log = qbx7::kLog};

int32_t render(const OperatorMessage& message) {
    // No settings record is passed, since this table's settings are empty, and the transition
    // length is 0 where driverContext would read entryValue(2).
    const effects::DriverContext context{workingState(), nullptr, failureSite(), 0, allocateBuffer};
    const effects::PanelChoices choices{entryValue(0), entryValue(1), entryValue(2), entryValue(3)};
    return effects::renderPanelField(effect, context, kSpec, choices, message);
}

// Frees the scene first, then the roll's lines, then ends the list itself.
void release() {
    qbx::engine::freeScene(effect.scene);
    freeRollList(roll);
    listExit(&roll.rollList);
}

}  // namespace

constinit const PluginHooks qbxHooks{.layout = layout, .render = render, .release = release};
#endif
