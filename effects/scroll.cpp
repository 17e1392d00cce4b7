/*
 * Lays out and draws the two scrolling layouts. The build functions run once at create. The roll
 * lists every non-empty line of every page, sorted by y, with each page stacked below the one
 * before it plus the page gap. The crawl lists every character of the first page, each placed one
 * layer width to the right of where it lies. At each field the fill functions derive an offset
 * from the field number, create images only for entries on or at the edge of the layer, compose
 * them, and free those that have left. The lists keep those images between fields, so the free
 * functions release them at the end. LayerRows, when given, clears only the rows the compositions
 * reach.
 */
#include "scroll.h"

#include <cmath>
#include <cstdlib>

#include "colour.h"
#include "vlblend.h"
#include "vlfields.h"

namespace {

constexpr double kScrollOpacity = 0.99;
constexpr int32_t kComposeSubPixel = 17;
constexpr int32_t kCrawlTail = 23040;  // 360 pixels in 1/64 pixel

// Inserts before the first line whose y is larger, so equal y keep their order.
void insertSorted(ChainList& list, RollLine* line) {
    ChainNode* node = listFirst(&list);
    while (node && reinterpret_cast<RollLine*>(node)->y <= line->y) node = listNext(node);
    if (!node) {
        listAddTail(&list, &line->node);
        return;
    }
    // Linking after the predecessor of the first larger line puts the new line just before it.
    listInsert(&list, listPrev(node), &line->node);
}

}  // namespace

void LayerRows::claim(double y, int32_t height) {
    // Composition writes rows floor(y) to floor(y) + height - 1, and one more
    // below when y lies between rows; one row more on either side leaves
    // room for a host that rounds the position another way.  A position far
    // outside every layer is composed nowhere.
    if (!(y > -1.0e6 && y < 1.0e6) || height < 0) return;
    // Example: y 10.5 and height 20 are written on rows 10 to 30; the margins widen that to rows 9
    // to 31 (end 32), then both ends are clamped to the layer.
    const int64_t top = int64_t(std::floor(y)) - 1, end = int64_t(std::floor(y)) + height + 2;
    const int64_t first = top > 0 ? top : 0, last = end < layer->height ? end : layer->height;
    const size_t rowPixels = size_t(layer->width > 0 ? layer->width : 0);
    for (int64_t r = first; r < last; ++r) {
        // Each row is cleared once a field, so a later claim never wipes what an earlier line of
        // the same field composed there.
        if (reached[r]) continue;
        reached[r] = 1;
        fillPixels(layer->pixels + size_t(r) * rowPixels * 4, rowPixels, kTransparentBlack);
    }
}

int32_t pageGap(const OperatorMessage& message) {
    const int32_t base = (message.flags & kRate60) ? 480 : 512;
    // Tested before the division; e.g. 1/4 gives 120 pixels at 60 fields a second, otherwise 128.
    if (message.gapDenominator == 0) return 0;
    return message.gapNumerator * base / message.gapDenominator;
}

void freeRollList(RollState& roll) {
    while (ChainNode* node = listRemHead(&roll.rollList)) {
        auto* line = reinterpret_cast<RollLine*>(node);
        if (line->image) vtFreeLineImage(line->image);
        std::free(line);
    }
}

