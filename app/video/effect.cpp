/*
 * Parses the command-line values that configure an effect and drives a loaded qbx plug-in through
 * its entry points. load resolves GetOperatorInfo and OperatorAction from a shared library, opened
 * with dlopen or taken from a private copy with a host state of its own. configure then fetches
 * the tag list and writes the preset, the --set values, the transition length, the choices and
 * anti-aliasing straight into the plug-in's own records. create, one render per field and destroy
 * follow, each plug-in call made inside a qbxhost::StateScope for host_. render installs field
 * source and sink callbacks only for the length of its call, and newJournal reports and then
 * clears what the plug-in logged.
 */
#include "video/effect.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "catalogue.h"
#include "qbxhost.h"
#include "video/journal_words.h"

namespace video {
namespace {

// Accepts an optional sign, then decimal digits, or hexadecimal digits after 0x or 0X, and nothing
// else; the magnitude may reach 2^32 so that callers can range-check both int32 and uint32 values.
// For example "-0x10" gives -16; "0x" alone is read as decimal and fails on the x, and "" or "+"
// fails.
bool parseInt(const std::string& text, int64_t& value) {
    if (text.empty()) return false;
    const char* first = text.data();
    const char* last = first + text.size();
    bool negative = false;
    if (*first == '-' || *first == '+') {
        negative = *first == '-';
        ++first;
    }
    int base = 10;
    if (last - first > 2 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X')) {
        base = 16;
        first += 2;
    }
    uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(first, last, magnitude, base);
    if (ec != std::errc() || end != last || magnitude > (uint64_t(1) << 32)) return false;
    value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

// Splits at the first '='; a missing '=', an empty name or an empty value fails, so "a=" and "=1"
// are rejected while "a=b=c" gives a and "b=c".
bool splitPair(const std::string& text, std::string& left, std::string& right) {
    const size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == text.size()) return false;
    left = text.substr(0, eq);
    right = text.substr(eq + 1);
    return true;
}

// Compares byte by byte with ASCII case folding through tolower; strings of different length never
// match.
bool sameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The value of a setting's choice given by its name (case ignored).
bool namedSettingValue(const SettingSpec& row, const std::string& text, int32_t& value) {
    // Choice names come from resource strings: zeroName, when nonzero, names value 0, and values 1
    // to namedValues are named by consecutive ids from firstName, so value 3 is
    // resourceString(firstName + 2). A setting with no named values takes numbers only.
    if (row.namedValues <= 0) return false;
    if (row.zeroName != 0 && sameName(text, qbxhost::resourceString(row.zeroName))) {
        value = 0;
        return true;
    }
    for (int32_t v = 1; v <= row.namedValues; ++v)
        if (sameName(text, qbxhost::resourceString(row.firstName + uint32_t(v - 1)))) {
            value = v;
            return true;
        }
    return false;
}

}  // namespace

// Without a slash the whole text is the numerator and the denominator stays 1, so "2" gives 2/1
// and "3/2" gives 3/2. The numerator may be negative within int16, the denominator must be 1 to
// 32767; "1/0", "1/" and "a/2" all fail with the same message.
bool parseGap(const std::string& text, int16_t& numerator, int16_t& denominator, std::string& error) {
    const size_t slash = text.find('/');
    int64_t n = 0, d = 1;
    const bool ok = slash == std::string::npos ? parseInt(text, n)
                                               : parseInt(text.substr(0, slash), n) && parseInt(text.substr(slash + 1), d);
    if (!ok || n < -32768 || n > 32767 || d < 1 || d > 32767) {
        error = "--gap " + text + ": write the page gap as NUM/DEN in frame heights (for example 1/2), DEN 1 to 32767";
        return false;
    }
    numerator = static_cast<int16_t>(n);
    denominator = static_cast<int16_t>(d);
    return true;
}

bool parseSettingValue(const std::string& text, int32_t& value) {
    // Exactly seven characters, a '#' and six hex digits, make a colour: the RGB bytes become
    // BT.601 studio Y, Cb, Cr packed with key 255 into one host pixel word. Anything else is read
    // as an integer.
    if (text.size() == 7 && text[0] == '#') {
        for (size_t i = 1; i < 7; ++i)
            if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
        const unsigned long rgb = std::stoul(text.substr(1), nullptr, 16);
        value = hostPixelWord(255, studioFromRgb(uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)));
        return true;
    }
    int64_t v = 0;
    // The span INT32_MIN to UINT32_MAX lets a pixel word be written as its unsigned hexadecimal
    // form or as its signed value; the casts keep the same 32 bits.
    if (!parseInt(text, v) || v < INT32_MIN || v > int64_t(UINT32_MAX)) return false;
    value = static_cast<int32_t>(static_cast<uint32_t>(v));  // 0xFF8080EB and -2137030421 alike
    return true;
}

