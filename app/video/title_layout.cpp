/*
 * Builds the title for a width x height frame. For the plain style it shrinks the model's
 * fractional lengths and rebuilds, up to four times, until the widest laid-out box fits within 96%
 * of the width. It then walks every laid-out line and adds a warning for each one that leaves the
 * frame. Layout coordinates are in 64ths of a pixel.
 */
#include "video/title_layout.h"

#include <algorithm>

#include "vltext.h"

namespace video {

qbxhost::TitleHandle layOutTitle(qbxhost::TitleModel model, int32_t width, int32_t height, bool plain,
                                 std::vector<std::string>& warnings, std::string& error) {
    qbxhost::TitleHandle title = qbxhost::buildTitle(model, width, height, error);
    auto widest = [](VtTitle* t) {
        int64_t most = 0;
        for (VtPage* page = vtNextPage(t, nullptr); page; page = vtNextPage(t, page))
            for (VtBox* box = vtNextBox(page, nullptr); box; box = vtNextBox(page, box))
                most = std::max<int64_t>(most, int64_t{box->right} - box->x);
        // Box widths come in 64ths, so a box 76800 wide is 1200 pixels.
        return static_cast<double>(most) / 64.0;
    };
    const double room = 0.96 * width;
    // The loop stops when a build fails or the title fits. For width 1080, room is 1036.8.
    for (int round = 0; plain && title && round < 4 && widest(title.get()) > room; ++round) {
        // A widest box of 1200 gives a factor of 0.864. Later rounds shrink a further 2%, because
        // an exact rescale already failed to fit.
        const double factor = room / widest(title.get()) * (round == 0 ? 1.0 : 0.98);
        auto scale = [&](qbxhost::TitleLength& length) {
            // Only fractional lengths change, and only in this function's own copy of the model.
            if (length.fraction) length.value *= factor;
        };
        for (qbxhost::TitlePage& page : model.pages)
            for (qbxhost::TitleBox& box : page.boxes) {
                scale(box.paddingX);
                scale(box.paddingY);
                for (qbxhost::TitleLine& line : box.lines) {
                    qbxhost::TitleLineStyle& st = line.style;
                    for (qbxhost::TitleLength* length : {&st.size, &st.outlineWidth, &st.shadowX, &st.shadowY,
                                                         &st.shadowSoftness, &st.letterSpacing})
                        scale(*length);
                }
            }
        // A failed rebuild leaves title null with error set, which ends the loop.
        title = qbxhost::buildTitle(model, width, height, error);
    }
    if (!title) return title;
    size_t p = 0;
    for (VtPage* page = vtNextPage(title.get(), nullptr); page; page = vtNextPage(title.get(), page), ++p) {
        size_t b = 0;
        for (VtBox* box = vtNextBox(page, nullptr); box; box = vtNextBox(page, box), ++b) {
            size_t k = 0;
            for (VtLine* line = vtNextLine(box, nullptr); line; line = vtNextLine(box, line), ++k) {
                if (line->charCount == 0) continue;
                const int64_t left = int64_t{box->x} + line->xOrigin + line->left;
                const int64_t right = int64_t{box->x} + line->xOrigin + line->right;
                const int64_t top = int64_t{box->y} + line->yOrigin + line->top;
                const int64_t bottom = int64_t{box->y} + line->yOrigin + line->bottom;
                // The frame's right edge is width*64 in layout units.
                if (left >= 0 && top >= 0 && right <= int64_t{width} * 64 && bottom <= int64_t{height} * 64) continue;
                std::string text = "page " + std::to_string(p + 1) + ", line " + std::to_string(k + 1);
                // The label falls back to page and line numbers when the index has no counterpart
                // in the model.
                if (p < model.pages.size() && b < model.pages[p].boxes.size() &&
                    k < model.pages[p].boxes[b].lines.size()) {
                    const qbxhost::TitleLine& l = model.pages[p].boxes[b].lines[k];
                    text = l.place.empty() ? text : l.place;
                    text += " \"" + l.text + "\"";
                }
                warnings.push_back(text + " runs off the " + std::to_string(width) + "x" + std::to_string(height) +
                                   " frame and is cut off");
            }
        }
    }
    return title;
}


}  // namespace video
