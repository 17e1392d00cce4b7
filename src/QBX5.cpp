// qbx5: The first title page crawling from right to left like a ticker across a still, tilted box.
#include "box_driver.h"
#include "effect_hooks.h"
#include "plugin_tables.h"
#include "scroll.h"
#include "shell.h"

namespace qbx5 {

constexpr auto kSettings = boxSettings(3);

// The create log starts at 1993, the same number as crawlLog.noTitle below.
constexpr CreateLog kCreateLog = createLogFrom(1993);
// crawlLog passes buildCrawlList its codes; the whole kLog is shared by kJournal and kSpec.
constexpr BoxLog kLog{.setupFailure = 906,
                      .crawlLog = {.layerImage = 1905, .noTitle = 1993, .noPage = 1921, .boundingBox = 1941,
                                   .node = 1984, .penPosition = 1972, .charImage = 287}};
constexpr auto kJournal = boxJournal(kCreateLog, kLog);

extern const PluginTable table;
// The presets entry sits third and the fourth slot is empty, so there is no number entry;
// anti-aliasing comes from setting 6.
constinit const PluginTable table{
    .name = "qbx5",
    .sourceName = "src\\QBX5",
    .moduleNumber = 3024,
    .version = "$Id: QBX5 2.0 2015/11/06 00:00:00 Vantorel$",
    .group = Group::box,
    .tag11 = 210,
    .settings = kSettings,
    .entries = {panelEntry(110), panelEntry(180), presetsEntry(), {}},
    .aaSource = AaSource::field,
    .aaField = 6,
    .seedSource = SeedSource::none,
    .seed = 0,
    .createLog = kCreateLog,
    .summary = "the first title page crawling from right to left like a ticker across a still, tilted box",
    .panels = {&panel_tables::kPositionPanel, &panel_tables::kBoxAppearancePanel},
    .journal = kJournal,
};

}  // namespace qbx5

#ifndef QBX_CATALOGUE
const PluginTable& qbxPlugin = qbx5::table;
namespace {

// The crawl list at file scope: layout builds it, render reads it through effect.crawl, and
// release frees it.
CrawlState crawl;

// Builds the crawl list from the message with the literal 1, logging through failureSite() with
// the crawl codes, and returns buildCrawlList's result.
int32_t layout(const OperatorMessage& message) { return buildCrawlList(crawl, message, 1, failureSite(), qbx5::kLog.crawlLog); }

// Links the effect to the file-scope crawl so that render reaches the list built by layout.
effects::BoxEffect effect{.crawl = &crawl};
constexpr effects::BoxEffectSpec kSpec{.motion = effects::BoxMotion::crawl, .log = qbx5::kLog};

int32_t render(const OperatorMessage& message) { return effects::renderBoxField(effect, driverContext(), kSpec, message); }

// Frees the scene, releases the kept state and frees the crawl nodes, then calls listExit on the
// list head last, after the nodes are gone.
void release() {
    qbx::engine::freeScene(effect.scene);
    effect.kept.release();
    freeCrawlList(crawl);
    listExit(&crawl.crawlList);
}

}  // namespace

// The same hook set as qbx4: layout, render, release and panel entries, plus a box preview built
// on this effect and kSpec.
constinit const PluginHooks qbxHooks{.layout = layout, .render = render, .release = release, .panel = runPanelEntry,
                                     .preview = &BoxPreview<effect, kSpec>::hooks};
#endif