// An empty override counts as none given, and an empty QBX_PLUGIN_DIR counts as unset.
std::string pluginFile(const std::string& name, const std::string& override, const std::string& directory) {
    if (!override.empty()) return override;
    const char* dir = std::getenv("QBX_PLUGIN_DIR");
    if (dir && *dir) return std::string(dir) + "/" + name + ".so";
    return directory + "/" + name + ".so";
}

// The plug-in's destroy action runs before its library is closed, since it calls into that code. A
// handle that came from the private copy is not passed to dlclose here.
Effect::~Effect() {
    destroy();
    if (handle_ && !copy_.handle()) dlclose(handle_);
}

bool Effect::load(const std::string& name, const std::string& file, std::string& error, bool privateCopy) {
    // The catalogue entry is looked up by name before anything is loaded, so an unknown name fails
    // without touching the file.
    table_ = findPlugin(name);
    if (!table_) {
        error = "unknown effect '" + name + "' (qbx1 to qbx17)";
        return false;
    }
    name_ = name;
    // With a private copy the handle comes from copy_ and the effect gets its own host state,
    // which every later StateScope in this class selects. Otherwise RTLD_NOW resolves every
    // undefined symbol at load, so a missing one fails here rather than mid-render, and RTLD_LOCAL
    // keeps the library's symbols from serving later-loaded libraries.
    if (privateCopy) {
        if (!copy_.open(file, error)) return false;
        handle_ = copy_.handle();
        host_ = std::make_unique<qbxhost::OwnState>();
    } else {
        handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_) {
            error = "cannot load " + file + ": " + dlerror();
            return false;
        }
    }
    getOperatorInfo_ = reinterpret_cast<GetOperatorInfoFn>(dlsym(handle_, "GetOperatorInfo"));
    operatorAction_ = reinterpret_cast<OperatorActionFn>(dlsym(handle_, "OperatorAction"));
    // Besides the two entry points, the library must export strupr; lacking any of the three
    // rejects it. A handle opened with dlopen stays in handle_ on this failure, so the destructor
    // still closes it.
    if (!getOperatorInfo_ || !operatorAction_ || !dlsym(handle_, "strupr")) {
        error = file + " is not a qbx plug-in: an entry point is missing";
        return false;
    }
    // Echo is turned off and the journal's length is noted inside the effect's host state, so
    // newJournal's first call reports only entries logged after load.
    const qbxhost::StateScope scope(host_.get());
    qbxhost::setJournalEcho(false);
    journalSeen_ = qbxhost::journal().size();
    return true;
}

// Scans the tag list up to its zero tag for the settings tag; bytes is the record's size as the
// plug-in declares it. Null with zero bytes comes back when there is no settings tag, or when its
// descriptor or record is null.
int32_t* Effect::settingsRecord(uint32_t& bytes) const {
    bytes = 0;
    for (OperatorTag* tag = tags_; tag && tag->tag != 0; ++tag) {
        if (tag->tag != operatorTag(kTagSettings)) continue;
        const auto* descriptor = reinterpret_cast<const SettingsDescriptor*>(tag->value);
        if (!descriptor || !descriptor->record) return nullptr;
        bytes = descriptor->size;
        return descriptor->record;
    }
    return nullptr;
}

// Entries 0 to 3 are the tags kTagParam0 to kTagParam0 + 3; any other index, or an entry the
// plug-in does not list, gives null.
ParamHeader* Effect::entry(int index) const {
    if (index < 0 || index > 3) return nullptr;
    for (OperatorTag* tag = tags_; tag && tag->tag != 0; ++tag)
        if (tag->tag == operatorTag(kTagParam0 + uint32_t(index))) return reinterpret_cast<ParamHeader*>(tag->value);
    return nullptr;
}

