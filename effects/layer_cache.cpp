/*
 * Builds, checks and composes the per-page lists of box images behind the title layers. A render
 * call asks layersCurrent whether the lists still hold the field's page. If not, buildLayers fills
 * each list through buildLayerCache and addBoxes, which make one box image per box of the page,
 * optionally with its lines composed in, and hold it in a LayerNode. composeLayers then draws each
 * list into its layer image at the offset and mode of the variant's placement. freeLayerCache is
 * the only place nodes are released, with free, so nodes must come from memory that free accepts.
 */
#include "layer_cache.h"

#include <cstdlib>

#include "vlblend.h"
#include "vlfields.h"
#include "vltext.h"

namespace {

// fxComposeSP modes as the placements use them: 17 for frame and ball layers, 21 and 29 for the
// upper and lower field of a field-size layer.
constexpr int32_t kComposeSubPixel = 17;
constexpr int32_t kComposeUpperField = 21;
constexpr int32_t kComposeLowerField = 29;

// The page's box images, lines composed in when `linesInBoxes`; -1 after
// logging when an image or node cannot be made.
int32_t addBoxes(LayerCache& cache, VtPage* page, bool linesInBoxes, const FailureSite& site, const LayerCacheLog& log,
                 NodeAllocator allocateNode) {
    for (VtBox* box = vtNextBox(page, nullptr); box; box = vtNextBox(page, box)) {
        HostImage* boxImage = vtCreateBoxImage(box, 0);
        if (boxImage == nullptr) {
            logFailure(site, log.boxImage);
            // Boxes added before this one stay in the list, and the cache stays invalid, so the
            // next build frees them first.
            return -1;
        }
        if (linesInBoxes) {
            for (VtLine* line = vtNextLine(box, nullptr); line; line = vtNextLine(box, line)) {
                if (line->charCount == 0) continue;  // an empty line has no image
                HostImage* lineImage = vtCreateLineImage(line, 0, line->charCount, 0);
                if (lineImage == nullptr) {
                    logFailure(site, log.lineImage);
                    // The box image is not in the list yet, so it is freed here or it would be
                    // lost.
                    vtFreeBoxImage(boxImage);
                    return -1;
                }
                // Each line is composed at its own position at full opacity, and its image is
                // freed at once, so only the box image is kept.
                fxComposeSP(lineImage, boxImage, lineImage->posX, lineImage->posY, 1.0, kComposeSubPixel);
                vtFreeLineImage(lineImage);
                opChkAbort();
            }
        }
        // Nodes come from the caller's allocator, but freeLayerCache releases them with free.
        auto* node = static_cast<LayerNode*>(allocateNode(sizeof(LayerNode)));
        if (node == nullptr) {
            logFailure(site, log.node);
            vtFreeBoxImage(boxImage);
            return -1;
        }
        node->boxImage = boxImage;
        listAddTail(&cache.layerList, &node->node);
    }
    return 0;
}

}  // namespace

LayerSize layerSize(const LayerVariant& variant, int32_t fieldWidth, int32_t fieldHeight) {
    switch (variant.placement) {
        case LayerPlacement::ball: {
            // The largest multiple of 4 not above 1.5 field widths.
            const auto wide = static_cast<int32_t>(1.5 * fieldWidth);
            // E.g. a 720 x 288 field gives 1080 x 864: a 720 x 576 frame plus the (180, 144)
            // offset composeLayers adds on each side. A width of 721 gives 1081, cut to 1080.
            return {wide - wide % 4, 3 * fieldHeight};
        }
        case LayerPlacement::field: return {fieldWidth, fieldHeight};
        case LayerPlacement::frame: break;
    }
    // Frame placement, and any value outside the enum, gets a full frame: the field height
    // doubled.
    return {fieldWidth, 2 * fieldHeight};
}

uint32_t pageDuration(const OperatorMessage& message) {
    const uint32_t pages = message.title ? message.title->pageCount : 0;
    // E.g. 250 fields over 3 pages give 83 fields a page; 2 fields over 3 pages give 0, which
    // layerPage turns into page 0.
    return pages == 0 ? 0 : message.fieldCount / pages;
}

uint32_t layerPage(uint32_t fieldNumber, uint32_t period) {
    // Without a period nothing is shown: no page, no division by zero.
    return period == 0 ? 0 : fieldNumber / period + 1;
}

bool layerCacheCurrent(LayerCache& cache, uint32_t fieldPage) {
    // An invalid cache is not freed here; it may hold the nodes of a failed build, which
    // buildLayerCache frees first.
    if (cache.cacheValid != 1) return false;
    if (cache.cachedPage == fieldPage) return true;
    freeLayerCache(cache);
    return false;
}

