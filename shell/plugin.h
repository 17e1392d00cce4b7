// What a plug-in is: one table of facts per plug-in (src/QBXn.cpp), read by
// the operator shell, the panels, the presets and the qbx program.
#pragma once
#include <cstdint>
#include <span>

#include "operator.h"

struct PanelSpec;

enum class Group : uint8_t { box, letter, scene, ball, plain };

// One field of the settings record.
struct SettingSpec {
    const char* name;     // short name, as `qbx render --set NAME=VALUE` takes it
    int32_t value;        // default
    bool reset;           // GetOperatorInfo stores the default (false: left as it is)
    const char* meaning;  // one line for a person
    // Settings whose values have names (the scene choices): 0 is named by
    // the string zeroName, 1 to namedValues by the strings from firstName
    // on; namedValues 0: a plain number.
    uint32_t zeroName = 0, firstName = 0;
    int32_t namedValues = 0;
};

// One parameter entry of the operator description.
struct EntrySpec {
    ParamKind kind = kParamPanel;
    uint16_t label = 0;  // 0: no entry
    uint32_t style = 0;  // panel entry: 2 settings panel, 0 preset requester
    uint32_t value = 0;  // number entry: the initial value
    const uint32_t* choices = nullptr;  // choice entry: zero-ended identifiers
    uint32_t index = 0;                 // choice entry: the initial index
};

constexpr EntrySpec panelEntry(uint16_t label) { return {kParamPanel, label, 2}; }
constexpr EntrySpec presetsEntry() { return {kParamPanel, 299, 0}; }
constexpr EntrySpec numberEntry(uint16_t label, uint32_t value) { return {kParamNumber, label, 0, value}; }
constexpr EntrySpec choiceEntry(uint16_t label, const uint32_t* choices, uint32_t index) {
    return {kParamChoice, label, 0, 0, choices, index};
}

// Where the supersampling factor of the create action comes from.
enum class AaSource : uint8_t {
    none,   // always 0 (letter and plain groups)
    field,  // a settings field
    entry2  // the choice index of parameter entry 2
};

enum class SeedSource : uint8_t { none, field, constant };

// Statement numbers that the create action logs.
struct CreateLog {
    int32_t title;       // no title
    int32_t buffers[9];  // buffers 1 to 9
    int32_t setup;       // qbx6: the ball could not be loaded
};

// qbx9's numbers; the others keep the same spacing from a base of their own.
constexpr CreateLog createLogFrom(int32_t title, int32_t setup = 0) {
    return {title,
            {title + 94, title + 101, title + 108, title + 115, title + 121, title + 127, title + 133, title + 139,
             title + 145},
            setup};
}

// What the journal entry of one statement number means, for a person.
struct LogWords {
    int32_t line;       // 0 or -1: a step this plug-in does not have
    const char* words;  // what failed
    // The files of the data pack the step reads, as the starts of their
    // paths below VLHOME: a missing or damaged one may be the cause.
    const char* files[2] = {};
};

struct PluginTable {
    const char* name;        // "qbx9"
    const char* sourceName;  // "src\\QBX9"
    uint16_t moduleNumber;   // 3019 .. 3035
    const char* version;
    Group group;
    uint32_t tag11;
    std::span<const SettingSpec> settings;  // empty: no settings record
    EntrySpec entries[4];
    AaSource aaSource;
    int32_t aaField;  // with AaSource::field
    SeedSource seedSource;
    int32_t seed;  // field index or constant
    CreateLog createLog;
    const char* summary;  // what the effect does, for a person
    const PanelSpec* panels[3] = {};  // the settings panel of each panel entry, null for the others
    std::span<const LogWords> journal = {};  // every statement number the plug-in logs, in words

    constexpr uint32_t failureCode() const { return uint32_t(moduleNumber) << 16; }
    constexpr uint32_t settingsBytes() const { return uint32_t(settings.size()) * 4; }
    constexpr bool hasEntry(int i) const { return entries[i].label != 0; }
};

// What the panel preview hands the effect: the preview area (W x H; the
// picture is W - 8 by H - 8, in the working buffers), its black backdrop
// and the sample title as a B, G, R, opacity texture.
struct PreviewFrame {
    int32_t width, height;
    uint8_t* backdrop;
    uint8_t* texture;
    int32_t textureWidth, textureHeight;
};

// The effect's part of the panel preview.
struct PreviewHooks {
    // Switches the renderer's abort polling off and sets the effect up with
    // the current settings; a failed setup leaves nothing to draw.
    void (*start)(const PreviewFrame& frame) = nullptr;
    // Renders the picture for time t (tenths of a second) into the colour
    // buffer as B, G, R; false when nothing is loaded to draw.
    bool (*draw)(const PreviewFrame& frame, int32_t t) = nullptr;
    // Releases what the start loaded and switches abort polling back on.
    void (*stop)() = nullptr;
};

// The effect's code, bound to the shell by each plug-in.  A null hook does
// nothing (or, for `render`, fails the render).
struct PluginHooks {
    // Create step of the scrolling layouts, run instead of the title check;
    // returns 0 or -1 (after logging).
    int32_t (*layout)(const OperatorMessage& message) = nullptr;
    // Create step run after the buffers are allocated (the ball); 0 or -1.
    int32_t (*createSetup)() = nullptr;
    // The render action.
    int32_t (*render)(const OperatorMessage& message) = nullptr;
    // Destroy: releases the effect's scenes, objects and lists.
    void (*release)() = nullptr;
    // Action 4: runs a parameter entry (plug-ins with panels only).
    void (*panel)(uint16_t index) = nullptr;
    // The live preview of the panels (null: the preview shows black).
    const PreviewHooks* preview = nullptr;
};

// Defined by each plug-in (src/QBXn.cpp).
extern const PluginTable& qbxPlugin;
extern const PluginHooks qbxHooks;
