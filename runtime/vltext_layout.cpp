// Laying a title model out for one frame size: fonts opened at their sizes,
// lines shaped, their metric words worked out, boxes sized and placed.
#include <algorithm>
#include <cstdio>
#include <cmath>
#include <deque>
#include <limits>

#include "titles.h"
#include "vltext_internal.h"

#include <fontconfig/fontconfig.h>
#include <hb-ft.h>
#include <hb.h>
#include FT_OUTLINE_H

namespace qbxhost {

namespace text {

// Faces are released before the library they were opened from, since each FT_Face belongs to that
// FT_Library and is no longer valid once the library is gone.
TitleData::~TitleData() {
    for (auto& f : faces) {
        if (f->face) FT_Done_Face(f->face);
    }
    if (library) FT_Done_FreeType(library);
}

// Walks the text one code point at a time and records where each character starts, rejecting
// malformed UTF-8 as it goes. Lead bytes 0xC0, 0xC1 and 0xF5 to 0xFF fail at once, so two-byte
// overlongs never reach the overlong test below. A combining mark adds no start of its own, so it
// stays in the previous character. Example: "e" followed by U+0301 (bytes 65 CC 81) gives starts
// {0}.
bool splitCharacters(std::string_view s, std::vector<uint32_t>& starts) {
    starts.clear();
    hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
    size_t i = 0;
    while (i < s.size()) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        uint32_t cp = 0;
        size_t n = 0;
        if (b0 < 0x80) {
            cp = b0;
            n = 1;
        } else if (b0 >= 0xC2 && b0 <= 0xDF) {
            cp = b0 & 0x1F;
            n = 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            cp = b0 & 0x0F;
            n = 3;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            cp = b0 & 0x07;
            n = 4;
        } else {
            return false;
        }
        // The sequence must fit entirely inside the text; a lead byte near the end whose
        // continuation bytes are cut off makes the whole text invalid.
        if (i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            if ((b & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (b & 0x3F);
        }
        // Three-byte forms below U+0800 and four-byte forms below U+10000 are overlong. Surrogates
        // and anything above U+10FFFF (reachable through an F4 lead byte) are also refused.
        const bool overlong = (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000);
        if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        const hb_unicode_general_category_t cat = hb_unicode_general_category(unicode, cp);
        const bool mark = cat == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK ||
                          cat == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK ||
                          cat == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK;
        // A mark joins the character before it; one that opens the line is a
        // character of its own.
        if (!mark || starts.empty()) starts.push_back(static_cast<uint32_t>(i));
        i += n;
    }
    return true;
}

// Decodes the code point at byte offset i without checking it, and returns 0 past the end. Callers
// pass starts from splitCharacters, which has already checked the text. The mask 0x7F >> n keeps
// the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four.
uint32_t codePointAt(std::string_view s, size_t i) {
    if (i >= s.size()) return 0;
    const auto b0 = static_cast<unsigned char>(s[i]);
    const size_t n = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
    uint32_t cp = n == 1 ? b0 : b0 & (0x7Fu >> n);
    for (size_t k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return cp;
}

// Spaces, format characters and controls draw nothing, so layLine looks for no fallback font for
// them even when the line's font lacks them.
bool needsGlyph(uint32_t cp) {
    const hb_unicode_general_category_t cat = hb_unicode_general_category(hb_unicode_funcs_get_default(), cp);
    return cat != HB_UNICODE_GENERAL_CATEGORY_SPACE_SEPARATOR && cat != HB_UNICODE_GENERAL_CATEGORY_FORMAT &&
           cat != HB_UNICODE_GENERAL_CATEGORY_CONTROL;
}

}  // namespace text

// The handle points at the title's vt member, and titleData follows vt.host back to the owning
// TitleData, so this deletes the whole record together with its FreeType state.
void TitleDeleter::operator()(VtTitle* title) const { delete text::titleData(title); }

namespace {

using namespace text;

// Bounds every line and box side in whole pixels, and also bounds the frame size accepted by
// buildTitle.
constexpr int32_t kMaxSide = 32767;   // the image record's sides are 16 bits
constexpr double kMaxFontPixels = 4000;
// Caps the faces kept per title. Each distinct file, index and 26.6 size counts once, fallback
// fonts included.
constexpr size_t kMaxFaces = 256;  // fonts times sizes of one title

struct LayoutFault {
    std::string place;
    std::string what;
};

// Every layout error unwinds to buildTitle's catch, which joins the place and the message into the
// caller's error string.
[[noreturn]] void fault(const std::string& place, const std::string& what) { throw LayoutFault{place, what}; }

// Pixels to 26.6 fixed point, rounded to nearest: 1.5 px gives 96 and 24 px gives 1536.
int32_t to26(double pixels) { return static_cast<int32_t>(std::lround(pixels * 64.0)); }

class Layout {
public:
    Layout(TitleData& title, int32_t frameWidth, int32_t frameHeight)
        : title_(title), width_(frameWidth), height_(frameHeight) {}

    // Lays out pages in model order, and each page's boxes in order, so the index fields match
    // vector positions. pageCount is written only after every page succeeds; a fault partway
    // leaves a partial title, which buildTitle then throws away.
    void run(const TitleModel& model) {
        for (const TitlePage& pageModel : model.pages) {
            auto page = std::make_unique<VtPage>();
            page->title = &title_;
            page->index = static_cast<uint32_t>(title_.pages.size());
            for (const TitleBox& boxModel : pageModel.boxes) {
                auto box = layBox(boxModel);
                box->page = page.get();
                box->index = static_cast<uint32_t>(page->boxes.size());
                page->boxes.push_back(std::move(box));
            }
            title_.pages.push_back(std::move(page));
        }
        title_.vt.pageCount = static_cast<uint32_t>(title_.pages.size());
    }

private:
    // The first font of fontconfig's list for the line's font, sorted by
    // closeness as desktop text does, that has the character; null when none.
    const TitleFont* fallbackFor(const TitleFont& primary, uint32_t cp) {
        // One sorted list per primary font name, built on first use and reused for every later
        // character of every line that uses that name.
        FallbackList* list = nullptr;
        for (auto& l : fallbacks_)
            if (l.name == primary.name) list = &l;
        if (!list) {
            list = &fallbacks_.emplace_back();
            list->name = primary.name;
            FcConfig* config = FcConfigGetCurrent();
            if (FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(primary.name.c_str()))) {
                FcConfigSubstitute(config, pattern, FcMatchPattern);
                FcDefaultSubstitute(pattern);
                FcResult result = FcResultNoMatch;
                // Trimming drops fonts that add no new coverage to those sorted before them; the
                // set is kept and destroyed by FallbackList.
                list->set = FcFontSort(config, pattern, FcTrue, nullptr, &result);
                FcPatternDestroy(pattern);
            }
        }
        // Takes the first font in closeness order that covers cp, has a file, and is not
        // explicitly marked unscalable. A font with no scalable property is still accepted.
        for (int i = 0; list->set && i < list->set->nfont; ++i) {
            FcPattern* font = list->set->fonts[i];
            FcCharSet* chars = nullptr;
            FcChar8* file = nullptr;
            FcBool scalable = FcFalse;
            if (FcPatternGetCharSet(font, FC_CHARSET, 0, &chars) != FcResultMatch || !FcCharSetHasChar(chars, cp) ||
                FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch ||
                (FcPatternGetBool(font, FC_SCALABLE, 0, &scalable) == FcResultMatch && !scalable))
                continue;
            int index = 0;
            FcPatternGetInteger(font, FC_INDEX, 0, &index);
            TitleFont found;
            found.file = reinterpret_cast<const char*>(file);
            found.index = index;
            FcChar8* family = nullptr;
            found.name = FcPatternGetString(font, FC_FAMILY, 0, &family) == FcResultMatch
                             ? reinterpret_cast<const char*>(family)
                             : found.file;
            // Returning the entry already recorded for the same file and index keeps repeated
            // fallbacks identical, so face() finds one cached SizedFace for them instead of
            // opening duplicates.
            for (const TitleFont& known : list->found)
                if (known.file == found.file && known.index == found.index) return &known;
            list->found.push_back(found);
            return &list->found.back();
        }
        return nullptr;
    }

    // Owns an FcFontSet, so copying is disabled to avoid destroying it twice. It lives in a deque
    // so that fallbackFor can hand out stable pointers into found.
    struct FallbackList {
        std::string name;
        FcFontSet* set = nullptr;
        std::deque<TitleFont> found;  // stable addresses
        FallbackList() = default;
        FallbackList(const FallbackList&) = delete;
        FallbackList& operator=(const FallbackList&) = delete;
        ~FallbackList() {
            if (set) FcFontSetDestroy(set);
        }
    };
    std::deque<FallbackList> fallbacks_;

    // Returns the cached face for this file, face index and size if there is one; otherwise it
    // opens and sizes a new one, which the title keeps until it is destroyed.
    SizedFace& face(const TitleFont& font, int32_t size26, const std::string& place) {
        for (auto& f : title_.faces) {
            if (f->file == font.file && f->index == font.index && f->size26 == size26) return *f;
        }
        // Each face at each size is kept with the title; a title may use
        // many, but not without bound.
        if (title_.faces.size() >= kMaxFaces)
            fault(place, "the title uses more than " + std::to_string(kMaxFaces) + " fonts and sizes");
        auto f = std::make_unique<SizedFace>();
        f->file = font.file;
        f->index = font.index;
        f->size26 = size26;
        if (const FT_Error e = FT_New_Face(title_.library, font.file.c_str(), font.index, &f->face); e != 0)
            fault(place, e == FT_Err_Out_Of_Memory ? "out of memory while opening font \"" + font.name + "\""
                                                   : "font \"" + font.name + "\" cannot be opened");
        title_.faces.push_back(std::move(f));  // freed with the title, whatever follows
        SizedFace& sized = *title_.faces.back();
        // At 72 dpi one point equals one pixel, so size26 is the em in 26.6 pixels. For example,
        // 1536 gives a 24-pixel em.
        if (const FT_Error e = FT_Set_Char_Size(sized.face, 0, size26, 72, 72); e != 0)
            fault(place, e == FT_Err_Out_Of_Memory ? "out of memory while sizing font \"" + font.name + "\""
                                                   : "font \"" + font.name + "\" cannot take this size");
        return sized;
    }

    // Converts a line style into pixel effects for this frame, with lengths measured against the
    // frame height. The ext fields give how far the outline or shadow can paint past the ink.
    // Example: outline 2.5 px gives reach 3. Softness 9 gives radius 3 and spread 3 + 9 = 12. With
    // shadowX 4, extLeft becomes max(3, 12 - 4) = 8 and extRight becomes 16.
    Effects effects(const TitleLineStyle& s) const {
        Effects e;
        const double h = height_;
        e.colour = studioFromRgb(s.colour);
        const double w = s.outline ? s.outlineWidth.pixels(h) : 0;
        e.outline = w > 0;
        e.outlineWidth = w;
        e.outlineColour = studioFromRgb(s.outlineColour);
        const int32_t reach = static_cast<int32_t>(std::ceil(w));
        e.extLeft = e.extTop = e.extRight = e.extBottom = reach;
        // A shadow with zero opacity is dropped entirely, so it neither blurs nor widens the
        // extents.
        if (s.shadow && s.shadowOpacity > 0) {
            e.shadow = true;
            e.shadowX = static_cast<int32_t>(std::lround(s.shadowX.pixels(h)));
            e.shadowY = static_cast<int32_t>(std::lround(s.shadowY.pixels(h)));
            // Three box passes of radius r spread like a Gaussian of the softness.
            const double soft = s.shadowSoftness.pixels(h);
            e.shadowRadius = soft > 0 ? static_cast<int32_t>(std::ceil(soft / 3.0)) : 0;
            e.shadowOpacity = s.shadowOpacity;
            e.shadowColour = studioFromRgb(s.shadowColour);
            const int32_t spread = reach + 3 * e.shadowRadius;
            e.extLeft = std::max(e.extLeft, spread - e.shadowX);
            e.extRight = std::max(e.extRight, spread + e.shadowX);
            e.extTop = std::max(e.extTop, spread - e.shadowY);
            e.extBottom = std::max(e.extBottom, spread + e.shadowY);
        }
        return e;
    }

    // Shapes the line and fills glyphs, characters and the metric words other
    // than the origin.
    std::unique_ptr<LineData> layLine(const TitleLine& model) {
        // host is set straight away so that lineData can map vt back to this record once the line
        // is handed out.
        auto line = std::make_unique<LineData>();
        line->vt.host = line.get();
        const double px = model.style.size.pixels(height_);
        // Written as a negated range test so that a NaN size also fails, because every comparison
        // with NaN is false.
        if (!(px >= 1.0 && px <= kMaxFontPixels)) {
            // Say the frame's size: a frame too small for the title is as
            // likely a cause as a size too small.
            char size[32];
            // Small sizes keep two significant digits, so 0.5 reads as "0.5" rather than rounding
            // to "0".
            std::snprintf(size, sizeof size, px < 10 ? "%.2g" : "%.0f", px);
            fault(model.place, std::string("the font size comes to ") + size + " pixels in a frame of " +
                                   std::to_string(width_) + "x" + std::to_string(height_) + ", outside 1 to 4000");
        }
        line->face = &face(model.style.font, to26(px), model.place);
        line->effects = effects(model.style);
        FT_Face ft = line->face->face;

        std::vector<uint32_t> starts;
        // Only the first code point of each character decides its font; the character's combining
        // marks follow that choice, because they never get starts of their own.
        if (!splitCharacters(model.text, starts)) fault(model.place, "the text is not UTF-8");
        const double spacingPx = model.style.letterSpacing.pixels(height_);
        if (std::fabs(spacingPx) > kMaxFontPixels) fault(model.place, "the letter spacing is out of range");
        const int32_t spacing = to26(spacingPx);

        // Characters the line's font lacks are drawn with a fallback font
        // that has them, each run of one font shaped on its own.
        std::vector<SizedFace*> faceOf(starts.size(), line->face);
        for (size_t c = 0; c < starts.size(); ++c) {
            const uint32_t cp = codePointAt(model.text, starts[c]);
            // A character keeps the line's face when it needs no glyph or the face maps it. If no
            // fallback font covers it either, it also stays on the line's face and is shaped with
            // that font's missing glyph.
            if (!needsGlyph(cp) || FT_Get_Char_Index(ft, cp) != 0) continue;
            if (const TitleFont* fallback = fallbackFor(model.style.font, cp))
                faceOf[c] = &face(*fallback, to26(px), model.place);
        }
        std::vector<hb_glyph_info_t> infos;
        std::vector<hb_glyph_position_t> positions;
        std::vector<SizedFace*> glyphFaces;
        // Groups consecutive characters that share a face into one run. Example: faces A A B A
        // give three runs, of two, one and one characters.
        for (size_t c = 0; c < starts.size();) {
            size_t end = c + 1;
            while (end < starts.size() && faceOf[end] == faceOf[c]) ++end;
            const uint32_t from = starts[c];
            const uint32_t to = end < starts.size() ? starts[end] : static_cast<uint32_t>(model.text.size());
            hb_font_t* font = hb_ft_font_create_referenced(faceOf[c]->face);
            // Unhinted advances: positions stay true to the outlines at any size.
            hb_ft_font_set_load_flags(font, FT_LOAD_NO_HINTING);
            hb_buffer_t* buffer = hb_buffer_create();
            // Character-level clusters keep a separate cluster for each code point instead of
            // merging marks into their base, so charOf can map every glyph back to its character
            // by byte offset.
            hb_buffer_set_cluster_level(buffer, HB_BUFFER_CLUSTER_LEVEL_CHARACTERS);
            // The whole text as context; clusters stay byte offsets into it.
            hb_buffer_add_utf8(buffer, model.text.data(), static_cast<int>(model.text.size()), from,
                               static_cast<int>(to - from));
            hb_buffer_guess_segment_properties(buffer);
            // Pens grow along the line whatever the script.
            hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
            hb_shape(font, buffer, nullptr, 0);
            unsigned int n = 0;
            const hb_glyph_info_t* runInfo = hb_buffer_get_glyph_infos(buffer, &n);
            const hb_glyph_position_t* runPos = hb_buffer_get_glyph_positions(buffer, &n);
            infos.insert(infos.end(), runInfo, runInfo + n);
            positions.insert(positions.end(), runPos, runPos + n);
            // Glyphs from the line's own face are tagged null, as Glyph.face expects. Only
            // fallback glyphs carry a face pointer.
            glyphFaces.insert(glyphFaces.end(), n, faceOf[c] == line->face ? nullptr : faceOf[c]);
            hb_buffer_destroy(buffer);
            hb_font_destroy(font);
            c = end;
        }
        const auto count = static_cast<unsigned int>(infos.size());
        const hb_glyph_info_t* info = infos.data();
        const hb_glyph_position_t* pos = positions.data();

        const size_t nChars = starts.size();
        // Maps a cluster byte offset to the character containing it by finding the last start at
        // or before it. Example: with starts {0, 1, 3}, cluster 2 lands in character 1.
        auto charOf = [&](uint32_t cluster) {
            const auto it = std::upper_bound(starts.begin(), starts.end(), cluster);
            return static_cast<size_t>(it == starts.begin() ? 0 : it - starts.begin() - 1);
        };
        // INT32_MIN marks characters that received no glyph, such as the inner letters of a
        // ligature. Their pens are filled in further down.
        std::vector<int32_t> pen(nChars, std::numeric_limits<int32_t>::min());
        line->characters.assign(nChars, Character{0, 0, 0, 0});
        // Far beyond any image before it can overflow the 26.6 words.
        constexpr int64_t kFar = int64_t{1} << 30;
        int64_t x = 0;
        for (unsigned int g = 0; g < count; ++g) {
            // The check runs before each glyph, so x has at most one advance beyond the limit when
            // it is cast to 32 bits.
            if (x > kFar || x < -kFar) fault(model.place, "the line is wider than 32767 pixels");
            const size_t c = charOf(info[g].cluster);
            Character& ch = line->characters[c];
            // The first glyph of a character fixes that character's pen and its glyph range. Later
            // glyphs of the same character only increase glyphCount.
            if (ch.glyphCount == 0) {
                ch.firstGlyph = g;
                pen[c] = static_cast<int32_t>(x);
            }
            ++ch.glyphCount;
            // HarfBuzz offsets grow upwards, while line coordinates grow downwards, hence the
            // negated y offset.
            Glyph glyph{info[g].codepoint, static_cast<int32_t>(x) + pos[g].x_offset, -pos[g].y_offset, 0, 0, 0, 0, false,
                        glyphFaces[g]};
            const FT_Face gf = glyphFaces[g] ? glyphFaces[g]->face : ft;
            // Ink boxes come from the unhinted outline's control box in 26.6 units. Glyphs without
            // outline points, such as a space, keep ink false and contribute no ink.
            if (FT_Load_Glyph(gf, glyph.id, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
                gf->glyph->format == FT_GLYPH_FORMAT_OUTLINE && gf->glyph->outline.n_points > 0) {
                FT_BBox box;
                FT_Outline_Get_CBox(&gf->glyph->outline, &box);
                glyph.inkL = static_cast<int32_t>(box.xMin);
                glyph.inkR = static_cast<int32_t>(box.xMax);
                // The outline's y axis points up, so the top of the ink is minus yMax and the
                // bottom is minus yMin.
                glyph.inkT = static_cast<int32_t>(-box.yMax);
                glyph.inkB = static_cast<int32_t>(-box.yMin);
                glyph.ink = glyph.inkR > glyph.inkL && glyph.inkB > glyph.inkT;
            }
            line->glyphs.push_back(glyph);
            x += pos[g].x_advance;
            // Letter spacing follows every character's last glyph, including the final character.
            // advanceEnd below subtracts it once so the line's right edge excludes that trailing
            // gap.
            const bool lastOfCharacter = g + 1 == count || charOf(info[g + 1].cluster) != c;
            if (lastOfCharacter) x += spacing;
        }
        if (x > kFar || x < -kFar) fault(model.place, "the line is wider than 32767 pixels");
        const auto end = static_cast<int32_t>(x);

        // Characters inside a ligature have no glyph of their own: they share
        // the ligature's advance evenly, like carets.
        for (size_t c = 0; c < nChars;) {
            if (pen[c] != std::numeric_limits<int32_t>::min()) {
                ++c;
                continue;
            }
            const size_t a = c == 0 ? 0 : c - 1;
            size_t b = c;
            while (b < nChars && pen[b] == std::numeric_limits<int32_t>::min()) ++b;
            const int32_t from = c == 0 ? 0 : pen[a];
            const int32_t to = b < nChars ? pen[b] : end;
            const size_t steps = b - a;
            for (size_t k = c; k < b; ++k)
                pen[k] = from + static_cast<int32_t>(static_cast<int64_t>(to - from) * static_cast<int64_t>(k - a) / static_cast<int64_t>(steps));
            c = b;
        }
        // Advances are the difference to the next pen, and the last character runs to end, so the
        // advances of a line sum exactly to end.
        for (size_t c = 0; c < nChars; ++c) {
            line->characters[c].pen = pen[c];
            line->characters[c].advance = (c + 1 < nChars ? pen[c + 1] : end) - pen[c];
        }

        // Metric words (the origin is set by the box).
        const Effects& e = line->effects;
        // Union of all inked glyph boxes in line coordinates; anyInk stays false when no glyph has
        // ink.
        int32_t inkL = 0, inkT = 0, inkR = 0, inkB = 0;
        bool anyInk = false;
        for (const Glyph& g : line->glyphs) {
            if (!g.ink) continue;
            const int32_t l = g.x + g.inkL, r = g.x + g.inkR, t = g.y + g.inkT, b = g.y + g.inkB;
            inkL = anyInk ? std::min(inkL, l) : l;
            inkR = anyInk ? std::max(inkR, r) : r;
            inkT = anyInk ? std::min(inkT, t) : t;
            inkB = anyInk ? std::max(inkB, b) : b;
            anyInk = true;
        }
        // Ascent and descent come from the primary face's size metrics, so fallback glyphs affect
        // the extents only through their ink.
        const int32_t ascent = static_cast<int32_t>(ft->size->metrics.ascender);
        const int32_t descent = static_cast<int32_t>(-ft->size->metrics.descender);
        const int32_t advanceEnd = nChars ? end - spacing : 0;
        VtLine& vt = line->vt;
        vt.charCount = static_cast<uint16_t>(nChars);
        // The top is the higher of the font's ascent and the ink, pushed out by the effects' reach
        // and floored to a whole pixel. Example: ink top -1600 with extTop 3 gives -1792, which is
        // already exactly 28 pixels.
        vt.top = floor64(std::min(-ascent, anyInk ? inkT : 0) - e.extTop * 64);
        vt.bottom = ceil64(std::max(descent, anyInk ? inkB : 0) + e.extBottom * 64);
        // A line with no characters has zero width but keeps the font's height, so it still takes
        // up vertical room in its box.
        if (nChars == 0) {
            vt.left = vt.right = 0;
        } else {
            vt.left = floor64(std::min(0, anyInk ? inkL : 0) - e.extLeft * 64);
            vt.right = ceil64(std::max(advanceEnd, anyInk ? inkR : 0) + e.extRight * 64);
            // Guarantees at least one pixel of width whenever the line has characters.
            if (vt.right <= vt.left) vt.right = vt.left + 64;
        }
        if ((vt.right - vt.left) / 64 > kMaxSide) fault(model.place, "the line is wider than 32767 pixels");
        if ((vt.bottom - vt.top) / 64 > kMaxSide) fault(model.place, "the line is taller than 32767 pixels");
        return line;
    }

    // Lays out every line first, because stacking needs each line's metric words. It then sizes
    // the box, places each line's origin inside it, and finally places the box on the frame.
    std::unique_ptr<BoxData> layBox(const TitleBox& model) {
        auto box = std::make_unique<BoxData>();
        box->vt.host = box.get();
        const double W = width_, H = height_;
        for (const TitleLine& l : model.lines) {
            auto line = layLine(l);
            line->box = box.get();
            line->index = static_cast<uint32_t>(box->lines.size());
            box->lines.push_back(std::move(line));
        }

        // Baselines by the fonts' ascent and descent, from 0 at the first.
        const double spacingPx = model.spacing.pixels(H);
        if (std::fabs(spacingPx) > kMaxSide) fault(model.place, "the line spacing is out of range");
        const int32_t spacing = to26(spacingPx);
        std::vector<int32_t> baseline(box->lines.size(), 0);
        int64_t top64 = 0, bottom64 = 0, at = 0;
        int32_t contentWidth = 0;
        for (size_t k = 0; k < box->lines.size(); ++k) {
            const LineData& line = *box->lines[k];
            const FT_Size_Metrics& m = line.face->face->size->metrics;
            if (k > 0) {
                const FT_Size_Metrics& before = box->lines[k - 1]->face->face->size->metrics;
                // Each baseline sits below the previous one by the previous font's descent, plus
                // this font's ascent, plus the box's line spacing. Example: descender -384 and
                // ascender 1536 with no spacing move the baseline 1920, which is 30 px.
                at += -before.descender + m.ascender + spacing;
                // Bounds the running baseline at four times the largest side, so the int32 cast
                // below cannot overflow. The true height check follows the loop.
                if (at > int64_t{kMaxSide} * 64 * 4 || at < -int64_t{kMaxSide} * 64 * 4)
                    fault(model.place, "the box is taller than 32767 pixels");
            }
            baseline[k] = static_cast<int32_t>(at);
            const int64_t top = at + line.vt.top, bottom = at + line.vt.bottom;
            top64 = k == 0 ? top : std::min(top64, top);
            bottom64 = k == 0 ? bottom : std::max(bottom64, bottom);
            contentWidth = std::max(contentWidth, line.vt.right - line.vt.left);
        }
        if (bottom64 - top64 > int64_t{kMaxSide} * 64) fault(model.place, "the box is taller than 32767 pixels");
        const auto contentTop = static_cast<int32_t>(top64);
        const int32_t contentHeight = static_cast<int32_t>(bottom64 - top64);

        // Both paddings are measured against the frame height, then converted to 26.6.
        const int32_t padX = to26(model.paddingX.pixels(H)), padY = to26(model.paddingY.pixels(H));
        // An explicit width is measured against the frame width. Without one, the box wraps its
        // widest line plus padding on both sides.
        const double boxW = model.width ? model.width->pixels(W) : (contentWidth + 2.0 * padX) / 64.0;
        const double boxH = model.height ? model.height->pixels(H) : (contentHeight + 2.0 * padY) / 64.0;
        // The 1e-9 margin stops floating-point noise just above a whole number, such as
        // 120.0000000001, from rounding up a whole extra pixel. Every side is at least one pixel.
        const int32_t w = std::max<int32_t>(1, static_cast<int32_t>(std::ceil(boxW - 1e-9)));
        const int32_t h = std::max<int32_t>(1, static_cast<int32_t>(std::ceil(boxH - 1e-9)));
        if (boxW > kMaxSide || boxH > kMaxSide) fault(model.place, "the box is larger than 32767 pixels");
        // A box image is made whole at every page change: a box may be long
        // (a ticker's line) or larger than the frame, but not hold more
        // pixels than sixteen frames (or 8 million for small frames).
        if (double(w) * double(h) > std::max(16.0 * W * H, double(1 << 23)))
            fault(model.place, "the box is " + std::to_string(w) + " x " + std::to_string(h) +
                                   " pixels, more than sixteen frames of " + std::to_string(int64_t(W)) + " x " +
                                   std::to_string(int64_t(H)));
        box->width = w;
        box->height = h;

        // Inner size is in 26.6 units. shiftY first moves the top of the content down onto the top
        // padding, and the vertical alignment then adds part or all of the spare room. Example:
        // innerH 6400 and content 4000 gain 1200 when centred.
        const int32_t innerW = w * 64 - 2 * padX, innerH = h * 64 - 2 * padY;
        int32_t shiftY = padY - contentTop;
        if (model.valign == TitleVAlign::middle) shiftY += (innerH - contentHeight) / 2;
        if (model.valign == TitleVAlign::bottom) shiftY += innerH - contentHeight;
        for (size_t k = 0; k < box->lines.size(); ++k) {
            VtLine& vt = box->lines[k]->vt;
            const int32_t lineW = vt.right - vt.left;
            int32_t left = padX;  // of the line's image
            if (model.align == TitleAlign::centre) left += (innerW - lineW) / 2;
            if (model.align == TitleAlign::right) left += innerW - lineW;
            // Whole pixels, so that every image of the line sits on the pixel grid.
            vt.xOrigin = floor64(left - vt.left + 32);
            vt.yOrigin = floor64(baseline[k] + shiftY + 32);
        }

        // A missing position centres the box on that axis; x and y are then rounded half up to
        // whole pixels.
        const double x = model.x ? model.x->pixels(W) : (W - w) / 2.0;
        const double y = model.y ? model.y->pixels(H) : (H - h) / 2.0;
        // Limits the position before the casts to int32, so those conversions stay in range.
        if (std::fabs(x) > 1e6 || std::fabs(y) > 1e6) fault(model.place, "the box lies too far off the canvas");
        const auto px = static_cast<int32_t>(std::floor(x + 0.5)), py = static_cast<int32_t>(std::floor(y + 0.5));
        box->vt.x = px * 64;
        box->vt.y = py * 64;
        box->vt.right = (px + w) * 64;
        box->vt.bottom = (py + h) * 64;
        box->background = model.background;
        box->backgroundColour = studioFromRgb(model.backgroundColour);
        // Opacity becomes an 8-bit key rounded to nearest: 0.5 gives lround(127.5), which is 128.
        box->backgroundKey = static_cast<uint8_t>(std::lround(model.backgroundOpacity * 255.0));
        // The corner radius is clamped to half the shorter side, so a rounded box can become a
        // pill but never overlaps itself.
        box->radius = std::min({model.radius.pixels(H), w / 2.0, h / 2.0});
        return box;
    }

    TitleData& title_;
    int32_t width_, height_;
};

}  // namespace

// Builds warnings for visible code points that neither the line's own font nor any font in its
// sorted fontconfig list covers. It works with its own FreeType library, caches faces by file and
// index, and caches font sets by name, freeing all of them before it returns.
std::vector<std::string> missingCharacters(const TitleModel& model) {
    std::vector<std::string> messages;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return messages;
    std::vector<std::pair<std::string, FT_Face>> faces;  // by file and index
    auto faceOf = [&](const TitleFont& font) -> FT_Face {
        const std::string key = font.file + "#" + std::to_string(font.index);
        for (const auto& [k, f] : faces)
            if (k == key) return f;
        FT_Face f = nullptr;
        // A font that fails to open is cached as null, so it is not retried and its lines are
        // skipped below.
        if (FT_New_Face(library, font.file.c_str(), font.index, &f) != 0) f = nullptr;
        faces.emplace_back(key, f);
        return f;
    };
    hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
    // Fallback fonts (as the layout uses them): fontconfig's sorted list of
    // the line's font.
    std::vector<std::pair<std::string, FcFontSet*>> sorted;
    auto anyFontHas = [&](const std::string& family, uint32_t cp) {
        FcFontSet* set = nullptr;
        bool known = false;
        for (const auto& [name, s] : sorted)
            if (name == family) {
                set = s;
                known = true;
            }
        if (!known) {
            if (FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family.c_str()))) {
                FcConfigSubstitute(FcConfigGetCurrent(), pattern, FcMatchPattern);
                FcDefaultSubstitute(pattern);
                FcResult result = FcResultNoMatch;
                set = FcFontSort(FcConfigGetCurrent(), pattern, FcTrue, nullptr, &result);
                FcPatternDestroy(pattern);
            }
            sorted.emplace_back(family, set);
        }
        // Unlike fallbackFor, any font in the sorted list counts here as long as its charset
        // covers cp, whether or not it is scalable or has a file.
        for (int i = 0; set && i < set->nfont; ++i) {
            FcCharSet* chars = nullptr;
            if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &chars) == FcResultMatch && FcCharSetHasChar(chars, cp))
                return true;
        }
        return false;
    };
    for (const TitlePage& page : model.pages)
        for (const TitleBox& box : page.boxes)
            for (const TitleLine& line : box.lines) {
                FT_Face face = faceOf(line.style.font);
                std::vector<uint32_t> starts;
                // Lines whose font cannot open or whose text is not UTF-8 are skipped here.
                if (!face || !splitCharacters(line.text, starts)) continue;
                std::string text, codes;
                for (size_t i = 0; i < line.text.size();) {
                    const auto b0 = static_cast<unsigned char>(line.text[i]);
                    const size_t n = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
                    uint32_t cp = n == 1 ? b0 : b0 & (0x7F >> n);
                    for (size_t k = 1; k < n && i + k < line.text.size(); ++k)
                        cp = (cp << 6) | (static_cast<unsigned char>(line.text[i + k]) & 0x3F);
                    const hb_unicode_general_category_t cat = hb_unicode_general_category(unicode, cp);
                    const bool visible = cat != HB_UNICODE_GENERAL_CATEGORY_SPACE_SEPARATOR &&
                                         cat != HB_UNICODE_GENERAL_CATEGORY_FORMAT &&
                                         cat != HB_UNICODE_GENERAL_CATEGORY_CONTROL;
                    // Each code point is tested on its own, marks included. Collection stops once
                    // the quoted text reaches 64 bytes, which keeps the warning short.
                    if (visible && FT_Get_Char_Index(face, cp) == 0 && !anyFontHas(line.style.font.name, cp) &&
                        text.size() < 64) {
                        text += line.text.substr(i, n);
                        char code[16];
                        std::snprintf(code, sizeof code, "%sU+%04X", codes.empty() ? "" : ", ", static_cast<unsigned>(cp));
                        codes += code;
                    }
                    i += n;
                }
                if (!text.empty())
                    messages.push_back(model.source + (line.place.empty() ? "" : ": " + line.place) + ": " +
                                       "no installed font has \"" + text + "\" (" + codes +
                                       "); they show as empty boxes");
            }
    for (auto& [k, f] : faces)
        if (f) FT_Done_Face(f);
    for (auto& [k, set] : sorted)
        if (set) FcFontSetDestroy(set);
    FT_Done_FreeType(library);
    return messages;
}

