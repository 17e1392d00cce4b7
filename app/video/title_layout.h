// The title laid out for a frame, as qbx render and the frei0r filters both
// lay it out, so that the two draw the same title.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "titles.h"

namespace video {

// The plain-text style is sized by the frame height; on a narrow (portrait)
// frame its lines would run off the sides, so it shrinks until the widest
// box fits the width.  Every line that still runs off the frame gets a
// warning.  Null with `error` when the title cannot be built.
qbxhost::TitleHandle layOutTitle(qbxhost::TitleModel model, int32_t width, int32_t height, bool plain,
                                 std::vector<std::string>& warnings, std::string& error);

}  // namespace video
