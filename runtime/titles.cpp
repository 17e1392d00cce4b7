// Title files: the JSON form, the plain-text form and the checks both share.
// Every fault ends the read with one message; the model is filled only from
// a file that was read to its end without one.
#include "titles.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <nlohmann/json.hpp>

#include "qbxhost.h"
#include "vltext_internal.h"

namespace qbxhost {

using Json = nlohmann::json;

// Seeds every style chain, whether the title, page and box levels of the JSON form or each line of
// the plain form, with the family name "DejaVu Sans". Only the name is set here. File and index
// stay empty until FontFinder::resolve fills them in finishModel, and every other field keeps the
// default of TitleLineStyle.
TitleLineStyle defaultLineStyle() {
    TitleLineStyle style;
    style.font.name = "DejaVu Sans";
    return style;
}

// Converts full-range 8-bit RGB to studio-range YCbCr. For white (255,255,255), Y = 16 +
// 255·219/255 = 235, and the Cb and Cr weights sum to zero, so both stay at 128. Black gives
// (16,128,128). Pure red (255,0,0) gives Y = 16 + 0.299·219 ≈ 81.5 → 81, Cb = 128 − 0.168736·224 ≈
// 90.2 → 90 and Cr = 128 + 0.5·224 = 240.
StudioYCbCr studioFromRgb(TitleColour c) {
    const double r = c.r, g = c.g, b = c.b;
    // BT.601: Y' 16..235, Cb and Cr 16..240 about 128.
    const double y = 16.0 + (0.299 * r + 0.587 * g + 0.114 * b) * 219.0 / 255.0;
    const double cb = 128.0 + (-0.168736 * r - 0.331264 * g + 0.5 * b) * 224.0 / 255.0;
    const double cr = 128.0 + (0.5 * r - 0.418688 * g - 0.081312 * b) * 224.0 / 255.0;
    // Rounds to the nearest integer first and then clamps to 0..255, so a value just past either
    // end saturates instead of wrapping when narrowed to uint8_t.
    auto byte = [](double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
    return {byte(y), byte(cb), byte(cr)};
}

namespace {

// Compared in checkText against the count of characters, not bytes or code points, so a line of
// exactly 65535 characters still passes.
constexpr size_t kMaxCharacters = 65535;  // the record's count is 16 bits
// Bounds on what a title may ask for, checked before anything is laid out
// or shaped, so that any file is read, laid out or refused in moments:
constexpr size_t kMaxCodePoints = 65535;  // code points of one line
// A character may hold its base code point plus up to this many more, so checkText allows at most
// 33 code points per character.
constexpr size_t kMaxMarks = 32;          // combining marks on one character
constexpr size_t kMaxLines = 10000;       // lines of one box (far more than a frame shows)
constexpr size_t kMaxTitleLines = 100000; // lines of the whole title
// Both readers enforce this page limit: the JSON reader before reading any page, the plain reader
// as each line arrives.
constexpr size_t kMaxPages = 10000;
// A title file: the line limits above in long lines, with room to spare.
constexpr size_t kMaxTitleFileBytes = size_t{64} << 20;

// Thrown inside the readers only, caught at their entry: a fault deep in a
// nested object ends the whole read with its place.
struct ReadFault {
    std::string place;
    // The reason alone, without the source name or the place; formatFault joins the three.
    std::string what;
};

// Always throws, so callers can write a bare if with no else and rely on the next statement
// running only when the check passed.
[[noreturn]] void fault(const std::string& place, const std::string& what) { throw ReadFault{place, what}; }

// Builds nested places. For example, joinPlace("", "style") gives key "style", and joinPlace("page
// 1", "style") gives page 1, key "style".
std::string joinPlace(const std::string& place, const std::string& key) {
    return place.empty() ? "key \"" + key + "\"" : place + ", key \"" + key + "\"";
}

// Lower-cases byte by byte. Each byte goes through unsigned char, so bytes of UTF-8 names are
// valid arguments to std::tolower.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// ---- fonts -----------------------------------------------------------------

bool looksLikeFontFile(const std::string& name) {
    // Any slash makes the name a path, even with no font extension, so "fonts/Title" is looked up
    // as a file and never as a family.
    if (name.find('/') != std::string::npos) return true;
    const std::string l = lower(name);
    for (const char* ext : {".ttf", ".otf", ".ttc", ".otc", ".pfb", ".pfa", ".woff", ".woff2"}) {
        const size_t n = std::char_traits<char>::length(ext);
        // The name must be strictly longer than the extension. "Title.TTF" lowers to "title.ttf"
        // and matches, but a bare ".ttf" is treated as a family name.
        if (l.size() > n && l.compare(l.size() - n, n, ext) == 0) return true;
    }
    return false;
}

// Resolves font names to a file and face index during one read and caches each answer by name. It
// owns a FreeType library that is created on the first load check and released in the destructor.
// Copying is deleted so that library is released only once.
class FontFinder {
public:
    // An empty base leaves relative font paths relative to the working directory. The plain-text
    // reader and a JSON file with no directory part both pass one.
    explicit FontFinder(std::string baseDirectory) : base_(std::move(baseDirectory)) {}
    ~FontFinder() {
        if (library_) FT_Done_FreeType(library_);
    }
    FontFinder(const FontFinder&) = delete;
    FontFinder& operator=(const FontFinder&) = delete;

    // Fills file and index of `font`; throws with `place` when the font is
    // not there or is not a font.
    void resolve(TitleFont& font, const std::string& place) {
        // A failed lookup throws before emplace, so only successes are cached. A later line naming
        // the same font reuses file and index without searching or loading again.
        auto found = known_.find(font.name);
        if (found == known_.end()) found = known_.emplace(font.name, find(font.name, place)).first;
        font.file = found->second.file;
        font.index = found->second.index;
    }

private:
    struct Found {
        std::string file;
        int32_t index;
    };

    // An empty name is refused outright. Otherwise the name is taken as a file or a family by its
    // shape, and either way the result must load as a scalable face before it is cached.
    Found find(const std::string& name, const std::string& place) {
        if (name.empty()) fault(place, "the font name is empty");
        Found f = looksLikeFontFile(name) ? findFile(name, place) : findFamily(name, place);
        checkLoads(name, f, place);
        return f;
    }

    Found findFile(const std::string& name, const std::string& place) {
        std::filesystem::path path(name);
        // Relative paths are joined to the directory of the JSON title, so a title can carry its
        // own fonts next to it.
        if (path.is_relative() && !base_.empty()) path = std::filesystem::path(base_) / path;
        std::error_code ec;
        // This is the error_code overload, so it does not throw. A missing file, a directory or an
        // unreadable path all produce the same "not found" message.
        if (!std::filesystem::is_regular_file(path, ec)) fault(place, "font file \"" + name + "\" not found");
        return {path.string(), 0};
    }

    Found findFamily(const std::string& name, const std::string& place) {
        FcConfig* config = FcConfigGetCurrent();  // initialises fontconfig on first use
        // Parses fontconfig's name syntax, so a name may carry properties after the family. Only
        // the first family of the parsed pattern is kept for the comparison below.
        FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(name.c_str()));
        if (pattern == nullptr) fault(place, "bad font name \"" + name + "\"");
        FcChar8* wanted = nullptr;
        std::string family;
        // The family is taken before the substitution calls, because those calls add fallback
        // families to the pattern and would blur which family was asked for.
        if (FcPatternGetString(pattern, FC_FAMILY, 0, &wanted) == FcResultMatch) family = reinterpret_cast<char*>(wanted);
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        // The pattern is destroyed straight after matching. Every string read later comes from
        // match, which stays alive until the Found has copied its file name.
        FcPattern* match = FcFontMatch(config, pattern, &result);
        FcPatternDestroy(pattern);
        if (match == nullptr) fault(place, "font \"" + name + "\" is not installed");
        // fontconfig always offers something; only the family asked for will do.
        bool same = family.empty();
        FcChar8* got = nullptr;
        // A font may list several family names. Each is compared, ignoring ASCII case, until one
        // equals the family asked for.
        for (int i = 0; !same && FcPatternGetString(match, FC_FAMILY, i, &got) == FcResultMatch; ++i)
            same = lower(reinterpret_cast<char*>(got)) == lower(family);
        FcChar8* file = nullptr;
        int index = 0;
        const bool hasFile = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch;
        // The return value is ignored. When the match carries no index, index keeps 0, the first
        // face of the file.
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        // The file name is copied into a std::string here, because FcPatternDestroy on the next
        // line frees the string it points into.
        Found f{hasFile ? std::string(reinterpret_cast<char*>(file)) : std::string(), index};
        FcPatternDestroy(match);
        // The fault comes after the match is destroyed, so a rejected match is not leaked.
        if (!same || !hasFile) fault(place, "font \"" + name + "\" is not installed");
        return f;
    }

    void checkLoads(const std::string& name, const Found& f, const std::string& place) {
        // The library is created only on the first check and kept for the later ones. If it cannot
        // start, every font of the read fails with this message.
        if (library_ == nullptr && FT_Init_FreeType(&library_) != 0) fault(place, "the font library cannot start");
        FT_Face face = nullptr;
        // Opening the face proves the file is a font that FreeType can read, using the same index
        // that layout will use.
        if (FT_New_Face(library_, f.file.c_str(), f.index, &face) != 0) fault(place, "\"" + name + "\" is not a font");
        const bool scalable = FT_IS_SCALABLE(face);
        FT_Done_Face(face);
        // The face is closed before this fault, so refusing a bitmap-only font leaks nothing.
        if (!scalable) fault(place, "font \"" + name + "\" has no outlines");
    }

    std::string base_;
    FT_Library library_ = nullptr;
    // Keyed by the name exactly as written, so "DejaVu Sans" and "dejavu sans" are searched and
    // checked separately.
    std::map<std::string, Found> known_;
};

// ---- checks common to both forms ------------------------------------------

void checkText(const TitleLine& line) {
    // Receives the byte offset where each character starts. The loop below reads starts[c] to
    // starts[c+1] as the bytes of character c.
    std::vector<uint32_t> starts;
    if (!text::splitCharacters(line.text, starts)) fault(line.place, "the text is not UTF-8");
    // Every byte of a multi-byte UTF-8 sequence is 0x80 or above, so this scan catches only ASCII
    // controls, tab included. In the JSON form a "\n" inside a string is refused here, while the
    // plain reader has already split lines and turned tabs into spaces.
    for (unsigned char c : line.text) {
        if (c < 0x20 || c == 0x7F) fault(line.place, "the text holds a control character (a line break starts a new line)");
    }
    // The character count must fit the 16-bit count of the record.
    if (starts.size() > kMaxCharacters) fault(line.place, "the line has more than 65535 characters");
    // Code points of each character: the lead bytes of UTF-8 up to the next start.
    size_t codePoints = 0;
    // Any byte whose top two bits are not 10 starts a code point. For "e" followed by U+0301
    // (bytes 65 CC 81), 0x65 and 0xCC count and 0x81 does not. That gives one character of two
    // code points, which is one mark.
    for (size_t c = 0; c < starts.size(); ++c) {
        const size_t end = c + 1 < starts.size() ? starts[c + 1] : line.text.size();
        size_t inCharacter = 0;
        for (size_t b = starts[c]; b < end; ++b)
            if ((static_cast<unsigned char>(line.text[b]) & 0xC0) != 0x80) ++inCharacter;
        // The base code point counts too, so the limit is kMaxMarks + 1 code points per character.
        if (inCharacter > kMaxMarks + 1)
            fault(line.place, "character " + std::to_string(c + 1) + " carries more than " + std::to_string(kMaxMarks) +
                                  " combining marks");
        codePoints += inCharacter;
    }
    // This total is checked after the per-character limits, so a line fails on an overloaded
    // character before it fails on its length.
    if (codePoints > kMaxCodePoints) fault(line.place, "the line has more than 65535 code points");
}

// The test is strictly greater, so exactly `limit` items pass.
void checkCounts(size_t count, size_t limit, const std::string& place, const char* what) {
    if (count > limit) fault(place, "more than " + std::to_string(limit) + " " + what);
}

// Runs after either reader has built the model. Page and line totals are checked before any text
// scan or font lookup, so an oversized title is refused cheaply. Pages without boxes are allowed
// as long as at least one page has a box, and that test comes last, after every line has passed
// its text and font checks.
void finishModel(TitleModel& model, FontFinder& fonts) {
    if (model.pages.empty()) fault("", "the title has no pages");
    checkCounts(model.pages.size(), kMaxPages, "", "pages");
    // The JSON reader bounds lines per box only, so this sum over all pages and boxes is the
    // single bound on the whole title.
    size_t lines = 0;
    for (const TitlePage& page : model.pages)
        for (const TitleBox& box : page.boxes) lines += box.lines.size();
    checkCounts(lines, kMaxTitleLines, "", "lines in the title");
    bool anyBox = false;
    for (TitlePage& page : model.pages) {
        anyBox = anyBox || !page.boxes.empty();
        for (TitleBox& box : page.boxes) {
            for (TitleLine& line : box.lines) {
                checkText(line);
                fonts.resolve(line.style.font, line.place);
            }
        }
    }
    if (!anyBox) fault("", "the title is empty: no page has a box");
}

// For example, source "a.json", place "page 1, key \"style\"" and what "expected an object, found
// a list" give a.json: page 1, key "style": expected an object, found a list.
std::string formatFault(const std::string& source, const ReadFault& f) {
    return f.place.empty() ? source + ": " + f.what : source + ": " + f.place + ": " + f.what;
}

// ---- JSON ------------------------------------------------------------------

const char* typeName(const Json& v) {
    // Integer, unsigned and floating values all fall to the default branch and are reported as "a
    // number".
    switch (v.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return "true or false";
        case Json::value_t::string: return "a string";
        case Json::value_t::array: return "a list";
        case Json::value_t::object: return "an object";
        default: return "a number";
    }
}

// Walks the parsed tree from the top down, passing a copy of the style from title to page to box
// to line. Each level overrides only the keys it names. The first fault throws a ReadFault
// carrying its place, which ends the whole read.
class JsonReader {
public:
    explicit JsonReader(FontFinder& fonts) : fonts_(fonts) {}

    // The title style is read before any page, so it reaches every page. The page count is checked
    // before any page is read.
    void read(const Json& root, TitleModel& model) {
        expectObject(root, "");
        checkKeys(root, "", {"pages", "style"});
        TitleLineStyle style = defaultLineStyle();
        if (root.contains("style")) readStyle(root["style"], joinPlace("", "style"), style, false);
        if (!root.contains("pages")) fault("", "missing key \"pages\"");
        const Json& pages = root["pages"];
        if (!pages.is_array()) fault(joinPlace("", "pages"), std::string("expected a list of pages, found ") + typeName(pages));
        checkCounts(pages.size(), kMaxPages, "", "pages");
        // Places count from 1, so the first element of "pages" is reported as "page 1".
        for (size_t p = 0; p < pages.size(); ++p) model.pages.push_back(readPage(pages[p], "page " + std::to_string(p + 1), style));
    }

private:
    static void expectObject(const Json& v, const std::string& place) {
        if (!v.is_object()) fault(place, std::string("expected an object, found ") + typeName(v));
    }

    // Each key of the object must be in `allowed`, and the first one that is not ends the read.
    // "color" gets a hint because the readers accept only "colour".
    static void checkKeys(const Json& v, const std::string& place, std::initializer_list<const char*> allowed) {
        for (auto it = v.begin(); it != v.end(); ++it) {
            const std::string& key = it.key();
            if (std::none_of(allowed.begin(), allowed.end(), [&](const char* a) { return key == a; })) {
                std::string hint;
                if (key == "color") hint = " (did you mean \"colour\"?)";
                fault(place, "unknown key \"" + key + "\"" + hint);
            }
        }
    }

    // Every number kind is read as a double, and non-finite values are refused, so later range
    // checks compare real numbers.
    static double number(const Json& v, const std::string& place) {
        if (!v.is_number()) fault(place, std::string("expected a number, found ") + typeName(v));
        const double d = v.get<double>();
        if (!std::isfinite(d)) fault(place, "the number is not finite");
        return d;
    }

    // A length: a number of pixels or a percentage string ("5%").
    static TitleLength length(const Json& v, const std::string& place, bool signedOk) {
        // A percentage is stored as a fraction with `fraction` set. For "5%", strtod reads 5 and
        // stops at the '%', which is the last byte, so value is 0.05. A string without a trailing
        // '%', such as "5", becomes NaN and is refused.
        TitleLength l;
        if (v.is_number()) {
            l.value = number(v, place);
        } else if (v.is_string()) {
            const std::string s = v.get<std::string>();
            char* end = nullptr;
            const double d = s.empty() || s.back() != '%' ? NAN : std::strtod(s.c_str(), &end);
            if (!std::isfinite(d) || end != s.c_str() + s.size() - 1)
                fault(place, "bad length \"" + s + "\": expected pixels (a number) or a percentage like \"5%\"");
            l.value = d / 100.0;
            l.fraction = true;
        } else {
            fault(place, std::string("expected pixels (a number) or a percentage like \"5%\", found ") + typeName(v));
        }
        // Zero passes this check. The callers that need a non-zero length, size and box width or
        // height, test for it themselves.
        if (!signedOk && l.value < 0) fault(place, "the length must not be negative");
        // The bound applies to the stored value. A pixel count may reach 100000, and since a
        // percentage is stored divided by 100, "50%" is checked as 0.5.
        if (std::fabs(l.value) > 100000) fault(place, "the length is out of range");
        return l;
    }

    // Accepts only "#rrggbb" or "#rgb", with hex digits in either case. In the short form each
    // digit is multiplied by 17, so "#f80" and "#ff8800" both give (255, 136, 0).
    static TitleColour colour(const Json& v, const std::string& place) {
        if (!v.is_string()) fault(place, std::string("expected a colour like \"#ff8800\", found ") + typeName(v));
        const std::string s = v.get<std::string>();
        auto hex = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        };
        const bool shapeOk = (s.size() == 7 || s.size() == 4) && s[0] == '#' &&
                             std::all_of(s.begin() + 1, s.end(), [&](char c) { return hex(c) >= 0; });
        if (!shapeOk) fault(place, "bad colour \"" + s + "\": expected \"#rrggbb\" or \"#rgb\"");
        auto channel = [&](size_t i) -> uint8_t {
            if (s.size() == 4) return static_cast<uint8_t>(hex(s[1 + i]) * 17);
            return static_cast<uint8_t>(hex(s[1 + 2 * i]) * 16 + hex(s[2 + 2 * i]));
        };
        return {channel(0), channel(1), channel(2)};
    }

    // Both ends are inclusive: 0 and 1 are accepted, anything outside is refused.
    static double opacity(const Json& v, const std::string& place) {
        const double d = number(v, place);
        if (d < 0 || d > 1) fault(place, "the opacity must lie between 0 and 1");
        return d;
    }

    static std::string text(const Json& v, const std::string& place) {
        if (!v.is_string()) fault(place, std::string("expected a string, found ") + typeName(v));
        return v.get<std::string>();
    }

    // With isLine set, the key "text" is also allowed, because a line object holds its text beside
    // its style keys. The loop then skips "text", which readLine has already taken.
    void readStyle(const Json& v, const std::string& place, TitleLineStyle& style, bool isLine) {
        expectObject(v, place);
        if (isLine)
            checkKeys(v, place, {"text", "font", "size", "colour", "outline", "shadow", "letterSpacing"});
        else
            checkKeys(v, place, {"font", "size", "colour", "outline", "shadow", "letterSpacing"});
        for (auto it = v.begin(); it != v.end(); ++it) {
            const std::string& key = it.key();
            const std::string at = joinPlace(place, key);
            const Json& value = it.value();
            if (key == "font") {
                // A new font name resets file and index. FontFinder fills them in finishModel, so
                // each style keeps a name that has not yet been resolved until then.
                style.font = TitleFont{text(value, at), "", 0};
            } else if (key == "size") {
                style.size = length(value, at, false);
                // Negative sizes are refused by length, and this check adds zero, so a size is
                // always above 0 pixels or above 0%.
                if (style.size.value == 0) fault(at, "the size must be above 0");
            } else if (key == "colour") {
                style.colour = colour(value, at);
            } else if (key == "letterSpacing") {
                style.letterSpacing = length(value, at, true);
            } else if (key == "outline") {
                readOutline(value, at, style);
            } else if (key == "shadow") {
                readShadow(value, at, style);
            }
        }
    }

    // null switches off an outline inherited from an outer level. An object, even an empty one,
    // switches it on and replaces only the colour or width it names.
    void readOutline(const Json& v, const std::string& place, TitleLineStyle& style) {
        style.outline = !v.is_null();
        if (v.is_null()) return;
        expectObject(v, place);
        checkKeys(v, place, {"colour", "width"});
        if (v.contains("colour")) style.outlineColour = colour(v["colour"], joinPlace(place, "colour"));
        if (v.contains("width")) style.outlineWidth = length(v["width"], joinPlace(place, "width"), false);
    }

    // Works like the outline: null removes an inherited shadow and an object sets only its given
    // keys. An offset must be a list of exactly two lengths, and both may be negative.
    void readShadow(const Json& v, const std::string& place, TitleLineStyle& style) {
        style.shadow = !v.is_null();
        if (v.is_null()) return;
        expectObject(v, place);
        checkKeys(v, place, {"colour", "opacity", "offset", "softness"});
        if (v.contains("colour")) style.shadowColour = colour(v["colour"], joinPlace(place, "colour"));
        if (v.contains("opacity")) style.shadowOpacity = opacity(v["opacity"], joinPlace(place, "opacity"));
        if (v.contains("softness")) style.shadowSoftness = length(v["softness"], joinPlace(place, "softness"), false);
        if (v.contains("offset")) {
            const std::string at = joinPlace(place, "offset");
            const Json& o = v["offset"];
            if (!o.is_array() || o.size() != 2) fault(at, "expected a list of two lengths [x, y]");
            style.shadowX = length(o[0], at, true);
            style.shadowY = length(o[1], at, true);
        }
    }

    // A page without "boxes" is returned empty here. finishModel then requires at least one box
    // somewhere in the title.
    TitlePage readPage(const Json& v, const std::string& place, const TitleLineStyle& titleStyle) {
        expectObject(v, place);
        checkKeys(v, place, {"boxes", "style"});
        TitleLineStyle style = titleStyle;
        if (v.contains("style")) readStyle(v["style"], joinPlace(place, "style"), style, false);
        TitlePage page;
        if (!v.contains("boxes")) return page;
        const Json& boxes = v["boxes"];
        if (!boxes.is_array()) fault(joinPlace(place, "boxes"), std::string("expected a list of boxes, found ") + typeName(boxes));
        for (size_t b = 0; b < boxes.size(); ++b)
            page.boxes.push_back(readBox(boxes[b], place + ", box " + std::to_string(b + 1), style));
        return page;
    }

    // The box style is read first, and the lines below are built from it. Box place is kept on the
    // box for messages raised after reading.
    TitleBox readBox(const Json& v, const std::string& place, const TitleLineStyle& pageStyle) {
        expectObject(v, place);
        checkKeys(v, place, {"x", "y", "width", "height", "padding", "align", "valign", "background", "radius",
                             "spacing", "style", "lines"});
        TitleBox box;
        box.place = place;
        TitleLineStyle style = pageStyle;
        if (v.contains("style")) readStyle(v["style"], joinPlace(place, "style"), style, false);
        if (v.contains("x")) box.x = length(v["x"], joinPlace(place, "x"), true);
        if (v.contains("y")) box.y = length(v["y"], joinPlace(place, "y"), true);
        for (const char* key : {"width", "height"}) {
            if (!v.contains(key)) continue;
            const TitleLength l = length(v[key], joinPlace(place, key), false);
            if (l.value == 0) fault(joinPlace(place, key), "the box must not be empty");
            (std::string(key) == "width" ? box.width : box.height) = l;
        }
        if (v.contains("padding")) {
            const std::string at = joinPlace(place, "padding");
            const Json& p = v["padding"];
            // One length sets both paddings, and a list of two sets horizontal and vertical, in
            // that order.
            if (p.is_array()) {
                if (p.size() != 2) fault(at, "expected one length or a list of two [horizontal, vertical]");
                box.paddingX = length(p[0], at, false);
                box.paddingY = length(p[1], at, false);
            } else {
                box.paddingX = box.paddingY = length(p, at, false);
            }
        }
        if (v.contains("align")) {
            const std::string at = joinPlace(place, "align");
            const std::string a = text(v["align"], at);
            // Both spellings select the centred alignment.
            if (a == "left") box.align = TitleAlign::left;
            else if (a == "centre" || a == "center") box.align = TitleAlign::centre;
            else if (a == "right") box.align = TitleAlign::right;
            else fault(at, "bad alignment \"" + a + "\": expected \"left\", \"centre\" or \"right\"");
        }
        if (v.contains("valign")) {
            const std::string at = joinPlace(place, "valign");
            const std::string a = text(v["valign"], at);
            if (a == "top") box.valign = TitleVAlign::top;
            else if (a == "middle") box.valign = TitleVAlign::middle;
            else if (a == "bottom") box.valign = TitleVAlign::bottom;
            else fault(at, "bad alignment \"" + a + "\": expected \"top\", \"middle\" or \"bottom\"");
        }
        // An explicit null leaves the box without a background. An object must give a colour,
        // while opacity keeps its default unless given.
        if (v.contains("background") && !v["background"].is_null()) {
            const std::string at = joinPlace(place, "background");
            const Json& bg = v["background"];
            expectObject(bg, at);
            checkKeys(bg, at, {"colour", "opacity"});
            if (!bg.contains("colour")) fault(at, "missing key \"colour\"");
            box.background = true;
            box.backgroundColour = colour(bg["colour"], joinPlace(at, "colour"));
            if (bg.contains("opacity")) box.backgroundOpacity = opacity(bg["opacity"], joinPlace(at, "opacity"));
        }
        if (v.contains("radius")) box.radius = length(v["radius"], joinPlace(place, "radius"), false);
        if (v.contains("spacing")) box.spacing = length(v["spacing"], joinPlace(place, "spacing"), true);
        if (v.contains("lines")) {
            const Json& lines = v["lines"];
            if (!lines.is_array()) fault(joinPlace(place, "lines"), std::string("expected a list of lines, found ") + typeName(lines));
            // The line count is checked before any line is read, so a huge list fails before any
            // work is done on it.
            checkCounts(lines.size(), kMaxLines, joinPlace(place, "lines"), "lines in one box");
            for (size_t l = 0; l < lines.size(); ++l) box.lines.push_back(readLine(lines[l], place + ", line " + std::to_string(l + 1), style));
        }
        return box;
    }

    // A bare string takes the box style unchanged. An object must have "text", and any style key
    // beside it overrides the box style for that line only.
    TitleLine readLine(const Json& v, const std::string& place, const TitleLineStyle& boxStyle) {
        TitleLine line;
        line.place = place;
        line.style = boxStyle;
        if (v.is_string()) {
            line.text = v.get<std::string>();
            return line;
        }
        if (!v.is_object()) fault(place, std::string("expected a string or an object, found ") + typeName(v));
        if (!v.contains("text")) fault(place, "missing key \"text\"");
        line.text = text(v["text"], joinPlace(place, "text"));
        readStyle(v, place, line.style, true);
        return line;
    }

    FontFinder& fonts_;
};

// Line and column of a byte offset, both from 1.
std::string lineAndColumn(std::string_view text, size_t offset) {
    offset = std::min(offset, text.size());
    size_t line = 1, column = 1;
    for (size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// Only `s` is lower-cased, so the suffix must be given in lower case. "Title.JSON" matches
// ".json".
bool endsWith(const std::string& s, const char* suffix) {
    const size_t n = std::char_traits<char>::length(suffix);
    return s.size() >= n && lower(s.substr(s.size() - n)) == suffix;
}

}  // namespace

// Parses, reads and checks into a local model, and moves it into `model` only when every step
// succeeded. On any failure `model` is left as it was and `error` holds one message that starts
// with the source.
bool parseTitleJson(std::string_view textIn, const std::string& source, const std::string& baseDirectory,
                    TitleModel& model, std::string& error) {
    Json root;
    try {
        root = Json::parse(textIn.begin(), textIn.end());
    } catch (const Json::parse_error& e) {
        // The message of the parser carries its own position prefix; keep the reason.
        std::string why = e.what();
        // Keeps only the text after the last ": ", dropping the parser's own position prefix in
        // favour of the line and column computed below.
        const size_t colon = why.rfind(": ");
        if (colon != std::string::npos) why = why.substr(colon + 2);
        // e.byte is treated as a count from 1, so one is subtracted to get an offset. A zero stays
        // at offset 0.
        error = source + ": " + lineAndColumn(textIn, e.byte > 0 ? e.byte - 1 : 0) + ": not valid JSON: " + why;
        return false;
    } catch (const Json::out_of_range& e) {
        // A number beyond the range of a double: the parser names the
        // number, not its place; the first occurrence of it is the place.
        std::string why = e.what();
        // The number is taken from between the first and last single quote of the message, then
        // located by its first occurrence in the text. Lengths over 24 characters are shortened,
        // so a 400-digit number shows as its first 12 digits followed by "... (400 characters)".
        const size_t open = why.find('\''), close = why.rfind('\'');
        const std::string number = open != std::string::npos && close > open ? why.substr(open + 1, close - open - 1) : "";
        const size_t at = number.empty() ? std::string_view::npos : textIn.find(number);
        const std::string shown =
            number.size() > 24 ? number.substr(0, 12) + "... (" + std::to_string(number.size()) + " characters)" : number;
        error = source + ": " + (at != std::string_view::npos ? lineAndColumn(textIn, at) + ": " : std::string()) +
                "the number " + (shown.empty() ? std::string() : shown + " ") + "is too large";
        return false;
    } catch (const Json::exception& e) {
        // Any other parser exception is reported with the source and the library's own message,
        // without a line or column.
        error = source + ": not valid JSON: " + e.what();
        return false;
    }
    TitleModel read;
    read.source = source;
    // A new finder for each call, so the font cache lasts for one read only.
    FontFinder fonts(baseDirectory);
    try {
        JsonReader(fonts).read(root, read);
        finishModel(read, fonts);
    } catch (const ReadFault& f) {
        error = formatFault(source, f);
        return false;
    } catch (const Json::exception& e) {
        // A library exception raised while walking the tree carries no place, so only the source
        // is added to its message.
        error = source + ": " + e.what();
        return false;
    }
    model = std::move(read);
    return true;
}

// In the plain form, each "---" line ends a page. Every page becomes one box whose lines take the
// default style, with fonts resolved without a base directory. As in the JSON form, `model`
// changes only on success.
bool parseTitleText(std::string_view text, const std::string& source, TitleModel& model, std::string& error) {
    TitleModel read;
    read.source = source;
    FontFinder fonts("");
    try {
        // A UTF-8 byte order mark at the start is dropped, so it does not become part of the first
        // line's text.
        if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
        std::vector<std::pair<std::string, size_t>> lines;  // text and line number
        std::vector<size_t> separators;                     // line numbers of "---"
        auto finishPage = [&](size_t separatorLine) {
            while (!lines.empty() && lines.back().first.find_first_not_of(' ') == std::string::npos) lines.pop_back();
            size_t first = 0;
            while (first < lines.size() && lines[first].first.find_first_not_of(' ') == std::string::npos) ++first;
            const std::string pageName = "page " + std::to_string(read.pages.size() + 1);
            if (first == lines.size()) {
                // separatorLine 0 marks the call made at the end of the file, such as when the
                // file ends with "---".
                if (separatorLine == 0) fault("", pageName + " is empty (nothing after the last \"---\")");
                fault("line " + std::to_string(separatorLine), pageName + " is empty");
            }
            TitleBox box;
            box.place = pageName;
            for (size_t i = first; i < lines.size(); ++i) {
                TitleLine line;
                line.text = lines[i].first;
                line.style = defaultLineStyle();
                line.place = "line " + std::to_string(lines[i].second);
                box.lines.push_back(std::move(line));
            }
            TitlePage page;
            page.boxes.push_back(std::move(box));
            read.pages.push_back(std::move(page));
            // Cleared for the next page. The page number in messages comes from read.pages.size(),
            // which has just grown by one.
            lines.clear();
        };
        size_t number = 0;
        size_t pos = 0;
        bool sawText = false;
        size_t titleLines = 0;
        // A last line without a newline is still read, and a final newline adds no empty line,
        // because pos then equals the size and the loop stops.
        while (pos < text.size()) {
            size_t end = text.find('\n', pos);
            if (end == std::string_view::npos) end = text.size();
            std::string line(text.substr(pos, end - pos));
            pos = end + 1;
            ++number;
            // Removes CR before the other trimming, so CRLF files read like LF files. Tabs become
            // spaces, and trailing spaces go, so "---  " also counts as a separator. Leading
            // spaces are kept.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            std::replace(line.begin(), line.end(), '\t', ' ');
            while (!line.empty() && line.back() == ' ') line.pop_back();
            // Only an exact "---" after that trimming separates pages; a line such as " ---" stays
            // as text.
            if (line == "---") {
                finishPage(number);
                continue;
            }
            sawText = sawText || !line.empty();
            lines.emplace_back(std::move(line), number);
            // The limits are checked as each line is added, so an oversized file fails as soon as
            // a limit is crossed. Blank lines count toward them too.
            checkCounts(lines.size(), kMaxLines, "line " + std::to_string(number),
                        ("lines on page " + std::to_string(read.pages.size() + 1)).c_str());
            checkCounts(read.pages.size(), kMaxPages, "line " + std::to_string(number), "pages");
            checkCounts(++titleLines, kMaxTitleLines, "line " + std::to_string(number), "lines in the title");
        }
        // Tested before the final page is closed, so a file of blank lines or separators alone
        // gets this message rather than an empty-page fault.
        if (!sawText) fault("", "the title is empty: the file has no text");
        finishPage(0);
        finishModel(read, fonts);
    } catch (const ReadFault& f) {
        error = formatFault(source, f);
        return false;
    }
    model = std::move(read);
    return true;
}

// Reads at most kMaxTitleFileBytes bytes. A path ending in ".json", in any letter case, is read as
// JSON; every other path is read as plain text.
bool readTitleFile(const std::string& path, TitleModel& model, std::string& error) {
    std::string text;
    if (!readFileUpTo(path, kMaxTitleFileBytes, text, error)) return false;
    if (endsWith(path, ".json")) {
        // Relative font paths in the JSON are resolved against the title's own directory. A bare
        // file name gives an empty parent, and FontFinder then leaves those paths as they are.
        const std::string base = std::filesystem::path(path).parent_path().string();
        return parseTitleJson(text, path, base, model, error);
    }
    return parseTitleText(text, path, model, error);
}

}  // namespace qbxhost
