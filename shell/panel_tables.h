// The settings panels as data: one table of elements per panel kind, read by
// the one panel runner (shell/panels.cpp).  A plug-in names its panels in
// its table (src/QBXn.cpp), one per panel entry.
#pragma once
#include <cstdint>
#include <span>

enum class ElementKind : uint8_t { slider, popup, colour, button };

// What a change of an element does after its value is stored.
enum ElementAction : uint8_t {
    kStoreOnly = 0,
    kRestartPreview = 1u << 0,  // the effect is set up anew for the preview
    kApplyRules = 1u << 1,      // the panel's enable rules follow the new value
};

struct ChoiceSpec {
    std::span<const uint16_t> ids;  // string identifiers, or toolkit image identifiers
    bool images;
};

struct ElementSpec {
    ElementKind kind;
    uint16_t label;
    int8_t field;  // settings record index; -1 for the preview button
    int32_t minimum = 0, maximum = 0;  // sliders
    uint16_t unit = 0;                 // sliders: unit text identifier
    uint32_t style = 0;                // sliders
    const ChoiceSpec* choices = nullptr;  // popups
    int32_t key = 0;                      // keyboard shortcut
    uint8_t actions = kStoreOnly;         // ElementAction bits
    uint16_t x = 0, w = 0;  // 0: the panel's column and element width
};

// The enable rules of a panel, in terms of its element rows (from 0).
enum class PanelRule : uint8_t {
    none,
    appearance,        // surface rule: row 0 at 0 disables rows 1 to 5; depth rule: row 5 needs row 4 (box depth) not 0
    appearanceNoAa,    // the surface rule over rows 1 to 4; there is no row 5
    sceneSeed,         // seed rule: row 4 (the seed) needs row 0 or row 2 at 0 (a random scene)
    singleSceneSeed,   // row 2 (the seed) needs row 0 at 0; created disabled otherwise
    ball,              // row 0: 0 disables rows 1 to 3, 1 enables 1 and 2 only, 2 or more all three
};

// How the live preview's time runs at the idle ticks.
enum class PreviewTime : uint8_t {
    still,    // every picture at time 0
    running,  // time advances by one tenth of a second per tick and wraps after 100000
};

struct PanelSpec {
    const char* kind;  // a short name for people: "position", "motion", ...
    uint16_t width;    // requester client width
    uint16_t column;   // x of the element column
    uint16_t elementWidth;
    bool livePreview;
    PreviewTime time;
    PanelRule rule;
    std::span<const ElementSpec> elements;  // in creation (row) order; the preview button last
};

constexpr int32_t kPreviewTimeWrap = 100000;

