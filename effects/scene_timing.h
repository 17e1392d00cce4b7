// When the scene transitions run: the page period, the length of one
// transition and the field's place in them, and the moment of a scene that
// a field shows.  Recomputed at every render call from the render message
// and the transition length, so nothing here is kept between fields.
#pragma once
#include <cstdint>

namespace effects {

enum class TransitionLayout : uint8_t {
    inAndOut,  // qbx1: each page flies in at the start of its period and out at its end
    crossing,  // qbx2, qbx10: at each page change the new page comes in while the old one goes
};

struct TransitionTiming {
    uint32_t length;  // L: fields of one transition (0: none ever runs)
    uint32_t period;  // P: fields of one page (0: no page to show)
    uint32_t hold;    // fields of a period in which the page stands flat (crossing)
    uint32_t page;    // U: the field's page, from 1 (0 when there is no period)
    uint32_t phase;   // the field's place within its period
};

// transitionFrames is T of the number entry (frames); L = 2 T fields before
// the clamps.  Products are formed in 64 bits so that no setting a host can
// send wraps them.
inline TransitionTiming transitionTiming(TransitionLayout layout, uint32_t fieldCount, uint32_t pages,
                                         uint32_t transitionFrames, uint32_t fieldNumber) {
    TransitionTiming t{};
    uint64_t length = 2 * uint64_t(transitionFrames);
    uint64_t period = 0;
    if (pages == 0) {
        // A title without pages shows nothing: one long period of empty hold
        // fields, so that a random scene choice is not made again at every field.
        length = 0;
        period = fieldCount > 0 ? fieldCount : 1;
        t.hold = uint32_t(period);
    } else if (layout == TransitionLayout::inAndOut) {
        period = fieldCount / pages;
        if (period < 2 * length) length = period / 2;
        t.hold = uint32_t(period - 2 * length);
    } else {
        if (uint64_t(fieldCount) < uint64_t(pages) * length * 2) length = fieldCount / (uint64_t(pages) * 2);
        period = (fieldCount - length) / pages;
        if (period < 1) period = 1;
        if (period < 2 * length) {
            t.hold = 0;
            length = period / 2;
        } else {
            t.hold = uint32_t(period - 2 * length);
        }
    }
    t.length = uint32_t(length);
    t.period = uint32_t(period);
    if (t.period != 0) {
        t.page = fieldNumber / t.period + 1;
        t.phase = fieldNumber - t.period * (fieldNumber / t.period);
    }
    return t;
}

// The moment of a scene: sceneTime = A / B x 16.666666 and the light's fade
// progress A / B, in single precision; an A above B counts modulo B.  A B of
// 0 (a transition of one field) gives the scene's start, where the page lies
// flat.
struct SceneMoment {
    float sceneTime;
    double lightFade;
};

inline constexpr float kSceneEnd = 16.666666f;

inline SceneMoment sceneMoment(uint64_t a, uint64_t b) {
    if (b == 0) return {0.0f, 0.0};
    if (a > b) a %= b;
    const float fraction = float(a) / float(b);
    return {fraction * kSceneEnd, double(fraction)};
}

inline constexpr SceneMoment kSceneStart{0.0f, 0.0}, kSceneFinish{kSceneEnd, 1.0};

// The in-scene plays backwards over the L fields of a transition: its end
// at the first field, its start (the page flat) at the last.  A transition
// of a single field shows `oneField`: qbx1 and qbx10 the start, so that the
// field is the hold field that follows; qbx2 the end, so that the old page,
// which its out-scene still shows flat, is not overlaid by the new one.
inline SceneMoment inSceneMoment(uint32_t length, uint32_t phase, SceneMoment oneField = kSceneStart) {
    if (length == 0 || phase >= length) return kSceneStart;
    if (length == 1) return oneField;
    return sceneMoment((uint64_t(length) - phase - 1) * 20, uint64_t(length) * 20 - 20);
}

// qbx2's out-scene plays forwards from its start and stops a field short of
// its end.
inline SceneMoment crossingOutSceneMoment(uint32_t length, uint32_t phase) {
    return sceneMoment(uint64_t(phase) * 20, uint64_t(length) * 20);
}

// qbx1's out-scene plays forwards over the last R fields of the period,
// from its start to its end.
inline SceneMoment leavingSceneMoment(uint32_t length, uint32_t period, uint32_t phase) {
    if (length == 0 || uint64_t(phase) + length < period) return {0.0f, 0.0};
    return sceneMoment((uint64_t(phase) + length - period) * 20, uint64_t(length) * 20 - 20);
}

}  // namespace effects