int32_t buildRollList(RollState& roll, const OperatorMessage& message, const FailureSite& site, const RollLog& log) {
    const int32_t gap = pageGap(message);
    // Initialised before any check, so each failure path below can exit or free it.
    listInit(&roll.rollList);
    if (!message.title) {
        listExit(&roll.rollList);
        logFailure(site, log.noTitle);
        return -1;
    }
    VtPage* page = vtNextPage(message.title, nullptr);
    if (!page) {
        logFailure(site, log.noPage);
        listExit(&roll.rollList);
        return -1;
    }
    roll.rollHeight = 0;
    int32_t base = 0;
    for (; page; ) {
        int32_t pageBottom = 0;
        for (VtBox* box = vtNextBox(page, nullptr); box; box = vtNextBox(page, box)) {
            for (VtLine* text = vtNextLine(box, nullptr); text; text = vtNextLine(box, text)) {
                if (text->charCount == 0) continue;
                // Box and line positions are in 1/64 pixel; each is shifted to pixels before the
                // sum, so their fractions drop separately.
                const int32_t lineTop = (box->y >> 6) + ((text->top + text->yOrigin) >> 6);
                const int32_t lineBottom = (box->y >> 6) + ((text->bottom + text->yOrigin) >> 6);
                if (lineBottom > pageBottom) pageBottom = lineBottom;
                auto* line = static_cast<RollLine*>(std::calloc(1, sizeof(RollLine)));
                if (!line) {
                    freeRollList(roll);
                    listExit(&roll.rollList);
                    logFailure(site, log.node);
                    return -1;
                }
                line->x = (box->x >> 6) + ((text->left + text->xOrigin) >> 6);
                line->y = base + lineTop;
                line->line = text;
                insertSorted(roll.rollList, line);
            }
        }
        // A page's height is its lowest line bottom; e.g. a page ending at 400 with a gap of 128
        // puts the next page's lines at 528 and below, and adds 528 to rollHeight.
        roll.rollHeight += pageBottom;
        page = vtNextPage(message.title, page);
        if (page) {
            roll.rollHeight += gap;
            base += gap + pageBottom;
        }
    }
    return 0;
}

int32_t fillRollLayer(RollState& roll, HostImage* layer, const OperatorMessage& message, const FailureSite& site,
                      const RollLog& log, LayerRows* rows) {
    const int32_t H = layer->height;
    // The roll travels its own height plus 1.1 layer heights over the effect.
    // An effect of no fields has nowhere to go: it stays at its start.
    const double f = message.fieldCount == 0
                         ? 0.0
                         : double(roll.rollHeight + H + H / 10) / double(message.fieldCount) * double(message.fieldNumber);
    // Example: rollHeight 1000, H 576, fieldCount 500 give 1633 pixels of travel, 3.266 a field;
    // at field 100 f is 326.6 and a line with y 300 sits at row 549.4. Images are created against
    // the truncated offset, once a line's top is within a row of the layer's bottom.
    const double whole = std::trunc(f);
    for (ChainNode* node = listFirst(&roll.rollList); node; node = listNext(node)) {
        auto* line = reinterpret_cast<RollLine*>(node);
        // done keeps a line that has left from ever getting an image again.
        if (line->image || line->done || line->y - whole >= 1) continue;
        line->image = vtCreateLineImage(line->line, 0, line->line->charCount, 0);
        if (!line->image) {
            logFailure(site, log.lineImage);
            // The emptied list composes nothing at every later field.
            freeRollList(roll);
            return -1;
        }
    }
    for (ChainNode* node = listFirst(&roll.rollList); node; node = listNext(node)) {
        auto* line = reinterpret_cast<RollLine*>(node);
        if (!line->image || line->done) continue;
        const int32_t ly = H + line->y;
        const int32_t lineHeight = (line->line->bottom - line->line->top) >> 6;
        // The line's bottom has passed above row 0, so its image goes for good.
        if (ly - whole < -lineHeight) {
            vtFreeLineImage(line->image);
            line->image = nullptr;
            line->done = 1;
            continue;
        }
        // Claimed first, so its rows are cleared before this composition touches them.
        if (rows) rows->claim(ly - f, line->image->height);
        fxComposeSP(line->image, layer, double(line->x), ly - f, kScrollOpacity, kComposeSubPixel);
    }
    return 0;
}

void freeCrawlList(CrawlState& crawl) {
    while (ChainNode* node = listRemHead(&crawl.crawlList)) {
        auto* c = reinterpret_cast<CrawlChar*>(node);
        if (c->image) vtFreeLineImage(c->image);
        std::free(c);
    }
}

