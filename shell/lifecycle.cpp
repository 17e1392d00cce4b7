// The working state: create (action 1), destroy (action 2), install (action 7).
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "allocate.h"
#include "groups.h"
#include "paths.h"
#include "shell.h"

namespace {

WorkingState state;  // a fresh library uses 4 samples (see WorkingState)
bool created = false;  // between a create that succeeded and the destroy

int32_t buildState(const OperatorMessage& message);

// Buffers are freed in this order, which is not the order of allocation.
constexpr BufferIndex kReleaseOrder[kBufferCount] = {kDepthBuffer,  kColourBuffer,   kCoverageBuffer,
                                                     kSampleTable,  kScreenPoints,   kViewPoints,
                                                     kPolygonBuffer, kEffectWorkArea, kAuxWorkArea};

void seedRandom() {
    switch (qbxPlugin.seedSource) {
        case SeedSource::field: state.random.seed(static_cast<uint32_t>(settingsRecord[qbxPlugin.seed])); break;
        case SeedSource::constant: state.random.seed(static_cast<uint32_t>(qbxPlugin.seed)); break;
        case SeedSource::none: break;
    }
}

void initLayerLists() {
    for (int i = 0; i < layerListCount(qbxPlugin.group); ++i) listInit(&state.layers[i].layerList);
}

void exitLayerLists() {
    for (int i = 0; i < layerListCount(qbxPlugin.group); ++i) listExit(&state.layers[i].layerList);
}

// Allocates the nine buffers in table order; a zero-size request is not an
// allocation and cannot fail.
int32_t allocateBuffers() {
    BufferSizes sizes = bufferSizes(qbxPlugin.group);
    const size_t b = static_cast<size_t>(state.aaFactor);
    sizes.bytes[kSampleTable] = b * b * 24;
    for (uint32_t i = 0; i < kBufferCount; ++i) {
        state.bufferSizes[i] = sizes.bytes[i];
        if (sizes.bytes[i] == 0) continue;
        state.buffers[i] = allocateBuffer(sizes.bytes[i]);
        if (!state.buffers[i]) {
            logFailure(failureSite(), qbxPlugin.createLog.buffers[i]);
            return -1;
        }
    }
    return 0;
}

}  // namespace

WorkingState& workingState() { return state; }

int32_t aaChoice() {
    switch (qbxPlugin.aaSource) {
        case AaSource::field: return settingsRecord[qbxPlugin.aaField];
        case AaSource::entry2: return static_cast<int32_t>(entryValue(2));
        case AaSource::none: break;
    }
    return 0;
}

void applyAaChoice(int32_t choice) {
    switch (choice) {
        case 0: state.aaFactor = 0; break;
        case 1: state.aaFactor = 4; break;
        case 2: state.aaFactor = 8; break;
        default: break;  // keeps the factor of the previous creation
    }
}

void releaseBuffers() {
    for (BufferIndex i : kReleaseOrder) {
        std::free(state.buffers[i]);
        state.buffers[i] = nullptr;
        state.bufferSizes[i] = 0;
    }
}

bool stateCreated() { return created; }

int32_t createState(const OperatorMessage& message) {
    // A second create would lose the first one's buffers and lists: the
    // host must destroy first.
    if (created) return -1;
    if (buildState(message) != 0) {
        // What the failed create made is released at once; a destroy after
        // it finds nothing left to free.
        destroyState();
        return -1;
    }
    created = true;
    return 0;
}

namespace {

int32_t buildState(const OperatorMessage& message) {
    const PluginTable& p = qbxPlugin;
    if (qbxHooks.layout) {
        // The scrolling layouts check the title themselves.
        if (qbxHooks.layout(message) != 0) return -1;
    } else {
        initLayerLists();
        if (!message.title) {
            logFailure(failureSite(), p.createLog.title);
            exitLayerLists();
            return -1;
        }
        for (LayerCache& cache : state.layers) cache.cacheValid = 0;
    }
    seedRandom();
    state.effectReady = 0;
    std::memset(state.blankTexture, 0, sizeof state.blankTexture);
    if (p.aaSource == AaSource::none)
        state.aaFactor = 0;
    else
        applyAaChoice(aaChoice());
    if (allocateBuffers() != 0) return -1;
    if (qbxHooks.createSetup && qbxHooks.createSetup() != 0) {
        logFailure(failureSite(), p.createLog.setup);
        return -1;
    }
    return 0;
}

}  // namespace

int32_t destroyState() {
    created = false;
    for (int i = 0; i < layerListCount(qbxPlugin.group); ++i) {
        freeLayerCache(state.layers[i]);
        listExit(&state.layers[i].layerList);
    }
    if (qbxHooks.release) qbxHooks.release();
    releaseBuffers();
    return 0;
}

int32_t installDataDirectory() {
    char suffix[64] = "/programs/qbx/";
    std::strncat(suffix, qbxPlugin.name, sizeof suffix - std::strlen(suffix) - 1);
    char path[kDataPathSize];
    // Without VLHOME, or with one too long for the path, there is nowhere to
    // install: nothing is created.
    if (!buildDataPath(path, sizeof path, suffix)) return 0;
    mkdir(path, 0755);  // an existing directory is fine
    return 0;
}
