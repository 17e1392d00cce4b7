// What every plug-in table is written with.
#pragma once
#include <cstdint>

#include "journal_table.h"
#include "panel_tables.h"
#include "plugin.h"
#include "presets.h"

// Light colours as host pixel words (key, Cr, Cb, Y from the low byte up).
constexpr int32_t kGreyLight = 0x7A8080FF;                          // opaque grey, Y 122
constexpr int32_t kWhiteLight = static_cast<int32_t>(0xEB8080FFu);  // opaque white, Y 235

#include <array>

// Choice lists (zero-ended string identifiers) that more than one plug-in offers.
// Supersampling: none, four samples, eight samples.
constexpr uint32_t kAaChoices[] = {191, 192, 298, 0};
// The panels' four choice entries: shape, long side, transparency, large layer.
constexpr uint32_t kPanelShapeChoices[] = {601, 602, 603, 0};
constexpr uint32_t kPanelSideChoices[] = {605, 606, 0};
constexpr uint32_t kPanelTransparencyChoices[] = {608, 609, 0};
constexpr uint32_t kPanelLayerChoices[] = {611, 612, 0};

// Settings tables by group.  Each plug-in's table is one of these with its
// own defaults; the rows that the groups share are written once here.
namespace settings_rows {

constexpr SettingSpec surface{"surface", 2, true, "surface mode: 0 textured, 1 additive light, 2 light per pixel"};
constexpr SettingSpec light(int32_t value) { return {"light", value, true, "light intensity: factor 1 + value / 100"}; }
constexpr SettingSpec lightPosition(int32_t value) {
    return {"light-position", value, true, "light position: 0 centre, 1 to 8 the eight directions"};
}
constexpr SettingSpec lightColour(int32_t value = kGreyLight) {
    return {"light-colour", value, true, "light colour as a host pixel (key, Cr, Cb, Y)"};
}
constexpr SettingSpec spare(const char* name, int32_t value) { return {name, value, true, "not used"}; }
// A field that GetOperatorInfo leaves as the host or a preset put it.
constexpr SettingSpec kept(const char* name) {
    return {name, 0, false, "not used (kept as the host or a preset left it)"};
}
constexpr SettingSpec aa{"aa", 0, true, "anti-aliasing: 0 off, 1 four samples, 2 eight samples (read at create)"};
constexpr SettingSpec angle(const char* name, int32_t value, const char* meaning) { return {name, value, true, meaning}; }

}  // namespace settings_rows

// The box effects: qbx3, qbx4 and qbx5 (softness 3); qbx9 adds three speeds.
constexpr std::array<SettingSpec, 14> boxSettings(int32_t softness) {
    using namespace settings_rows;
    return {{surface, light(90), lightPosition(8), lightColour(), {"depth", 2, true, "box depth: 0 or 1 thin, 2 standard, 3 thick"},
             spare("spare5", 50), aa, kept("spare7"),
             {"offset-x", 0, true, "horizontal offset: object x = -value / 30"},
             {"offset-y", 0, true, "vertical offset: object y = -value / 35"},
             {"softness", softness, true, "softness: smaller box and a blurred title from 25 on"},
             angle("pitch", 20, "base pitch (about X), degrees"), angle("bank", 20, "base bank (about Z), degrees"),
             angle("heading", 0, "base heading (about Y), degrees")}};
}

constexpr std::array<SettingSpec, 17> spinningBoxSettings() {
    const std::array<SettingSpec, 14> box = boxSettings(0);
    std::array<SettingSpec, 17> all{};
    for (size_t i = 0; i < box.size(); ++i) all[i] = box[i];
    all[14] = {"pitch-speed", 20, true, "pitch speed, degrees per second"};
    all[15] = {"bank-speed", 13, true, "bank speed, degrees per second"};
    all[16] = {"heading-speed", 6, true, "heading speed, degrees per second"};
    return all;
}