int32_t buildCrawlList(CrawlState& crawl, const OperatorMessage& message, int32_t widthFactor, const FailureSite& site,
                       const CrawlLog& log) {
    // A (0, 0) image is allocated only to read the host's layer width and is freed at once.
    HostImage* probe = opAllocImage(0, 0, 1, 0);
    if (!probe) {
        logFailure(site, log.layerImage);
        return -1;
    }
    crawl.layerWidthAtCreate = probe->width * widthFactor;
    opFreeImage(probe);
    listInit(&crawl.crawlList);
    if (!message.title) {
        logFailure(site, log.noTitle);
        return -1;
    }
    // The period is fixed here from the create message; the fill divides by it at every field.
    crawl.crawlPeriod = message.fieldCount;
    VtPage* page = vtNextPage(message.title, nullptr);
    if (!page) {
        logFailure(site, log.noPage);
        return -1;
    }
    const int32_t layerWidth64 = crawl.layerWidthAtCreate * 64;
    for (VtBox* box = vtNextBox(page, nullptr); box; box = vtNextBox(page, box)) {
        // The box's width plus the layer width, in 1/64 pixel: how far every character of the box
        // moves over one period.
        const int32_t distance = box->right + layerWidth64 - box->x;
        for (VtLine* line = vtNextLine(box, nullptr); line; line = vtNextLine(box, line)) {
            if (line->charCount == 0) continue;
            VtRect rect;
            if (vtBoundingBox(line, &rect, 0, line->charCount) != 0) {
                freeCrawlList(crawl);
                logFailure(site, log.boundingBox);
                return -1;
            }
            for (int32_t i = 0; i < line->charCount; ++i) {
                auto* c = static_cast<CrawlChar*>(std::calloc(1, sizeof(CrawlChar)));
                if (!c) {
                    freeCrawlList(crawl);
                    logFailure(site, log.node);
                    return -1;
                }
                VtPoint pen;
                if (vtPenPosition(line, &pen, i) != 0) {
                    std::free(c);  // not in the list yet
                    freeCrawlList(crawl);
                    logFailure(site, log.penPosition);
                    return -1;
                }
                c->line = line;
                c->index = i;
                // Each character starts one create-time layer width right of its pen position,
                // beyond the right edge.
                c->startX = pen.x + layerWidth64;
                c->endX = c->startX + kCrawlTail;
                c->boxX = box->x;
                c->boxY = box->y;
                c->distance = distance;
                listAddTail(&crawl.crawlList, &c->node);
            }
        }
    }
    return 0;
}

void fillCrawlLayer(CrawlState& crawl, HostImage* layer, const OperatorMessage& message, const FailureSite& site,
                    const CrawlLog& log, LayerRows* rows) {
    // An effect of no fields stays at the start of its period.
    const uint32_t phase = crawl.crawlPeriod == 0 ? 0 : message.fieldNumber % crawl.crawlPeriod;
    // Visibility uses the current layer's width, while startX used the create-time one.
    const int64_t layerWidth64 = int64_t(layer->width) * 64;
    for (ChainNode* node = listFirst(&crawl.crawlList); node; node = listNext(node)) {
        auto* c = reinterpret_cast<CrawlChar*>(node);
        // Wide enough that a long effect cannot overflow the product.
        const int64_t g = crawl.crawlPeriod == 0 ? 0 : int64_t(c->distance) * phase / int64_t(crawl.crawlPeriod);
        // Example: with layerWidth64 46080, a character whose startX is 46080 is drawn at x (46080
        // - g) / 64, e.g. 360 pixels at g 23040, and loses its image once g passes its endX 69120.
        if (c->endX < g || c->startX >= g + layerWidth64) {
            if (c->image) {
                vtFreeLineImage(c->image);
                c->image = nullptr;
            }
        } else {
            if (!c->image) c->image = vtCreateLineImage(c->line, c->index, 1, 0);
            if (!c->image) {
                // Only logged; the image stays null and is tried again at the next field that
                // finds the character visible.
                logFailure(site, log.charImage);
            } else {
                const double y = double(c->boxY) / 64.0 + c->image->posY;
                if (rows) rows->claim(y, c->image->height);
                fxComposeSP(c->image, layer, double(c->startX - g) / 64.0, y, kScrollOpacity, kComposeSubPixel);
            }
        }
        // Called after every character, drawn or not.
        opChkAbort();
    }
}
