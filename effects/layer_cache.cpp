#include "layer_cache.h"

#include <cstdlib>

#include "vltext.h"

void freeLayerCache(LayerCache& cache) {
    ChainNode* node = listFirst(&cache.layerList);
    while (node) {
        ChainNode* next = listNext(node);
        listRemove(&cache.layerList, node);
        auto* layer = reinterpret_cast<LayerNode*>(node);
        vtFreeBoxImage(layer->boxImage);
        std::free(layer);
        node = next;
    }
    cache.cacheValid = 0;
}
