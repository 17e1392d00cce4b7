// The title layer cache: the box images of the page on screen, rebuilt only
// when the field being rendered falls on another page.
#pragma once
#include <cstdint>

#include "failure.h"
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
    uint32_t cachedPage;  // 1-based
};

// Empties the cache: every node and box image is freed; cacheValid becomes 0.
void freeLayerCache(LayerCache& cache);
