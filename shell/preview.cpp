// The panel preview: buffers, the sample title, the picture's conversion and
// its drawing.  The effect renders through its PreviewHooks.
#include "preview.h"

#include <cstdlib>
#include <cstring>

#include "allocate.h"
#include "groups.h"
#include "log_lines.h"
#include "shell.h"
#include "vlassets.h"

namespace {

constexpr uint32_t kSampleImage = 610;

// Buffer table of the start, in allocation order; the backdrop has no slot
// of the working state.
constexpr int kPreviewBackdrop = -1;
constexpr int kTableSlots[10] = {kColourBuffer,  kPreviewBackdrop, kCoverageBuffer, kSampleTable,    kDepthBuffer,
                                 kScreenPoints,  kViewPoints,      kPolygonBuffer,  kEffectWorkArea, kAuxWorkArea};

struct Preview {
    bool running = false;
    int32_t width = kPreviewWidth, height = 143;
    uint8_t* backdrop = nullptr;
    uint8_t* texture = nullptr;
    int32_t textureWidth = 0, textureHeight = 0;
    ResGroup* images = nullptr;

    // A working state that exists when a panel opens (a host that breaks
    // the order of its calls) is set aside and given back at the stop, so
    // that the preview neither leaks nor frees the create's buffers.
    bool setAside = false;
    void* keptBuffers[kBufferCount]{};
    size_t keptSizes[kBufferCount]{};
    int32_t keptAaFactor = 0;
};
Preview preview;

PreviewFrame frame() {
    return {preview.width, preview.height, preview.backdrop, preview.texture, preview.textureWidth,
            preview.textureHeight};
}

void setAsideWorkingState() {
    WorkingState& work = workingState();
    preview.setAside = false;
    for (void* buffer : work.buffers) preview.setAside |= buffer != nullptr;
    if (!preview.setAside) return;
    std::memcpy(preview.keptBuffers, work.buffers, sizeof work.buffers);
    std::memcpy(preview.keptSizes, work.bufferSizes, sizeof work.bufferSizes);
    preview.keptAaFactor = work.aaFactor;
    std::memset(work.buffers, 0, sizeof work.buffers);
    std::memset(work.bufferSizes, 0, sizeof work.bufferSizes);
}

void restoreWorkingState() {
    if (!preview.setAside) return;
    WorkingState& work = workingState();
    std::memcpy(work.buffers, preview.keptBuffers, sizeof work.buffers);
    std::memcpy(work.bufferSizes, preview.keptSizes, sizeof work.bufferSizes);
    work.aaFactor = preview.keptAaFactor;
    work.effectReady = 0;  // the preview replaced the effect's scene: set it up again
    // The box effects set up when they build their title list, so that is
    // built again too, also on a page that has not changed.
    for (LayerCache& cache : work.layers) cache.cacheValid = 0;
    preview.setAside = false;
}

// Frees what the start allocated, in the release order of the working
// buffers with the backdrop after the colour buffer and the texture last.
void releasePreviewBuffers() {
    WorkingState& work = workingState();
    std::free(work.buffers[kDepthBuffer]);
    work.buffers[kDepthBuffer] = nullptr;
    std::free(work.buffers[kColourBuffer]);
    work.buffers[kColourBuffer] = nullptr;
    std::free(preview.backdrop);
    preview.backdrop = nullptr;
    releaseBuffers();
    std::free(preview.texture);
    preview.texture = nullptr;
    preview.textureWidth = preview.textureHeight = 0;
}

int32_t failStart(int32_t line) {
    logFailure(failureSite(), line);
    if (preview.images) resFreeImages(preview.images);
    preview.images = nullptr;
    releasePreviewBuffers();
    restoreWorkingState();
    return -1;
}

int32_t aaFactorForPreview() {
    if (qbxPlugin.group != Group::box) return 0;
    WorkingState& work = workingState();
    if (qbxPlugin.aaSource != AaSource::none) applyAaChoice(aaChoice());  // as the create action does
    return work.aaFactor;
}

// The sample title as a texture: B, G, R from bytes 1, 2, 3 of each sample
// pixel, the opacity from byte 3.
bool fillTexture(const ResImage& sample) {
    if (sample.width <= 0 || sample.height <= 0 || sample.width > 4096 || sample.height > 4096 || !sample.pixels)
        return false;
    const size_t pixels = size_t(sample.width) * size_t(sample.height);
    preview.texture = static_cast<uint8_t*>(allocateBuffer(pixels * 4));
    if (!preview.texture) return false;
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* in = sample.pixels + i * 4;
        uint8_t* out = preview.texture + i * 4;
        out[0] = in[1], out[1] = in[2], out[2] = in[3], out[3] = in[3];
    }
    preview.textureWidth = sample.width;
    preview.textureHeight = sample.height;
    return true;
}

}  // namespace