// Rows 0 to 7 of the letter effects (they run no anti-aliasing pass).
constexpr std::array<SettingSpec, 8> letterAppearance(int32_t light, int32_t lightPosition) {
    using namespace settings_rows;
    return {{surface, settings_rows::light(light), settings_rows::lightPosition(lightPosition), lightColour(),
             {"depth", 2, true, "depth of each piece's box: 0 or 1 thin, 2 standard, 3 thick"}, spare("spare5", 50),
             {"spare6", 0, true, "anti-aliasing choice (these effects run no anti-aliasing pass)"}, kept("spare7")}};
}

template <size_t N>
constexpr std::array<SettingSpec, 8 + N> letterSettings(int32_t light, int32_t lightPosition,
                                                        const std::array<SettingSpec, N>& own) {
    const std::array<SettingSpec, 8> head = letterAppearance(light, lightPosition);
    std::array<SettingSpec, 8 + N> all{};
    for (size_t i = 0; i < 8; ++i) all[i] = head[i];
    for (size_t i = 0; i < N; ++i) all[8 + i] = own[i];
    return all;
}

// The wave and pulse effects of characters and lines.
constexpr std::array<SettingSpec, 14> waveSettings(int32_t pitch, int32_t bank, int32_t heading, int32_t amplitude,
                                                   int32_t speed, int32_t density) {
    using settings_rows::angle;
    return letterSettings<6>(20, 6, {{angle("pitch", pitch, "base pitch (about X), degrees"),
                                      angle("bank", bank, "base bank (about Z), degrees"),
                                      angle("heading", heading, "base heading (about Y), degrees"),
                                      {"amplitude", amplitude, true, "wave amplitude, percent"},
                                      {"speed", speed, true, "wave speed, percent"},
                                      {"density", density, true, "wave density along the text, percent"}}});
}

// The spin of characters and lines.
constexpr std::array<SettingSpec, 14> spinSettings() {
    using settings_rows::angle;
    return letterSettings<6>(20, 6, {{angle("pitch", 30, "start pitch (about X), degrees"),
                                      angle("bank", -60, "start bank (about Z), degrees"),
                                      angle("heading", 0, "start heading (about Y), degrees"),
                                      {"pitch-speed", 0, true, "pitch speed, degrees per second"},
                                      {"bank-speed", 25, true, "bank speed, degrees per second"},
                                      {"heading-speed", 0, true, "heading speed, degrees per second"}}});
}

// Scene choices by name: 0 "Random", then the scenes' names.
constexpr uint32_t kRandomSceneName = 135, kFirstSceneName = 111;
constexpr int32_t kTransitionScenes = 24, kFlipScenes = 10;  // qbx10's 11 to 13 play flips 1 to 3 again

// The transitions of qbx1 and qbx2: an in-scene and an out-scene.
constexpr std::array<SettingSpec, 14> transitionSettings() {
    return {{
        {"in-scene", 0, true, "scene that carries a page in: 0 random, 1 to 24 the stored scenes", kRandomSceneName,
         kFirstSceneName, kTransitionScenes},
        {"in-mirror", 0, true, "mirror of the in-scene: 0 none, 1 horizontal, 2 vertical, 3 both"},
        {"out-scene", 0, true, "scene that carries a page out: 0 random, 1 to 24 the stored scenes", kRandomSceneName,
         kFirstSceneName, kTransitionScenes},
        {"out-mirror", 0, true, "mirror of the out-scene: 0 none, 1 horizontal, 2 vertical, 3 both"},
        {"surface", 2, true, "surface mode: 0 textured, 1 additive light, 2 light per pixel"},
        {"light", 90, true, "light intensity: factor 1 + value / 100"},
        {"light-position", 8, true, "light position: 0 centre, 1 to 8 the eight directions"},
        {"spare7", 0, false, "not used (kept as the host or a preset left it)"},
        {"light-colour", kGreyLight, true, "light colour as a host pixel (key, Cr, Cb, Y)"},
        {"object", 2, true, "1 thin box, 3 thick box in place of each scene's first piece; above 0 clear parts catch light"},
        {"spare10", 50, true, "not used"},
        {"aa", 0, true, "anti-aliasing: 0 off, 1 four samples, 2 eight samples (read at create)"},
        {"spare12", 0, false, "not used (kept as the host or a preset left it)"},
        {"seed", 10, true, "seed of the random scene choice"},
    }};
}
