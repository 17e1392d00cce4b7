// One effect driven the way a host drives it: GetOperatorInfo (the
// defaults), the user's settings and entries, create, one render call per
// field, destroy.  The plug-in is called from one thread, one call at a time.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "operator.h"
#include "plugin.h"
#include "qbxhost.h"
#include "video/frame.h"
#include "video/private_library.h"

namespace video {

struct EffectOptions {
    std::string preset;                  // raw settings record; a short file sets the leading fields
    std::vector<std::string> settings;   // "NAME=VALUE" or "INDEX=VALUE"
    std::optional<int32_t> transition;   // the number entry, frames
    std::vector<std::string> choices;    // "ENTRY=INDEX"
    std::optional<int32_t> antialiasing; // 0, 1, 2
    int16_t gapNumerator = 1;            // a page gap of one frame height
    int16_t gapDenominator = 1;
    bool draft = false;                  // no edge pass
    bool rate60 = false;
};

// "3/2" into a page gap; false with a message on anything else.
bool parseGap(const std::string& text, int16_t& numerator, int16_t& denominator, std::string& error);
// A setting value: a decimal or 0x hexadecimal integer, or #RRGGBB for a
// colour (an opaque host pixel).
bool parseSettingValue(const std::string& text, int32_t& value);

// Where plug-in `name` is loaded from: `override` when given, else
// $QBX_PLUGIN_DIR/name.so when that is set, else `directory`/name.so.
std::string pluginFile(const std::string& name, const std::string& override, const std::string& directory);

class Effect {
public:
    Effect() = default;
    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;
    ~Effect();

    // `privateCopy`: a copy of the plug-in and a host state of this
    // effect's own (see PrivateLibrary and qbxhost::OwnState), for effects
    // of one plug-in that render side by side, each on its own thread.
    bool load(const std::string& name, const std::string& file, std::string& error, bool privateCopy = false);
    // GetOperatorInfo, then the preset, the settings and the entries.
    bool configure(const EffectOptions& options, std::string& error);
    // Action 1 for fields of frameWidth x frameHeight / 2.
    bool create(VtTitle* title, uint32_t fieldCount, int32_t frameWidth, int32_t frameHeight, std::string& error);
    // Action 3 for field n: the field is the lines of `source` of its parity
    // (lower: lines 1, 3, 5 ...), and what the plug-in hands back goes into
    // the same lines of `target`.
    bool render(uint32_t n, bool lowerField, const HostFrame& source, HostFrame& target, std::string& error);
    // Action 2; nothing when not created.
    void destroy();

    const std::string& name() const { return name_; }
    bool created() const { return created_; }
    const PluginTable& table() const { return *table_; }
    // Journal entries logged since the last call, in their one-line form.
    std::vector<std::string> newJournalEntries();
    // The same with their levels; level 4 is a failure.
    struct JournalLine {
        int32_t level;
        std::string text;
    };
    std::vector<JournalLine> newJournal();

private:
    int32_t* settingsRecord(uint32_t& bytes) const;
    ParamHeader* entry(int index) const;

    std::string name_;
    // The journal line of an entry, with words for it where the plug-in's
    // numbers and the data pack say more.
    std::string describeEntry(const qbxhost::JournalEntry& entry) const;
    const PluginTable* table_ = nullptr;
    void* handle_ = nullptr;
    PrivateLibrary copy_;  // holds handle_ when the effect has a copy of its own
    std::unique_ptr<qbxhost::OwnState> host_;  // with the copy: the host state its calls go to
    GetOperatorInfoFn getOperatorInfo_ = nullptr;
    OperatorActionFn operatorAction_ = nullptr;
    OperatorTag* tags_ = nullptr;
    OperatorMessage message_{};
    bool created_ = false;
    size_t journalSeen_ = 0;
};

}  // namespace video