namespace panel_tables {

constexpr uint16_t kUnitPercent = 997, kUnitDegrees = 998, kUnitNone = 999;
constexpr uint32_t kSliderStyle = 0x130000, kSliderStyleB = 0x120000, kSliderDisabled = 0x120002;
constexpr int32_t kPreviewKey = 0xE010;

inline constexpr uint16_t kSurfaceIds[] = {182, 183, 184};
inline constexpr uint16_t kLightIds[] = {33, 21, 22, 23, 24, 25, 26, 27, 28};
inline constexpr uint16_t kDepthIds[] = {297, 296, 295, 293};
inline constexpr uint16_t kAaIds[] = {191, 192, 298};
inline constexpr uint16_t kMirrorIds[] = {33, 30, 29, 551};
inline constexpr uint16_t kScenes24Ids[] = {135, 111, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122,
                                            123, 124, 125, 126, 127, 128, 129, 130, 131, 132, 133, 134};
inline constexpr uint16_t kScenes13Ids[] = {135, 111, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123};
inline constexpr uint16_t kShapeIds[] = {111, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124};
inline constexpr uint16_t kStyleIds[] = {171, 172};

inline constexpr ChoiceSpec kSurface{kSurfaceIds, false}, kLight{kLightIds, true}, kDepth{kDepthIds, false},
    kAa{kAaIds, false}, kMirror{kMirrorIds, true}, kScenes24{kScenes24Ids, false}, kScenes13{kScenes13Ids, false},
    kShapes{kShapeIds, false}, kStyles{kStyleIds, false};

constexpr ElementSpec slider(uint16_t label, int8_t field, int32_t minimum, int32_t maximum, uint16_t unit,
                             uint32_t style, int32_t key, uint8_t actions = kStoreOnly) {
    return {ElementKind::slider, label, field, minimum, maximum, unit, style, nullptr, key, actions};
}
constexpr ElementSpec angle(uint16_t label, int8_t field, uint32_t style, int32_t key, uint8_t actions = kStoreOnly) {
    return slider(label, field, -180, 180, kUnitDegrees, style, key, actions);
}
constexpr ElementSpec popup(uint16_t label, int8_t field, const ChoiceSpec& choices, int32_t key,
                            uint8_t actions = kStoreOnly) {
    return {ElementKind::popup, label, field, 0, 0, 0, 0, &choices, key, actions};
}
constexpr ElementSpec colour(uint16_t label, int8_t field, int32_t key, uint16_t x = 0, uint16_t w = 66) {
    return {ElementKind::colour, label, field, 0, 0, 0, 0, nullptr, key, kStoreOnly, x, w};
}
constexpr ElementSpec previewButton(uint16_t x, uint16_t w) {
    return {ElementKind::button, 189, -1, 0, 0, 0, 0, nullptr, kPreviewKey, kStoreOnly, x, w};
}

// ---- the box group ---------------------------------------------------------
inline constexpr ElementSpec kPositionRows[] = {
    slider(250, 8, -100, 100, kUnitNone, kSliderStyle, 'x'),
    slider(251, 9, -100, 100, kUnitNone, kSliderStyle, 'y'),
    slider(252, 10, 0, 100, kUnitNone, kSliderStyle, 'z', kRestartPreview),
    angle(253, 11, kSliderStyle, 'X'),
    angle(254, 12, kSliderStyle, 'Y'),
    angle(255, 13, kSliderStyle, 'Z'),
    previewButton(8, 542),
};
inline constexpr PanelSpec kPositionPanel{"position", 558, 348, 202, true, PreviewTime::still, PanelRule::none,
                                          kPositionRows};

inline constexpr ElementSpec kSpinRows[] = {
    angle(253, 14, kSliderStyleB, 'x'),
    angle(254, 15, kSliderStyleB, 'y'),
    angle(255, 16, kSliderStyleB, 'z'),
    previewButton(228, 322),
};
inline constexpr PanelSpec kSpinPanel{"motion", 558, 348, 202, true, PreviewTime::running, PanelRule::none, kSpinRows};

// Rows of the appearance panels; `f` gives the fields of surface mode, light
// position, light colour, light intensity, box depth and anti-aliasing.
struct AppearanceFields {
    int8_t surface, position, colour, intensity, depth, aa;
};
constexpr ElementSpec appearanceRow(int row, AppearanceFields f, uint32_t sliderStyle) {
    switch (row) {
        case 0: return popup(181, f.surface, kSurface, 's', kApplyRules);
        case 1: return popup(185, f.position, kLight, 'p');
        case 2: return colour(186, f.colour, 'l');
        case 3: return slider(187, f.intensity, 0, 100, kUnitPercent, sliderStyle, 'm');
        case 4: return popup(188, f.depth, kDepth, 'o', kApplyRules | kRestartPreview);
        default: return popup(190, f.aa, kAa, 'e', kRestartPreview);
    }
}

constexpr AppearanceFields kBoxFields{0, 2, 3, 1, 4, 6};
inline constexpr ElementSpec kBoxAppearanceRows[] = {
    appearanceRow(0, kBoxFields, kSliderStyle), appearanceRow(1, kBoxFields, kSliderStyle),
    appearanceRow(2, kBoxFields, kSliderStyle), appearanceRow(3, kBoxFields, kSliderStyle),
    appearanceRow(4, kBoxFields, kSliderStyle), appearanceRow(5, kBoxFields, kSliderStyle),
    previewButton(8, 576),
};
inline constexpr PanelSpec kBoxAppearancePanel{"appearance", 592, 348, 236, true, PreviewTime::still,
                                               PanelRule::appearance, kBoxAppearanceRows};

// ---- the letter group and qbx13 ---------------------------------------------
// Without the anti-aliasing row and its depth rule; the box depth still restarts the preview.
inline constexpr ElementSpec kLetterAppearanceRows[] = {
    appearanceRow(0, kBoxFields, kSliderStyle),
    appearanceRow(1, kBoxFields, kSliderStyle),
    appearanceRow(2, kBoxFields, kSliderStyle),
    appearanceRow(3, kBoxFields, kSliderStyle),
    popup(188, 4, kDepth, 'o', kRestartPreview),
    previewButton(8, 576),
};
inline constexpr PanelSpec kLetterAppearancePanel{"appearance", 592, 348, 236, true, PreviewTime::still,
                                                  PanelRule::appearanceNoAa, kLetterAppearanceRows};

inline constexpr ElementSpec kLetterARows[] = {
    angle(253, 8, kSliderStyle, 'x'),
    angle(254, 9, kSliderStyle, 'y'),
    angle(255, 10, kSliderStyle, 'z', kRestartPreview),
    slider(262, 11, 0, 100, kUnitPercent, kSliderStyleB, 'p'),
    slider(263, 12, 0, 100, kUnitPercent, kSliderStyleB, 's'),
    slider(264, 13, 0, 100, kUnitPercent, kSliderStyleB, 'f'),
    previewButton(8, 576),
};
inline constexpr PanelSpec kLetterPanelA{"letters", 592, 382, 202, true, PreviewTime::still, PanelRule::none,
                                         kLetterARows};

inline constexpr ElementSpec kLetterBRows[] = {
    angle(256, 8, kSliderStyle, 'x'),
    angle(257, 9, kSliderStyle, 'y'),
    angle(258, 10, kSliderStyle, 'z', kRestartPreview),
    angle(259, 11, kSliderStyle, 'X'),
    angle(260, 12, kSliderStyle, 'Y'),
    angle(261, 13, kSliderStyle, 'Z'),
    previewButton(8, 576),
};
inline constexpr PanelSpec kLetterPanelB{"letters", 592, 382, 202, true, PreviewTime::still, PanelRule::none,
                                         kLetterBRows};

inline constexpr ElementSpec kFlyRows[] = {
    angle(253, 8, kSliderStyle, 'x'),
    angle(254, 9, kSliderStyle, 'y'),
    angle(255, 10, kSliderStyle, 'z'),
    previewButton(228, 322),
};
inline constexpr PanelSpec kFlyPanel{"motion", 558, 348, 202, true, PreviewTime::still, PanelRule::none, kFlyRows};

// ---- the scene group --------------------------------------------------------
inline constexpr ElementSpec kTransitionRows[] = {
    popup(150, 0, kScenes24, 'a', kApplyRules),
    popup(151, 1, kMirror, 'm'),
    popup(152, 2, kScenes24, 's', kApplyRules),
    popup(153, 3, kMirror, 'n'),
    slider(154, 13, 0, 100, kUnitNone, kSliderStyleB, 'r'),
    previewButton(8, 406),
};
inline constexpr PanelSpec kTransitionPanel{"scenes", 422, 178, 236, false, PreviewTime::still, PanelRule::sceneSeed,
                                            kTransitionRows};

inline constexpr ElementSpec kFlipRows[] = {
    popup(150, 0, kScenes13, 'a', kApplyRules),
    popup(151, 1, kMirror, 'm'),
    slider(154, 11, 0, 1000, kUnitNone, kSliderStyleB, 'r'),
    previewButton(8, 406),
};
inline constexpr PanelSpec kFlipPanel{"scene", 422, 178, 236, false, PreviewTime::still, PanelRule::singleSceneSeed,
                                      kFlipRows};

constexpr ElementSpec sceneAppearanceRow(int row, AppearanceFields f) { return appearanceRow(row, f, kSliderStyleB); }
constexpr AppearanceFields kTransitionFields{4, 6, 8, 5, 9, 11};
inline constexpr ElementSpec kTransitionAppearanceRows[] = {
    sceneAppearanceRow(0, kTransitionFields), sceneAppearanceRow(1, kTransitionFields),
    sceneAppearanceRow(2, kTransitionFields), sceneAppearanceRow(3, kTransitionFields),
    sceneAppearanceRow(4, kTransitionFields), sceneAppearanceRow(5, kTransitionFields),
    previewButton(8, 406),
};
inline constexpr PanelSpec kTransitionAppearancePanel{"appearance", 422, 178, 236, false, PreviewTime::still,
                                                      PanelRule::appearance, kTransitionAppearanceRows};

constexpr AppearanceFields kFlipFields{2, 4, 6, 3, 7, 9};
inline constexpr ElementSpec kFlipAppearanceRows[] = {
    sceneAppearanceRow(0, kFlipFields), sceneAppearanceRow(1, kFlipFields), sceneAppearanceRow(2, kFlipFields),
    sceneAppearanceRow(3, kFlipFields), sceneAppearanceRow(4, kFlipFields), sceneAppearanceRow(5, kFlipFields),
    previewButton(8, 406),
};
inline constexpr PanelSpec kFlipAppearancePanel{"appearance", 422, 178, 236, false, PreviewTime::still,
                                                PanelRule::appearance, kFlipAppearanceRows};

// ---- qbx6 -------------------------------------------------------------------
inline constexpr ElementSpec kBallObjectRows[] = {
    popup(150, 0, kShapes, 'a'),
    popup(151, 1, kMirror, 'm'),
    popup(170, 2, kStyles, 'd'),
    previewButton(8, 406),
};
inline constexpr PanelSpec kBallObjectPanel{"object", 422, 178, 236, false, PreviewTime::still, PanelRule::none,
                                            kBallObjectRows};

inline constexpr ElementSpec kBallAppearanceRows[] = {
    popup(181, 3, kSurface, 's', kApplyRules),
    popup(185, 5, kLight, 'p'),
    colour(186, 7, 'l', 8, 406),
    slider(187, 4, 0, 100, kUnitPercent, kSliderStyleB, 'm'),
    previewButton(8, 406),
};
inline constexpr PanelSpec kBallAppearancePanel{"appearance", 422, 178, 236, false, PreviewTime::still,
                                                PanelRule::ball, kBallAppearanceRows};

}  // namespace panel_tables
