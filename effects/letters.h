// The pieces of the letter and line effects: every character (or every text
// line) of the page on screen as a node of its own, and the laws that move
// each piece as a small box over the video.
//
// The list follows the title layer cache: built right after the cache is
// built for a page, freed whenever the cache is freed and at destroy.
// Piece images are made when a piece is first drawn and kept with the list.
#pragma once
#include <cstdint>

#include "failure.h"
#include "layer_cache.h"
#include "operator.h"
#include "random.h"
#include "vlchain.h"
#include "vlimages.h"
#include "vltext.h"

namespace effects {

enum class PieceKind : uint8_t { character, line };

// The six random values of a flying character, drawn at list building.
struct FlightValues {
    float rx, ry, rs;  // x and y factors of the start place, size factor
    float ra, rb, rc;  // start angles, degrees
};

// One character (kind character) or one text line (kind line) of the page.
struct LetterNode {
    ChainNode node;
    VtLine* line;
    int32_t index;      // the character within its line (characters only)
    HostImage* image;   // null until first needed; B, G, R, key once made
    int32_t penX;       // 1/64 pixel, from the line's box (characters only)
    int32_t boxX, boxY; // the piece's text box on the canvas, 1/64 pixel
    int32_t hasInk;     // 1 when some pixel of the image has a non-zero key
    FlightValues flight;  // qbx13 only
};

// Holds the pieces of the page the layer cache holds (the driver keeps the
// two in step).
struct LetterList {
    ChainList letterList;
};


// Six values of the sequence for one character, in the order rx, ry, rs, ra,
// rb, rc; the x and y factors keep out of -4..4 and -3.2..3.2, so that a
// flying character starts off the title.
FlightValues drawFlightValues(RandomSequence& random);
// The values of six given draws (0 to 32767).
FlightValues flightValues(const int32_t v[6]);

// Builds the pieces of the field's page: the page walk takes
// fieldNumber / period + 1 steps and keeps the last page found.  Characters
// draw their flight values when `random` is given.  0, or -1 after logging
// with the partial list freed.  A period of 0 (fewer fields than pages)
// builds an empty list.
int32_t buildLetterList(LetterList& list, PieceKind kind, const OperatorMessage& message, uint32_t period,
                        RandomSequence* random, const FailureSite& site, const LetterLog& log,
                        NodeAllocator allocateNode = nullptr);
// Removes every node, freeing its image if it has one.
void freeLetterList(LetterList& list);

// Makes the piece's image when it has none: the character, or the whole
// line, converted in place to B, G, R, key, and whether it has ink.  False
// (after logging) when the image cannot be made; the next field tries again.
bool ensurePieceImage(LetterNode& piece, PieceKind kind, const FailureSite& site, int32_t logLine);

// ---- the laws ----------------------------------------------------------------

enum class LetterLaw : uint8_t {
    wave,       // qbx12: characters lifted by a wave along the text
    lineWave,   // qbx16: lines lifted, the phase from the line's height
    spin,       // qbx11, qbx15: three speeds from the page start
    pulse,      // qbx14: characters pulsing in size
    linePulse,  // qbx17: lines pulsing in size
    flight,     // qbx13: characters flying in and out
};

constexpr PieceKind pieceKind(LetterLaw law) {
    return law == LetterLaw::lineWave || law == LetterLaw::linePulse ? PieceKind::line : PieceKind::character;
}

// What a law reads of one piece and of the field.
struct PieceInput {
    int32_t imageWidth, imageHeight;  // w, h: the piece image, pixels
    int32_t imageX, imageY;           // the piece image's position fields, pixels
    int32_t penX;                     // characters: 1/64 pixel
    int32_t boxX, boxY;               // 1/64 pixel
    int32_t canvasWidth, canvasHeight;  // W, H: the frame
    uint32_t pageField;               // G: the field's index within its page
    float envelope;                   // g: the page envelope
    double rate;                      // r: 50 or 60 fields a second
    FlightValues flight;              // qbx13
};

// The settings a law reads: base angles (8, 9, 10) and the three numbers
// (11, 12, 13: amplitude, speed and density, or the spin's three speeds).
struct LawSettings {
    int32_t pitch, bank, heading;
    int32_t a, s, d;
};

struct PiecePose {
    double scaleX, scaleY, scaleZ;
    double offsetX, offsetY;
    double pitch, bank, heading;
};

PiecePose applyLetterLaw(LetterLaw law, const PieceInput& in, const LawSettings& settings);

}  // namespace effects
