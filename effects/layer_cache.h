// The title layer cache: the box images of the page on screen, rebuilt only
// when the field being rendered falls on another page.
//
// One render call runs:
//   fieldPage = layerPage(fieldNumber, period)      period: pageDuration, or
//                                                   the transitions' own
//   if (!layersCurrent(caches, variant, fieldPage)) {
//       (the effect's setup when it is due)
//       buildLayers(caches, variant, title, fieldPage, site, logs) -> 0 / -1
//   }
//   composeLayers(caches, variant, layers, field size, lowerField)
//
// A period of 0 (a title without pages, or fewer fields than pages) and
// fields past the last page leave the lists empty: the layer stays
// transparent and nothing is logged.
#pragma once
#include <cstddef>
#include <cstdint>

#include "failure.h"
#include "log_lines.h"
#include "operator.h"
#include "vlchain.h"
#include "vlimages.h"

struct LayerNode {
    ChainNode node;
    HostImage* boxImage;  // owned by the cache
};

struct LayerCache {
    ChainList layerList;
    int32_t cacheValid;   // 1 while layerList holds the boxes of cachedPage
    uint32_t cachedPage;  // 1-based: the page of the field the list was built for
    // Which build the list holds: a number no other build of this plug-in
    // had (0: none), so that what is made from the list can be kept while
    // the list stays.
    uint32_t buildId;
};



// Where the cached boxes go.
enum class LayerPlacement : uint8_t {
    frame,  // frame-size layer, box position, mode 17
    ball,   // wide layer with a margin: box position + (field width / 4, field height / 2), mode 17
    field,  // field-size layer: x, y >> 1, mode 21 (upper field) or 29 (lower field)
};

struct LayerVariant {
    LayerPlacement placement;
    bool linesInBoxes;  // false: the letter group caches its letters itself
    int32_t lists;      // 2: the second list holds the page before the field's page
};

inline constexpr LayerVariant kBoxLayer{LayerPlacement::frame, true, 1};         // qbx9, qbx3
inline constexpr LayerVariant kBallLayer{LayerPlacement::ball, true, 1};         // qbx6
inline constexpr LayerVariant kLetterLayer{LayerPlacement::frame, false, 1};     // qbx11 .. qbx17
inline constexpr LayerVariant kSceneLayer{LayerPlacement::field, true, 1};       // qbx1
inline constexpr LayerVariant kTransitionLayer{LayerPlacement::field, true, 2};  // qbx2, qbx10

struct LayerSize {
    int32_t width, height;
};
// The size of each layer image of a variant.
LayerSize layerSize(const LayerVariant& variant, int32_t fieldWidth, int32_t fieldHeight);

// fieldCount / page count, unsigned; 0 for a title without pages.
uint32_t pageDuration(const OperatorMessage& message);
// The 1-based page of a field for a page period; 0 when the period is 0.
uint32_t layerPage(uint32_t fieldNumber, uint32_t period);

// The validity check: true when the cache holds the boxes for `fieldPage`;
// a cache of another page is freed.
bool layerCacheCurrent(LayerCache& cache, uint32_t fieldPage);
bool layersCurrent(LayerCache* caches, const LayerVariant& variant, uint32_t fieldPage);

// Page-holding nodes are allocated with `allocateNode` (malloc when null)
// and freed with free.
using NodeAllocator = void* (*)(size_t bytes);

// Builds the list of `cache` for the field page `fieldPage` holding the
// boxes of page fieldPage - pagesBack; a page 0 or past the last gives an
// empty list.  0, or -1 after logging the failure; the nodes already made
// stay in the list (cacheValid 0) until the next build or freeLayerCache.
int32_t buildLayerCache(LayerCache& cache, VtTitle* title, uint32_t fieldPage, uint32_t pagesBack, bool linesInBoxes,
                        const FailureSite& site, const LayerCacheLog& log, NodeAllocator allocateNode = nullptr);
// Builds every list of the variant; logs[i] for list i.
int32_t buildLayers(LayerCache* caches, const LayerVariant& variant, VtTitle* title, uint32_t fieldPage,
                    const FailureSite& site, const LayerCacheLog* logs, NodeAllocator allocateNode = nullptr);

// Composes every cached box image into `layer` at its position plus
// (offsetX, offsetY), with fxComposeSP mode `mode`; halveY takes y >> 1.
void composeLayer(const LayerCache& cache, HostImage* layer, double offsetX, double offsetY, int32_t mode, bool halveY);
// Composes list i into layers[i] as the variant places it.
void composeLayers(const LayerCache* caches, const LayerVariant& variant, HostImage* const* layers, int32_t fieldWidth,
                   int32_t fieldHeight, bool lowerField);

// Empties the cache: every node and box image is freed; cacheValid becomes 0.
void freeLayerCache(LayerCache& cache);
