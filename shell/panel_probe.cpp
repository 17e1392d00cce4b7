// What the probe builds of plug-ins with panels add for the tests: the
// running preview time of the motion panel and the buffers held.
#include <cstdint>

#include "presets.h"
#include "preview.h"

#define QBX_PROBE extern "C" __attribute__((visibility("default")))

QBX_PROBE void qbxProbeSetPanelTime(int32_t t) { setPanelStartTime(t); }
QBX_PROBE int32_t qbxProbePanelTime() { return lastPanelTime(); }
QBX_PROBE int32_t qbxProbeBuffersHeld() { return buffersHeld(); }