bool Effect::configure(const EffectOptions& options, std::string& error) {
    // GetOperatorInfo is called on each configure and the records it points to are then written in
    // place, so the plug-in sees these values when create runs. Each 4-byte field of the settings
    // record is one int32 setting.
    tags_ = getOperatorInfo_();
    uint32_t bytes = 0;
    int32_t* record = settingsRecord(bytes);
    const uint32_t fields = bytes / 4;

    if (!options.preset.empty()) {
        if (!record) {
            error = name_ + " has no settings record, so no presets; its settings are its choice entries (--choice)";
            return false;
        }
        std::string data, readError;
        if (!qbxhost::readFileUpTo(options.preset, bytes, data, readError) && data.size() <= bytes) {
            error = "--preset " + readError;
            return false;
        }
        // A preset must be whole 4-byte fields, not empty and no longer than the record; a shorter
        // one leaves the trailing fields as they were. For a 12-byte record a 10-byte file fails
        // and an 8-byte file sets fields 0 and 1.
        if (data.empty() || data.size() % 4 != 0 || data.size() > bytes) {
            const std::string size =
                data.size() > bytes ? "more than " + std::to_string(bytes) : std::to_string(data.size());
            error = "--preset " + options.preset + ": " + size + " bytes is not a preset of " +
                    name_ + " (whole 4-byte fields, at most " + std::to_string(bytes) + " bytes)";
            return false;
        }
        // Fields are little-endian: bytes 10 00 00 00 give 16 and FF FF FF FF give -1. Each is
        // checked against the catalogue's range for that field when it has one; a bad field stops
        // the loop with the earlier fields already written.
        for (size_t i = 0; i < data.size() / 4; ++i) {
            const auto* b = reinterpret_cast<const uint8_t*>(data.data() + i * 4);
            record[i] = static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                                             uint32_t(b[3]) << 24);
            if (const auto range = settingRange(*table_, i); range && (record[i] < range->min || record[i] > range->max)) {
                error = "--preset " + options.preset + ": field " + std::to_string(i) + " (" +
                        table_->settings[i].name + ") is " + std::to_string(record[i]) + "; " + name_ + " takes " +
                        std::to_string(range->min) + " to " + std::to_string(range->max);
                return false;
            }
        }
    }

    // --set items apply in order after the preset, so a later item for the same setting wins over
    // the preset and over earlier items.
    for (const std::string& item : options.settings) {
        std::string key, text;
        if (!splitPair(item, key, text)) {
            error = "--set " + item + ": write NAME=VALUE";
            return false;
        }
        if (!record) {
            error = "--set " + item + ": " + name_ + " has no settings record; use --choice ENTRY=INDEX";
            return false;
        }
        int64_t index = -1;
        // A numeric key is a field index; otherwise the key must equal a catalogue name exactly,
        // case included, and if names repeat the last matching index is used.
        if (!parseInt(key, index)) {
            for (size_t i = 0; i < table_->settings.size(); ++i)
                if (key == table_->settings[i].name) index = static_cast<int64_t>(i);
            if (index < 0) {
                std::string names;
                for (const SettingSpec& row : table_->settings) names += (names.empty() ? "" : ", ") + std::string(row.name);
                error = "--set " + item + ": " + name_ + " has no setting '" + key + "'; its settings are " + names;
                return false;
            }
        }
        // The index is limited by the record's size, not by the catalogue, so a field the
        // catalogue does not describe can still be set by number; it then has no row, no named
        // choices and no range check.
        if (index < 0 || index >= fields) {
            error = "--set " + item + ": " + name_ + " has settings 0 to " + std::to_string(fields - 1);
            return false;
        }
        int32_t value = 0;
        const SettingSpec* row = size_t(index) < table_->settings.size() ? &table_->settings[size_t(index)] : nullptr;
        // Numbers and #RRGGBB are tried first, so a choice whose name reads as a number is reached
        // only by its number; the message lists choices only when the setting has some.
        if (!parseSettingValue(text, value) && !(row && namedSettingValue(*row, text, value))) {
            error = "--set " + item + ": '" + text + "' is not a 32-bit integer or a #RRGGBB colour";
            if (row && row->namedValues > 0)
                error = "--set " + item + ": '" + text + "' is neither a number nor the name of a choice of " +
                        row->name + " (qbx info " + name_ + " lists them)";
            return false;
        }
        if (const auto range = settingRange(*table_, static_cast<size_t>(index));
            range && (value < range->min || value > range->max)) {
            error = "--set " + item + ": " + table_->settings[index].name + " of " + name_ + " is " +
                    std::to_string(range->min) + " to " + std::to_string(range->max) + " (" +
                    table_->settings[index].meaning + ")";
            return false;
        }
        record[index] = value;
    }

    // The length goes into the first number entry among entries 0 to 3, and words[4] of that entry
    // is the largest length accepted here.
    if (options.transition) {
        ParamHeader* head = nullptr;
        for (int i = 0; i < 4 && !head; ++i)
            if (ParamHeader* e = entry(i); e && e->kind == kParamNumber) head = e;
        if (!head) {
            error = "--transition: " + name_ + " has no transition length";
            return false;
        }
        auto* number = reinterpret_cast<NumberParam*>(head);
        if (*options.transition < 0 || uint32_t(*options.transition) > number->words[4]) {
            error = "--transition " + std::to_string(*options.transition) + ": the length is 0 to " +
                    std::to_string(number->words[4]) + " frames";
            return false;
        }
        number->value = static_cast<uint32_t>(*options.transition);
    }

    auto setChoice = [&](int64_t index, int64_t value, const std::string& what) {
        // entry() knows which entries there are; the clamp only keeps the
        // number within int, and the message shows it as it was written.
        ParamHeader* head = entry(static_cast<int>(std::clamp<int64_t>(index, -1, 4)));
        if (!head || head->kind != kParamChoice) {
            error = what + ": entry " + std::to_string(index) + " of " + name_ + " is not a choice";
            return false;
        }
        auto* choice = reinterpret_cast<ChoiceParam*>(head);
        // Choices are a zero-terminated list of resource ids, counted up to 64; the value must
        // index one of them, so a list of three ids takes 0 to 2.
        int64_t count = 0;
        for (const uint32_t* id = choice->choices; id && *id && count < 64; ++id) ++count;
        if (value < 0 || value >= count) {
            error = what + ": entry " + std::to_string(index) + " of " + name_ + " has choices 0 to " +
                    std::to_string(count - 1);
            return false;
        }
        choice->index = static_cast<uint32_t>(value);
        return true;
    };
    // Both parts are parsed as integers, signs and hexadecimal included; a negative or too large
    // entry reaches setChoice and matches no entry there.
    for (const std::string& item : options.choices) {
        std::string key, text;
        int64_t index = 0, value = 0;
        if (!splitPair(item, key, text) || !parseInt(key, index) || !parseInt(text, value)) {
            error = "--choice " + item + ": write ENTRY=INDEX, for example 2=1";
            return false;
        }
        if (!setChoice(index, value, "--choice " + item)) return false;
    }

    // Anti-aliasing is applied after --set and --choice, so it overrides a value written there for
    // the same field or for entry 2. Where it goes depends on the plug-in: a settings field,
    // choice entry 2, or nowhere, in which case only 0 is accepted.
    if (options.antialiasing) {
        const int32_t aa = *options.antialiasing;
        if (aa < 0 || aa > 2) {
            error = "--aa " + std::to_string(aa) + ": write 0 (off), 1 (four samples) or 2 (eight samples)";
            return false;
        }
        switch (table_->aaSource) {
            case AaSource::field:
                if (!record || table_->aaField < 0 || uint32_t(table_->aaField) >= fields) {
                    error = "--aa: " + name_ + " has no anti-aliasing setting";
                    return false;
                }
                record[table_->aaField] = aa;
                break;
            case AaSource::entry2:
                if (!setChoice(2, aa, "--aa")) return false;
                break;
            case AaSource::none:
                if (aa != 0) {
                    error = "--aa: " + name_ + " draws without anti-aliasing";
                    return false;
                }
                break;
        }
    }

    // The message is rebuilt from defaults each time, so flags from an earlier configure do not
    // linger; create and render take their actions from this copy.
    message_ = OperatorMessage{};
    message_.flags = static_cast<uint8_t>((options.draft ? kNoEdgePass : 0) | (options.rate60 ? kRate60 : 0));
    message_.gapNumerator = options.gapNumerator;
    message_.gapDenominator = options.gapDenominator;
    return true;
}

