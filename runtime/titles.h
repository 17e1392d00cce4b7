// Titles on the host side: the model a user writes in a title file, its two
// file forms, and the step that lays a model out for one frame size into the
// title records the plug-ins walk (host/vltext.h).
//
// Reading a file checks everything it can (syntax, keys, colours, fonts,
// text) and either fills the whole model or reports one error naming the
// file and the place; a model is never half filled.  Laying out can still
// fail on the frame size (a line wider than an image may be); it reports
// the same way and makes no title.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vltext.h"

namespace qbxhost {

// A size or place on the canvas: pixels of the canvas, or a fraction of the
// canvas width or height (which one, each key of the model says).
struct TitleLength {
    double value = 0;
    bool fraction = false;

    double pixels(double canvasSide) const { return fraction ? value * canvasSide : value; }
};

struct TitleColour {
    uint8_t r = 255, g = 255, b = 255;
};

// Font: a file and a face index within it, found at read time so that a
// missing font is an error of the file, not of the rendering.
struct TitleFont {
    std::string name;  // as written: a family ("DejaVu Sans:bold") or a path
    std::string file;
    int32_t index = 0;
};

// Fractions of lengths in a line style are of the canvas height (the offset
// x of a shadow too), so text keeps its look between 4:3 and 16:9 frames.
struct TitleLineStyle {
    TitleFont font;
    TitleLength size{0.07, true};
    TitleColour colour{255, 255, 255};
    bool outline = true;
    TitleColour outlineColour{0, 0, 0};
    TitleLength outlineWidth{0.003, true};
    bool shadow = false;
    TitleColour shadowColour{0, 0, 0};
    double shadowOpacity = 0.6;
    TitleLength shadowX{0.003, true};
    TitleLength shadowY{0.003, true};
    TitleLength shadowSoftness{0.004, true};
    TitleLength letterSpacing{0, false};
};

struct TitleLine {
    std::string text;  // UTF-8, no control characters
    TitleLineStyle style;
    std::string place;  // where the line was written, for messages
};

enum class TitleAlign : uint8_t { left, centre, right };
enum class TitleVAlign : uint8_t { top, middle, bottom };

// Box: x and width are of the canvas width, y, height, the vertical padding
// and the line spacing of the canvas height; the horizontal padding and the
// corner radius of the canvas height as well, so that a box keeps its shape.
// A missing x or y centres the box on the canvas; a missing width or height
// fits the box to its lines.
struct TitleBox {
    std::optional<TitleLength> x, y, width, height;
    TitleLength paddingX{0.02, true};
    TitleLength paddingY{0.02, true};
    TitleAlign align = TitleAlign::centre;
    TitleVAlign valign = TitleVAlign::middle;
    bool background = false;
    TitleColour backgroundColour{0, 0, 0};
    double backgroundOpacity = 1.0;
    TitleLength radius{0, false};
    TitleLength spacing{0, false};  // added between the lines of the box
    std::vector<TitleLine> lines;
    std::string place;
};

struct TitlePage {
    std::vector<TitleBox> boxes;
};

struct TitleModel {
    std::string source;  // the file, for messages
    std::vector<TitlePage> pages;
};

// The style of lines that do not say otherwise, and of the plain-text form:
// DejaVu Sans at 7 % of the frame height, white with a dark outline.
TitleLineStyle defaultLineStyle();

// Reads a title file: JSON when the name ends in ".json", the plain-text form
// otherwise.  False with `error` set ("file: place: what") on any fault.
bool readTitleFile(const std::string& path, TitleModel& model, std::string& error);
// The two forms from text in memory; `source` names the text in messages and
// relative font paths are taken from `baseDirectory`.
bool parseTitleJson(std::string_view text, const std::string& source, const std::string& baseDirectory,
                    TitleModel& model, std::string& error);
bool parseTitleText(std::string_view text, const std::string& source, TitleModel& model, std::string& error);

// Title records for a frame of frameWidth x frameHeight pixels (field width
// x twice the field height): fonts loaded, lines shaped, boxes placed.
struct TitleDeleter {
    void operator()(VtTitle* title) const;
};
using TitleHandle = std::unique_ptr<VtTitle, TitleDeleter>;
TitleHandle buildTitle(const TitleModel& model, int32_t frameWidth, int32_t frameHeight, std::string& error);

// Lines are drawn in their font and, for characters it lacks, in the first
// font of fontconfig's sorted list for it that has them.  One message per
// line with characters that no installed font has ("place: no installed font
// has "..." (U+....)"); they show as the font's empty box.  Lines whose font
// cannot be opened are skipped (reading the model reports those).
std::vector<std::string> missingCharacters(const TitleModel& model);

// RGB to the host's BT.601 studio range, as a pixel key, Cr, Cb, Y.
struct StudioYCbCr {
    uint8_t y, cb, cr;
};
StudioYCbCr studioFromRgb(TitleColour colour);

}  // namespace qbxhost
