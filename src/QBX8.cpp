// qbx8: A ticker crawling along a long panel stretched sideways and tilted.
#include "allocate.h"
#include "panel_driver.h"
#include "plugin_tables.h"
#include "scroll.h"
#include "shell.h"

namespace qbx8 {

constexpr CreateLog kCreateLog = createLogFrom(993);
constexpr PanelLog kLog{.noField = 193, .noLayer = 202, .setupFailure = 831,
                        .crawlLog = {.layerImage = 901, .noTitle = 993, .noPage = 941, .boundingBox = 961,
                                     .node = 985, .penPosition = 972, .charImage = 280}};
// Words for kCreateLog and kLog. Here the crawl's seven numbers are set, and the roll record is
// left to its defaults.
constexpr auto kJournal = panelJournal(kCreateLog, kLog);

extern const PluginTable table;
// Same four choice entries as qbx7 except the large-layer entry's identifier, 613. Render reads
// their values by position, 0 to 3.
constinit const PluginTable table{
    .name = "qbx8",
    .sourceName = "src\\QBX8",
    .moduleNumber = 3026,
    .version = "$Id: QBX8 2.0 2015/11/09 00:00:00 Vantorel$",
    .group = Group::plain,
    .tag11 = 210,
    .settings = {},
    .entries = {choiceEntry(600, kPanelShapeChoices, 2), choiceEntry(604, kPanelSideChoices, 0), choiceEntry(607, kPanelTransparencyChoices, 1), choiceEntry(613, kPanelLayerChoices, 0)},
    .aaSource = AaSource::none,
    .aaField = 0,
    .seedSource = SeedSource::none,
    .seed = 0,
    .createLog = kCreateLog,
    .summary = "a ticker crawling along a long panel stretched sideways and tilted",
    .journal = kJournal,
};

}  // namespace qbx8

#ifndef QBX_CATALOGUE
const PluginTable& qbxPlugin = qbx8::table;
namespace {

// Shared by layout, which builds the crawl list, by render through effect.crawl, and by release,
// which frees it.
CrawlState crawl;

// The large layer (choice entry 3) doubles the width the crawl runs over.
int32_t layout(const OperatorMessage& message) {
    // kPanelLayerChoices has two choices, so value 1 is the second (large) one and gives factor 2.
    // Value 0, or any other value, gives 1.
    const int32_t widthFactor = entryValue(3) == 1 ? 2 : 1;
    return buildCrawlList(crawl, message, widthFactor, failureSite(), qbx8::kLog.crawlLog);
}

effects::PanelEffect effect{.crawl = &crawl};
constexpr effects::PanelEffectSpec kSpec{.kind = effects::PanelKind::crawl, .log = qbx8::kLog};

int32_t render(const OperatorMessage& message) {
    // Passes no settings record and a transition length of 0, unlike driverContext, which passes
    // settingsRecord and entryValue(2).
    const effects::DriverContext context{workingState(), nullptr, failureSite(), 0, allocateBuffer};
    const effects::PanelChoices choices{entryValue(0), entryValue(1), entryValue(2), entryValue(3)};
    return effects::renderPanelField(effect, context, kSpec, choices, message);
}

void release() {
    qbx::engine::freeScene(effect.scene);
    freeCrawlList(crawl);
    listExit(&crawl.crawlList);
}

}  // namespace

constinit const PluginHooks qbxHooks{.layout = layout, .render = render, .release = release};
#endif
