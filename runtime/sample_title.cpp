// Draws the stand-in title of the panel preview with the title library and
// writes it as a PAM picture (RGB_ALPHA) next to the resource strings, where
// the runtime's image group reads it as image 610.
//   qbx_sample_title OUTPUT.pam
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "titles.h"
#include "vltext.h"

namespace {

constexpr int kWidth = 180, kHeight = 144;

float clamp255(float v) { return std::clamp(v, 0.0f, 255.0f); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qbx_sample_title OUTPUT.pam\n");
        return 2;
    }
    qbxhost::TitleModel model;
    std::string error;
    if (!qbxhost::parseTitleText("Title\nsample", "sample title", model, error)) {
        std::fprintf(stderr, "qbx_sample_title: %s\n", error.c_str());
        return 1;
    }
    auto& lines = model.pages.at(0).boxes.at(0).lines;
    lines.at(0).style.size = {0.34, true};
    lines.at(1).style.size = {0.21, true};
    lines.at(1).style.colour = {255, 200, 40};
    for (auto& line : lines) line.style.outline = false;
    qbxhost::TitleHandle title = qbxhost::buildTitle(model, kWidth, kHeight, error);
    if (!title) {
        std::fprintf(stderr, "qbx_sample_title: %s\n", error.c_str());
        return 1;
    }
    // Bytes of the picture: key, then B, G, R weighted by the key, so that the
    // preview (which takes R as the opacity) sees the coverage of white ink.
    std::vector<unsigned char> pixels(size_t(kWidth) * kHeight * 4, 0);
    VtPage* page = vtNextPage(title.get(), nullptr);
    for (VtBox* box = page ? vtNextBox(page, nullptr) : nullptr; box; box = vtNextBox(page, box)) {
        HostImage* frame = vtCreateBoxImage(box, 0);  // places the box; its lines sit inside it
        if (!frame) continue;
        const int boxX = frame->posX, boxY = frame->posY;
        vtFreeBoxImage(frame);
        for (VtLine* line = vtNextLine(box, nullptr); line; line = vtNextLine(box, line)) {
            if (line->charCount == 0) continue;
            HostImage* image = vtCreateLineImage(line, 0, line->charCount, 0);
            if (!image) continue;
            for (int y = 0; y < image->height; ++y)
                for (int x = 0; x < image->width; ++x) {
                    const int cx = boxX + image->posX + x, cy = boxY + image->posY + y;
                    if (cx < 0 || cy < 0 || cx >= kWidth || cy >= kHeight) continue;
                    const unsigned char* p = image->pixels + (size_t(y) * image->width + x) * 4;
                    const float key = p[0] / 255.0f, Y = (p[3] - 16) * 255.0f / 219.0f;
                    const float cb = (p[2] - 128) * 255.0f / 224.0f, cr = (p[1] - 128) * 255.0f / 224.0f;
                    const float r = clamp255(Y + 1.402f * cr), g = clamp255(Y - 0.344136f * cb - 0.714136f * cr),
                                b = clamp255(Y + 1.772f * cb);
                    unsigned char* q = &pixels[(size_t(cy) * kWidth + cx) * 4];
                    q[0] = p[0];
                    q[1] = static_cast<unsigned char>(b * key);
                    q[2] = static_cast<unsigned char>(g * key);
                    q[3] = static_cast<unsigned char>(r * key);
                }
            vtFreeLineImage(image);
        }
    }
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::fprintf(stderr, "qbx_sample_title: cannot write %s\n", argv[1]);
        return 1;
    }
    std::fprintf(out, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", kWidth, kHeight);
    const bool written = std::fwrite(pixels.data(), 1, pixels.size(), out) == pixels.size();
    return std::fclose(out) == 0 && written ? 0 : 1;
}