bool Effect::create(VtTitle* title, uint32_t fieldCount, int32_t frameWidth, int32_t frameHeight,
                    std::string& error) {
    // A created instance is destroyed first, so create can be repeated. Fields are half the frame
    // height: a 720x576 frame gives fields of 720x288.
    destroy();
    const qbxhost::StateScope scope(host_.get());
    qbxhost::setFieldFormat(frameWidth, frameHeight / 2);
    message_.action = kActionCreate;
    message_.fieldCount = fieldCount;
    message_.fieldNumber = 0;
    message_.title = title;
    // Any nonzero result is a failure; created_ stays false, so a later destroy does not repeat
    // the destroy action.
    if (operatorAction_(&message_) != 0) {
        error = name_ + " could not start the effect";
        // Destroy follows a failed create: it frees what the create left.
        message_.action = kActionDestroy;
        operatorAction_(&message_);
        return false;
    }
    created_ = true;
    return true;
}

bool Effect::render(uint32_t n, bool lowerField, const HostFrame& source, HostFrame& target, std::string& error) {
    // The source callback serves only field n and refuses any other field number the plug-in asks
    // for; the field is cut from the lines of this parity, filled with transparent black first
    // where source does not cover it.
    const int parity = lowerField ? 1 : 0;
    bool handedBack = false;
    const qbxhost::StateScope scope(host_.get());
    qbxhost::setFieldSource(
        [&](uint32_t fieldNumber, HostImage& field) {
            if (fieldNumber != n) return false;
            extractWholeField(source, parity, field);
            return true;
        },
        qbxhost::SourceWrites::everyPixel);
    qbxhost::setFieldSink([&](const HostImage& field) {
        weaveField(field, parity, target);
        handedBack = true;
    });
    // The render action goes into a copy, so message_ keeps what create used; the lower-field flag
    // is set or cleared per call. Without a created instance the plug-in is not called and the
    // result counts as failure.
    OperatorMessage message = message_;
    message.action = kActionRender;
    message.fieldNumber = n;
    message.flags = static_cast<uint8_t>((message_.flags & ~kLowerField) | (lowerField ? kLowerField : 0));
    const int32_t result = created_ ? operatorAction_(&message) : -1;
    // A field the plug-in took and did not hand back (it failed on it) is
    // ours again.  The callbacks hold references to this frame's locals.
    qbxhost::reclaimFields();
    qbxhost::setFieldSource(nullptr);
    qbxhost::setFieldSink(nullptr);
    // A nonzero result is reported before a missing hand-back; if the sink ran before the failure,
    // target already holds that field's lines.
    if (result != 0) {
        error = name_ + " failed on field " + std::to_string(n);
        return false;
    }
    if (!handedBack) {
        error = name_ + " did not hand field " + std::to_string(n) + " back";
        return false;
    }
    return true;
}

