// The scrolling layouts: a roll of every line of the title moving up the
// layer like end credits, and a crawl of the characters of the first page
// moving left like a ticker.  Built by the create action, filled into the
// title layer at every render call.
#pragma once
#include <cstdint>

#include "failure.h"
#include "log_lines.h"
#include "operator.h"
#include "vlchain.h"
#include "vlimages.h"
#include "vltext.h"

struct RollLine {
    ChainNode node;
    HostImage* image;  // null until the line first reaches the bottom of the layer
    int32_t x;         // pixels from the layer's left edge
    int32_t y;         // pixels from the top of the whole roll
    VtLine* line;
    int32_t done;  // 1 once the line has left the top and its image was freed
};

struct RollState {
    ChainList rollList;  // sorted by y; equal y keep title order
    int32_t rollHeight;  // pixels
};


struct CrawlChar {
    ChainNode node;
    VtLine* line;
    int32_t index;      // character within the line
    HostImage* image;   // null while off the layer
    int32_t startX;     // 1/64 pixel
    int32_t endX;       // startX + 360 pixels
    int32_t boxX, boxY;  // 1/64 pixel
    int32_t distance;   // 1/64 pixel travelled over one period
};

struct CrawlState {
    ChainList crawlList;
    uint32_t crawlPeriod;        // fieldCount of the create message
    int32_t layerWidthAtCreate;  // pixels
};


// The page gap of the scrolling layouts: gapNumerator x (480 at 60 fields a
// second, else 512) / gapDenominator.  A zero denominator gives no gap.
int32_t pageGap(const OperatorMessage& message);

// The rows of a layer that the title reaches in one field.  Handed to the
// fills, it clears each row to transparent black just before the first
// composition that can touch it, and marks it in `reached` (one byte a row,
// 0 at the start of the field): the rest of the layer is neither filled nor
// composed on, and need not be read.
struct LayerRows {
    HostImage* layer;
    uint8_t* reached;

    // An image `height` rows high is composed with its top at row position
    // y, on a row or between two.
    void claim(double y, int32_t height);
};

// Create step of the roll: lays out every non-empty line of every page.
int32_t buildRollList(RollState& roll, const OperatorMessage& message, const FailureSite& site, const RollLog& log);
// Composes the lines on the layer for the message's field; creates line
// images as lines enter and frees them for good as they leave.  A line image
// failure empties the roll for the rest of the plug-in's life.  With `rows`,
// the layer holds nothing to count on, and the rows it claims are cleared.
int32_t fillRollLayer(RollState& roll, HostImage* layer, const OperatorMessage& message, const FailureSite& site,
                      const RollLog& log, LayerRows* rows = nullptr);
void freeRollList(RollState& roll);

// Create step of the crawl.  `widthFactor` multiplies the width of the host's
// (0, 0) image (2 for the large layer of the panel ticker).
int32_t buildCrawlList(CrawlState& crawl, const OperatorMessage& message, int32_t widthFactor, const FailureSite& site,
                       const CrawlLog& log);
// Composes the characters on the layer for the message's field; characters
// are created as they enter and freed as they leave.  `rows` as for the roll.
void fillCrawlLayer(CrawlState& crawl, HostImage* layer, const OperatorMessage& message, const FailureSite& site,
                    const CrawlLog& log, LayerRows* rows = nullptr);
void freeCrawlList(CrawlState& crawl);