bool layersCurrent(LayerCache* caches, const LayerVariant& variant, uint32_t fieldPage) {
    // The lists change together: the first one decides.
    if (layerCacheCurrent(caches[0], fieldPage)) return true;
    // caches[0] has already been freed when it was valid for another page; the other lists are
    // emptied here so that the rebuild starts clean.
    for (int32_t i = 1; i < variant.lists; ++i) freeLayerCache(caches[i]);
    return false;
}

int32_t buildLayerCache(LayerCache& cache, VtTitle* title, uint32_t fieldPage, uint32_t pagesBack, bool linesInBoxes,
                        const FailureSite& site, const LayerCacheLog& log, NodeAllocator allocateNode) {
    freeLayerCache(cache);  // whatever a failed build left behind
    // E.g. pagesBack 1 on field page 1 gives page 0: the list stays empty but is marked valid for
    // page 1, so the earlier-page layer stays transparent.
    const uint32_t page = fieldPage > pagesBack ? fieldPage - pagesBack : 0;
    // Walk to the page; past the last one the walk ends on null and the
    // list stays empty.
    VtPage* found = nullptr;
    if (title && page >= 1 && page <= title->pageCount) {
        for (uint32_t k = 0; k < page; ++k) {
            found = vtNextPage(title, found);
            if (found == nullptr) break;
        }
    }
    if (found && addBoxes(cache, found, linesInBoxes, site, log, allocateNode ? allocateNode : std::malloc) != 0)
        return -1;
    // Only a completed build marks the cache valid; an empty list counts as valid too, so it is
    // not rebuilt on every field.
    cache.cacheValid = 1;
    cache.cachedPage = fieldPage;
    // One counter shared by every cache and call, so an id only repeats after the counter wraps.
    static uint32_t builds = 0;
    if (++builds == 0) ++builds;  // 0 stays "none"
    cache.buildId = builds;
    return 0;
}

int32_t buildLayers(LayerCache* caches, const LayerVariant& variant, VtTitle* title, uint32_t fieldPage,
                    const FailureSite& site, const LayerCacheLog* logs, NodeAllocator allocateNode) {
    for (int32_t i = 0; i < variant.lists; ++i) {
        // List i is built for the page i pages before the field's page, e.g. the previous page for
        // list 1 of kTransitionLayer.
        if (buildLayerCache(caches[i], title, fieldPage, static_cast<uint32_t>(i), variant.linesInBoxes, site, logs[i],
                            allocateNode) != 0) {
            // The lists are only good together; the next call builds both again.
            caches[0].cacheValid = 0;
            return -1;
        }
    }
    return 0;
}

void composeLayer(const LayerCache& cache, HostImage* layer, double offsetX, double offsetY, int32_t mode, bool halveY) {
    // The list functions take a non-const list; the walk only reads it.
    auto* list = const_cast<ChainList*>(&cache.layerList);
    for (ChainNode* node = listFirst(list); node; node = listNext(node)) {
        HostImage* box = reinterpret_cast<LayerNode*>(node)->boxImage;
        // For field placement, box positions are frame lines halved to field lines, e.g. posY 101
        // becomes 50.
        const int32_t y = halveY ? box->posY >> 1 : box->posY;
        fxComposeSP(box, layer, box->posX + offsetX, y + offsetY, 1.0, mode);
        opChkAbort();
    }
}

void composeLayers(const LayerCache* caches, const LayerVariant& variant, HostImage* const* layers, int32_t fieldWidth,
                   int32_t fieldHeight, bool lowerField) {
    for (int32_t i = 0; i < variant.lists; ++i) {
        switch (variant.placement) {
            case LayerPlacement::frame: composeLayer(caches[i], layers[i], 0, 0, kComposeSubPixel, false); break;
            case LayerPlacement::ball:
                composeLayer(caches[i], layers[i], 0.25 * fieldWidth, 0.5 * fieldHeight, kComposeSubPixel, false);
                break;
            case LayerPlacement::field:
                composeLayer(caches[i], layers[i], 0, 0, lowerField ? kComposeLowerField : kComposeUpperField, true);
                break;
        }
    }
}

void freeLayerCache(LayerCache& cache) {
    ChainNode* node = listFirst(&cache.layerList);
    while (node) {
        // The next node is read before the current one is removed and freed, so the walk can go
        // on.
        ChainNode* next = listNext(node);
        listRemove(&cache.layerList, node);
        auto* layer = reinterpret_cast<LayerNode*>(node);
        vtFreeBoxImage(layer->boxImage);
        std::free(layer);
        node = next;
    }
    // cachedPage is left as it is; with cacheValid 0 layerCacheCurrent does not read it.
    cache.cacheValid = 0;
    cache.buildId = 0;
}
