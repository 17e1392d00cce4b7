// The three exports of every plug-in and the operator description.
#include <cctype>
#include <cstring>

#include "groups.h"
#include "shell.h"

#define QBX_EXPORT extern "C" __attribute__((visibility("default")))

QBX_EXPORT int32_t OperatorAction(OperatorMessage* message);

int32_t settingsRecord[kMaxSettings];
int32_t stagingCopy[kMaxSettings];

namespace {

// The parameter entries live in static storage: the host edits the value of a
// number entry and the index of a choice entry in place.
struct EntryStorage {
    PanelParam panel[4];
    NumberParam number[4];
    ChoiceParam choice[4];
};
EntryStorage entries;

SettingsDescriptor settingsDescriptor;

// 0, 1, 3, 16, 13, 9, 11, 4, 5, 6, 7 and the end pair.
constexpr int kMaxTags = 12;
OperatorTag tags[kMaxTags];

uintptr_t entryAddress(int i) {
    const EntrySpec& entry = qbxPlugin.entries[i];
    switch (entry.kind) {
        case kParamPanel: return reinterpret_cast<uintptr_t>(&entries.panel[i]);
        case kParamNumber: return reinterpret_cast<uintptr_t>(&entries.number[i]);
        case kParamChoice: return reinterpret_cast<uintptr_t>(&entries.choice[i]);
    }
    return 0;
}

void initEntries() {
    for (int i = 0; i < 4; ++i) {
        const EntrySpec& entry = qbxPlugin.entries[i];
        entries.panel[i] = {{kParamPanel, entry.label}, entry.style};
        entries.number[i] = {{kParamNumber, entry.label}, {1, 0, 0, 0, 300}, entry.value};
        entries.choice[i] = {{kParamChoice, entry.label}, 0, entry.choices, entry.index};
    }
}

void initTags() {
    const PluginTable& p = qbxPlugin;
    settingsDescriptor = {settingsRecord, p.settingsBytes(), 0};
    int n = 0;
    auto add = [&](uint32_t number, uintptr_t value) { tags[n++] = {operatorTag(number), value}; };
    add(kTag0, 0);
    add(kTag1, 2);
    add(kTagEntry, reinterpret_cast<uintptr_t>(&OperatorAction));
    add(kTagVersion, reinterpret_cast<uintptr_t>(p.version));
    add(kTag13, 2);
    if (hasSettingsRecord(p.group)) add(kTagSettings, reinterpret_cast<uintptr_t>(&settingsDescriptor));
    add(kTag11, p.tag11);
    for (int i = 0; i < 4; ++i)
        if (p.hasEntry(i)) add(kTagParam0 + i, entryAddress(i));
    tags[n] = {0, 0};
}

// Runs once when the library is loaded, before the host can call anything.
[[maybe_unused]] const bool described = [] {
    initEntries();
    initTags();
    return true;
}();

}  // namespace

FailureSite failureSite() { return {qbxPlugin.sourceName, qbxPlugin.failureCode()}; }

void resetSettings() {
    const auto& settings = qbxPlugin.settings;
    for (size_t i = 0; i < settings.size(); ++i)
        if (settings[i].reset) settingsRecord[i] = settings[i].value;
}

uint32_t entryValue(int index) {
    if (index < 0 || index > 3) return 0;
    switch (qbxPlugin.entries[index].kind) {
        case kParamNumber: return entries.number[index].value;
        case kParamChoice: return entries.choice[index].index;
        case kParamPanel: break;
    }
    return 0;
}

QBX_EXPORT OperatorTag* GetOperatorInfo() {
    if (hasSettingsRecord(qbxPlugin.group)) resetSettings();
    return tags;
}

QBX_EXPORT int32_t OperatorAction(OperatorMessage* message) {
    if (!message) return -1;
    switch (message->action) {
        case kActionCreate: return createState(*message);
        case kActionDestroy: return destroyState();
        case kActionRender:
            // Before a create or after a destroy there is nothing to render
            // with; the field is not taken from the host.
            if (!qbxHooks.render || !stateCreated()) return -1;
            return qbxHooks.render(*message);
        case kActionPanel:
            if (qbxHooks.panel) qbxHooks.panel(message->subAction);
            return 0;
        case kActionInstall: return installDataDirectory();
        default: return 0;
    }
}

// Upper-cases a text in place.  Each character goes to toupper as an
// unsigned char: a negative value other than EOF is outside what toupper
// accepts, and the results are the same for every character it does accept.
QBX_EXPORT char* strupr(char* text) {
    if (!text) return text;
    for (char* c = text; *c; ++c) *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    return text;
}
