// The live preview of the settings panels: a small picture of the effect,
// rendered from the current settings with a sample title, in the working
// buffers that the create action otherwise owns.
#pragma once
#include <cstdint>

#include "vlpanels.h"

constexpr int32_t kPreviewWidth = 200;

// 200 x 160 on a monitor or video mode of code 1, else 200 x 143.
int32_t previewHeight();

// 0, or -1 after logging (everything it allocated is released again).
int32_t startPreview();
// Renders the picture for time t (tenths of a second) and draws it into
// `area` at (4, 4).  Nothing while no preview runs.
void drawPreview(VgWindow* window, VgPanel* area, int32_t t);
// Releases everything the start made; harmless when nothing runs.
void stopPreview();
bool previewRunning();

// The working buffers and preview pictures that are allocated now.
int32_t buffersHeld();