std::string Effect::describeEntry(const qbxhost::JournalEntry& entry) const {
    std::string text = qbxhost::formatEntry(entry);
    // Only entries of level 4 and above get extra words, and only once a catalogue entry is
    // loaded; an unset VLHOME is passed as an empty string.
    if (!table_ || entry.level < 4) return text;
    const char* vlhome = std::getenv("VLHOME");
    const std::string words = journalWords(*table_, entry.line, vlhome ? vlhome : "");
    return words.empty() ? text : text + ": " + words;
}

void Effect::destroy() {
    // Nothing happens unless create succeeded; the flag is cleared whatever the plug-in returns.
    if (!created_) return;
    const qbxhost::StateScope scope(host_.get());
    message_.action = kActionDestroy;
    operatorAction_(&message_);
    created_ = false;
}

std::vector<std::string> Effect::newJournalEntries() {
    std::vector<std::string> lines;
    // Levels are dropped and the texts are moved out of what newJournal returns.
    for (JournalLine& line : newJournal()) lines.push_back(std::move(line.text));
    return lines;
}

std::vector<Effect::JournalLine> Effect::newJournal() {
    const qbxhost::StateScope scope(host_.get());
    // Entries from journalSeen_ on are described, then the whole journal is cleared and the mark
    // reset to 0, so each entry is reported once and the entries from before load are skipped only
    // on the first call.
    const auto& journal = qbxhost::journal();
    std::vector<JournalLine> lines;
    for (size_t i = journalSeen_; i < journal.size(); ++i)
        lines.push_back({journal[i].level, describeEntry(journal[i])});
    qbxhost::clearJournal();
    journalSeen_ = 0;
    return lines;
}

}  // namespace video