int32_t previewHeight() {
    return vgGetDefaultMonitor() == 1 || (vgGetVideoMode() & 0xFFu) == 1 ? 160 : 143;
}

bool previewRunning() { return preview.running; }

int32_t startPreview() {
    if (preview.running) stopPreview();
    preview.width = kPreviewWidth;
    preview.height = previewHeight();
    setAsideWorkingState();
    WorkingState& work = workingState();
    std::memset(work.blankTexture, 0, sizeof work.blankTexture);

    const size_t W = size_t(preview.width), H = size_t(preview.height);
    const size_t b = size_t(aaFactorForPreview());
    const size_t effectArea = qbxPlugin.group == Group::box ? 30760 : 30920;
    const size_t sizes[10] = {W * H * 4, W * H * 4, W * H, b * b * 24, W * H * 4, 24000, 48000, 4800, effectArea, 4880};
    for (int i = 0; i < 10; ++i) {
        void* buffer = nullptr;
        if (sizes[i] != 0) {
            buffer = allocateBuffer(sizes[i]);
            if (!buffer) return failStart(kPreviewBufferLogs[i]);
        }
        if (kTableSlots[i] == kPreviewBackdrop) {
            preview.backdrop = static_cast<uint8_t*>(buffer);
        } else {
            work.buffers[kTableSlots[i]] = buffer;
            work.bufferSizes[kTableSlots[i]] = sizes[i];
        }
    }

    preview.images = resLoadImages("qbx_ops");
    const ResImage* sample = preview.images ? resGetImage(preview.images, kSampleImage) : nullptr;
    if (!sample) return failStart(kPreviewNoSampleLog);
    if (!fillTexture(*sample)) return failStart(kPreviewNoTextureLog);

    preview.running = true;
    const PreviewHooks* hooks = qbxHooks.preview;
    if (hooks && hooks->start) hooks->start(frame());
    return 0;
}

void drawPreview(VgWindow* window, VgPanel* area, int32_t t) {
    if (!preview.running) return;
    WorkingState& work = workingState();
    uint8_t* target = static_cast<uint8_t*>(work.buffers[kColourBuffer]);
    const int32_t w = preview.width - 8, h = preview.height - 8;
    const size_t pixels = size_t(w) * size_t(h);
    const PreviewHooks* hooks = qbxHooks.preview;
    if (hooks && hooks->draw && hooks->draw(frame(), t)) {
        // B, G, R to the host's key, Cr, Cb, Y with the full-range
        // coefficients of the picture (the key byte is left as it is).
        for (size_t i = 0; i < pixels; ++i) {
            uint8_t* p = target + i * 4;
            const float B = p[0], G = p[1], R = p[2];
            const float y = 0.299f * R + 0.587f * G + 0.114f * B;
            const float cr = 0.5f * R - 0.418688f * G - 0.081312f * B + 128.0f;
            const float cb = -0.168736f * R - 0.331264f * G + 0.5f * B + 128.0f;
            p[1] = static_cast<uint8_t>(cr);
            p[2] = static_cast<uint8_t>(cb);
            p[3] = static_cast<uint8_t>(y);
        }
    } else {
        // Nothing to draw: black, already in the host's order.
        for (size_t i = 0; i < pixels; ++i) {
            uint8_t* p = target + i * 4;
            p[1] = 128, p[2] = 128, p[3] = 16;
        }
    }
    const VgImageDesc image{0, int16_t(w), int16_t(h), 0, target, 2};
    vgWriteImage(window, area, &image, 4, 4);
}

void stopPreview() {
    const bool wasRunning = preview.running;
    preview.running = false;
    if (wasRunning) {
        const PreviewHooks* hooks = qbxHooks.preview;
        if (hooks && hooks->stop) hooks->stop();
    }
    if (preview.images) resFreeImages(preview.images);
    preview.images = nullptr;
    releasePreviewBuffers();
    restoreWorkingState();
}

int32_t buffersHeld() {
    int32_t held = preview.backdrop != nullptr;
    held += preview.texture != nullptr;
    for (void* buffer : workingState().buffers) held += buffer != nullptr;
    return held;
}
