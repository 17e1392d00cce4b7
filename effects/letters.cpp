/*
 * Builds and draws the pieces of the letter and line effects: one node per character, or per text
 * line, of the field's page. buildLetterList walks to the page and fills the list through
 * addCharacters or addLines, recording each piece's line and box position and, for the flight law,
 * six random flight values. Any failure frees the whole list. ensurePieceImage makes a piece's
 * image the first time it is drawn and keeps it in the node until freeLetterList. applyLetterLaw
 * turns a piece's place and the effect's settings into the scale, view offset and angles for one
 * field.
 */
#include "letters.h"

#include <cmath>
#include <cstdlib>

#include "colour.h"
#include "vlfields.h"

namespace effects {
namespace {

void appendPiece(LetterList& list, LetterNode* piece) { listAddTail(&list.letterList, &piece->node); }

// The page of the field: fieldNumber / period + 1 steps of the walk; past
// the last page the walk keeps the last page it found.
VtPage* walkToPage(VtTitle* title, uint32_t fieldNumber, uint32_t period) {
    VtPage* found = nullptr;
    // The caller makes sure period is not 0. E.g. field 500 with period 83 needs 7 steps, but the
    // k <= pages bound stops a 3-page title after at most 4 calls, and found keeps the last page
    // vtNextPage gave.
    const uint32_t steps = fieldNumber / period + 1;
    const uint32_t pages = title->pageCount;
    for (uint32_t k = 0; k < steps && k <= pages; ++k) {
        VtPage* next = vtNextPage(title, found);
        if (next == nullptr) break;
        found = next;
    }
    return found;
}

// A failure leaves no partial list: everything built so far is freed before the failure is logged.
int32_t fail(LetterList& list, const FailureSite& site, int32_t line) {
    freeLetterList(list);
    logFailure(site, line);
    return -1;
}

int32_t addCharacters(LetterList& list, VtPage* page, RandomSequence* random, const FailureSite& site,
                      const LetterLog& log, NodeAllocator allocateNode) {
    for (VtBox* box = vtNextBox(page, nullptr); box; box = vtNextBox(page, box)) {
        for (VtLine* line = vtNextLine(box, nullptr); line; line = vtNextLine(box, line)) {
            if (line->charCount == 0) continue;
            VtRect rect;
            // A line whose bounding box cannot be found stops the whole build.
            if (vtBoundingBox(line, &rect, 0, line->charCount) != 0) return fail(list, site, log.boundingBox);
            for (int32_t i = 0; i < line->charCount; ++i) {
                auto* piece = static_cast<LetterNode*>(allocateNode(sizeof(LetterNode)));
                if (piece == nullptr) return fail(list, site, log.node);
                *piece = LetterNode{};
                piece->line = line;
                piece->index = i;
                // Box positions and the pen position are kept in the 1/64-pixel units that
                // applyLetterLaw divides by 64.
                piece->boxX = box->x;
                piece->boxY = box->y;
                VtPoint pen;
                if (vtPenPosition(line, &pen, i) != 0) {
                    std::free(piece);  // not in the list yet
                    return fail(list, site, log.penPosition);
                }
                piece->penX = pen.x;
                // Flight values are drawn once per character when the list is built, so a piece
                // keeps its path for the whole page.
                if (random) piece->flight = drawFlightValues(*random);
                appendPiece(list, piece);
            }
        }
    }
    return 0;
}

// Every line of every box, the empty ones too: they keep their place in the
// list and are passed over when drawn, having no ink.
int32_t addLines(LetterList& list, VtPage* page, const FailureSite& site, const LetterLog& log,
                 NodeAllocator allocateNode) {
    for (VtBox* box = vtNextBox(page, nullptr); box; box = vtNextBox(page, box)) {
        for (VtLine* line = vtNextLine(box, nullptr); line; line = vtNextLine(box, line)) {
            if (line->charCount != 0) {
                VtRect rect;
                if (vtBoundingBox(line, &rect, 0, line->charCount) != 0) return fail(list, site, log.boundingBox);
            }
            auto* piece = static_cast<LetterNode*>(allocateNode(sizeof(LetterNode)));
            if (piece == nullptr) return fail(list, site, log.node);
            *piece = LetterNode{};
            // A line piece keeps index and penX at 0; it is drawn from the image of its whole
            // line.
            piece->line = line;
            piece->boxX = box->x;
            piece->boxY = box->y;
            appendPiece(list, piece);
        }
    }
    return 0;
}

// Whether some pixel of a converted piece (B, G, R, key) has a key.
bool hasKey(const HostImage& image) {
    // Negative sizes count as 0, so the loop does not run. Byte 3 of each 4-byte pixel is the key.
    const size_t count = size_t(image.width > 0 ? image.width : 0) * size_t(image.height > 0 ? image.height : 0);
    for (size_t i = 0; i < count; ++i)
        if (image.pixels[4 * i + 3] != 0) return true;
    return false;
}

// The wave's argument is divided by this number, not multiplied by it: one
// whole wave spans 2 pi x 2 pi units of the argument.  The look of the
// effects (and the presets made for it) rest on that.
constexpr double kWaveDivisor = 6.283185;

// E.g. a 24-pixel-wide piece on a 720-pixel canvas gives 0.0333.
double scaledBy(int32_t size, int32_t canvas) { return double(size) / double(canvas); }

}  // namespace

// Maps six values centred on 16383. E.g. v[0] 0 gives rx -5, and v[0] 16383 gives 0, which becomes
// 4; rs is 4 at v[2] 32767; each angle reaches ±720 at v 0 and 32766.
FlightValues flightValues(const int32_t v[6]) {
    FlightValues f;
    f.rx = float(v[0] - 16383) * 5.0f / 16383.0f;
    // Values in the middle band are pushed out to its edges, so rx is at least 4 in size and ry at
    // least 3.2; exactly 0 counts as positive.
    if (f.rx >= -4.0f && f.rx <= 4.0f) f.rx = f.rx < 0.0f ? -4.0f : 4.0f;
    f.ry = float(v[1] - 16383) * 4.0f / 16383.0f;
    if (f.ry >= -3.2f && f.ry <= 3.2f) f.ry = f.ry < 0.0f ? -3.2f : 3.2f;
    f.rs = float(v[2]) * 4.0f / 32767.0f;
    f.ra = float(v[3] - 16383) * 720.0f / 16383.0f;
    f.rb = float(v[4] - 16383) * 720.0f / 16383.0f;
    f.rc = float(v[5] - 16383) * 720.0f / 16383.0f;
    return f;
}

FlightValues drawFlightValues(RandomSequence& random) {
    int32_t v[6];
    // Six draws in order: rx, ry, rs and the three angles, so each character takes six values of
    // the sequence.
    for (int32_t& value : v) value = random.next();
    return flightValues(v);
}

int32_t buildLetterList(LetterList& list, PieceKind kind, const OperatorMessage& message, uint32_t period,
                        RandomSequence* random, const FailureSite& site, const LetterLog& log,
                        NodeAllocator allocateNode) {
    // The old list is freed and the head set up again, so a new build never appends to old nodes.
    freeLetterList(list);
    listInit(&list.letterList);
    if (!message.title) {
        logFailure(site, log.noTitle);
        return -1;
    }
    // malloc as the default matches the std::free in freeLetterList.
    if (!allocateNode) allocateNode = std::malloc;
    // Without a page period nothing is shown (and nothing is divided by 0).
    if (period != 0) {
        VtPage* page = walkToPage(message.title, message.fieldNumber, period);
        // Reached only when the first vtNextPage already returns null, e.g. for a title without
        // pages.
        if (page == nullptr) {
            logFailure(site, log.noPage);
            return -1;
        }
        const int32_t r = kind == PieceKind::character ? addCharacters(list, page, random, site, log, allocateNode)
                                                       : addLines(list, page, site, log, allocateNode);
        // The failing builder has already freed the list and logged.
        if (r != 0) return -1;
    }
    return 0;
}

void freeLetterList(LetterList& list) {
    while (ChainNode* node = listRemHead(&list.letterList)) {
        auto* piece = reinterpret_cast<LetterNode*>(node);
        // Only pieces drawn at least once have an image; it came from vtCreateLineImage and goes
        // back through vtFreeLineImage.
        if (piece->image) vtFreeLineImage(piece->image);
        std::free(piece);
    }
}

bool ensurePieceImage(LetterNode& piece, PieceKind kind, const FailureSite& site, int32_t logLine) {
    // The image is made on first use and kept for the later fields of the same page.
    if (piece.image) return true;
    // A character piece takes one character at its index; a line piece takes its whole line.
    piece.image = kind == PieceKind::character ? vtCreateLineImage(piece.line, piece.index, 1, 0)
                                               : vtCreateLineImage(piece.line, 0, piece.line->charCount, 0);
    if (!piece.image) {
        // A failed image leaves image null, so each later field tries again and logs again.
        logFailure(site, logLine);
        return false;
    }
    convertImageToRgb(*piece.image);
    // The key byte is read only after conversion; a space or an empty line gives no key, so the
    // driver skips it.
    piece.hasInk = hasKey(*piece.image) ? 1 : 0;
    return true;
}

PiecePose applyLetterLaw(LetterLaw law, const PieceInput& in, const LawSettings& settings) {
    const int32_t W = in.canvasWidth, H = in.canvasHeight, w = in.imageWidth, h = in.imageHeight;
    const int32_t halfW = W / 2, halfH = H / 2, halfw = w / 2, halfh = h / 2;
    // Character: box x plus pen x, both in 1/64 pixels, added in 64 bits before the division;
    // line: box x in pixels plus the image's own x.
    const double px = pieceKind(law) == PieceKind::character ? double(int64_t(in.boxX) + in.penX) / 64.0
                                                             : double(in.boxX) / 64.0 + in.imageX;
    const double py = double(in.boxY) / 64.0 + in.imageY;
    // The piece's centre in view units with the sign reversed: on W 720, a 20-pixel piece at px 0
    // gives (0 - 360 + 10) / 360 * -3.6 = 3.5, and one at px 700 gives -3.5.
    const double baseX = (px - halfW + halfw) / halfW * -3.6;
    const double baseY = (py - halfH + halfh) / halfH * -2.88;
    const float g = in.envelope;
    const double G = in.pageField;
    // time grows with the field's place in the page: speed 50 at page field 40 gives 20.
    const double time = double(settings.s) * G / 100.0;

    PiecePose pose{};
    // By default the piece is its pixel size scaled by the envelope, 0.25 deep.
    pose.scaleX = scaledBy(w, W) * g;
    pose.scaleY = scaledBy(h, H) * g;
    pose.scaleZ = 0.25 * g;
    pose.offsetX = baseX;
    pose.offsetY = baseY;
    pose.pitch = settings.pitch, pose.bank = settings.bank, pose.heading = settings.heading;

    switch (law) {
        case LetterLaw::wave:
        case LetterLaw::lineWave: {
            // The wave along the text: the character's place, or the line's
            // height (pixels plus the box's 1/64 pixels, added as they are).
            const double phase = law == LetterLaw::wave
                                     ? px * settings.d / W
                                     : double(int64_t(in.imageY) + in.boxY) / 64.0 * settings.d * 0.25;
            // A is in pixels and is added to py before the mapping: amplitude 100 on a 576-line
            // canvas gives ±144 for the wave and ±57.6 for the line wave.
            const double A = std::sin((time - phase) / kWaveDivisor) * settings.a * H /
                             (law == LetterLaw::wave ? 400.0 : 1000.0);
            pose.offsetY = (A + py - halfH + halfh) / halfH * -2.88;
            break;
        }
        case LetterLaw::spin: {
            // Each speed times G as an integer, then single precision, then
            // divided by the field rate.
            auto turned = [&](int32_t start, int32_t speed) {
                // E.g. page field 50, speed 90 and rate 50 turn the angle 90 from its start.
                return double(start) + double(float(int64_t(in.pageField) * speed)) / in.rate;
            };
            pose.pitch = turned(settings.pitch, settings.a);
            pose.bank = turned(settings.bank, settings.s);
            pose.heading = turned(settings.heading, settings.d);
            break;
        }
        case LetterLaw::pulse: {
            // O is the wave times amplitude / 1000: amplitude 100 adds up to ±0.1 to both scale
            // fractions and to the depth.
            const double O = std::sin((time - px * settings.d / W) / kWaveDivisor) * (settings.a / 100.0) / 10.0;
            pose.scaleX = (scaledBy(w, W) + O) * g;
            pose.scaleY = (scaledBy(h, H) + O) * g;
            pose.scaleZ = (O + 0.25) * g;
            break;
        }
        case LetterLaw::linePulse: {
            // The line's height here is its image's y plus its box's x, as the
            // look has always had it.
            const double phase = double(int64_t(in.imageY) + in.boxX) / 64.0 * settings.d * 0.25;
            const double O = std::sin((time - phase) / kWaveDivisor) * settings.a / 100.0;
            // With amplitude 100, x grows by up to ±0.1, y by ±0.05 and the depth by ±0.1.
            pose.scaleX = (scaledBy(w, W) + O / 10.0) * g;
            pose.scaleY = (scaledBy(h, H) + O / 20.0) * g;
            pose.scaleZ = (O / 10.0 + 0.25) * g;
            break;
        }
        case LetterLaw::flight: {
            const FlightValues& f = in.flight;
            // rest = 1 - g blends the drawn start into the settled pose: at envelope 0 the piece
            // has scale rs, offsets of base times rx and ry, and the drawn angles; at envelope 1
            // it has scale 1, its own place and the set angles.
            const float rest = 1.0f - g;
            const float size = f.rs * rest + g;
            pose.scaleX = scaledBy(w, W) * size;
            pose.scaleY = scaledBy(h, H) * size;
            pose.scaleZ = 0.25 * size;
            pose.offsetX = baseX * (f.rx * rest + g);
            pose.offsetY = baseY * (f.ry * rest + g);
            pose.pitch = float(settings.pitch) * g + f.ra * rest;
            pose.bank = float(settings.bank) * g + f.rc * rest;
            pose.heading = float(settings.heading) * g + f.rb * rest;
            break;
        }
    }
    return pose;
}

}  // namespace effects