// Checks the frame size, starts a FreeType library for the title, and runs the layout. On any
// failure it fills error and returns null. On success it gives up ownership to the returned
// handle, which points at the title's vt.
TitleHandle buildTitle(const TitleModel& model, int32_t frameWidth, int32_t frameHeight, std::string& error) {
    if (frameWidth < 1 || frameHeight < 1 || frameWidth > kMaxSide || frameHeight > kMaxSide) {
        error = model.source + ": the frame size " + std::to_string(frameWidth) + "x" + std::to_string(frameHeight) +
                " is not usable";
        return nullptr;
    }
    // Until release, the unique_ptr owns the title, so every early return also closes the faces
    // already opened and the library, through ~TitleData.
    auto data = std::make_unique<TitleData>();
    data->vt.host = data.get();
    if (FT_Init_FreeType(&data->library) != 0) {
        error = model.source + ": the font library cannot start";
        return nullptr;
    }
    try {
        // The Layout is a temporary: its fallback font sets are destroyed when it goes out of
        // scope. The title keeps only its own copies of the font file names.
        Layout(*data, frameWidth, frameHeight).run(model);
    } catch (const LayoutFault& f) {
        error = model.source + ": " + f.place + ": " + f.what;
        return nullptr;
    }
    TitleData* raw = data.release();
    return TitleHandle(&raw->vt);
}

}  // namespace qbxhost
