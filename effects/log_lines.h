// The statement numbers the effects write to the journal, by step.  Each
// plug-in writes its numbers once (src/QBXn.cpp): its drivers log them, and
// the qbx program reads the same records to put each entry into words
// (src/journal_table.h).  A number of 0 or -1: the plug-in has no such step.
#pragma once
#include <cstdint>

// The title cache of the frame-size effects, one record per list.
struct LayerCacheLog {
    int32_t boxImage;
    int32_t lineImage;  // unused where the lines stay out of the boxes
    int32_t node;
};

// The roll, at create (the list) and per field (the line images).
struct RollLog {
    int32_t noTitle, noPage, node, lineImage;
};

// The crawl, at create (the list) and per field (the layer and the characters).
struct CrawlLog {
    int32_t layerImage, noTitle, noPage, boundingBox, node, penPosition, charImage;
};

// The list of characters or lines of the letter effects and their images.
struct LetterLog {
    int32_t noTitle, noPage, boundingBox, node, penPosition, pieceImage;
};

// Loading one scene of the scene effects and the box that replaces its first piece.
struct SceneLoadLog {
    int32_t load, thinBox, thickBox;
};

// What each group's driver logs beyond the shared numbers below.
struct BoxLog {
    int32_t setupFailure;  // the box scene or its object could not be loaded
    LayerCacheLog layerLog{};  // fade and spin
    RollLog rollLog{};         // roll
    CrawlLog crawlLog{};       // crawl
};

struct LetterEffectLog {
    int32_t setupFailure;
    LayerCacheLog layerLog;
    LetterLog letterLog;
};

struct SceneLog {
    int32_t noField;
    int32_t noLayer[2];   // first and second layer image
    int32_t noBuffer[3];  // field, first and second layer working buffers (qbx2, qbx10)
    SceneLoadLog inLoad;  // qbx10: its one scene
    SceneLoadLog outLoad;
    LayerCacheLog layerLog[2];
};

struct BallLog {
    int32_t noField, noLayer, noFieldBuffer;
    LayerCacheLog layerLog;
};

struct PanelLog {
    int32_t noField, noLayer, setupFailure;
    RollLog rollLog{};
    CrawlLog crawlLog{};
};

// The frame drivers of the box and letter effects: no field, no layer
// image, no backdrop image, no texture image.
constexpr int32_t kNoFieldLog = 238, kNoLayerLog = 244, kNoBackdropLog = 250, kNoTextureLog = 256;

// The panel preview's start: buffers 1 to 10 in table order, the missing
// sample title, the texture.
constexpr int32_t kPreviewBufferLogs[10] = {2186, 2192, 2199, 2206, 2213, 2219, 2225, 2231, 2237, 2243};
constexpr int32_t kPreviewNoSampleLog = 2251, kPreviewNoTextureLog = 2258;
