// qbx info: what a plug-in says about itself, read from the loaded plug-in.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "catalogue.h"
#include "commands.h"
#include "plugins.h"
#include "qbxhost.h"

namespace {

using nlohmann::ordered_json;

// Implements "qbx info". describe() loads a plug-in and walks its operator tag list up to the zero
// tag, collecting everything into ordered JSON. Along the way, version text, parameter entries via
// describeEntry and the settings record are picked out, with the settings fields named, ranged and
// given choices from the catalogue table. The same JSON is either dumped with --json or handed to
// printText, which renders a tag list, the parameter entries, a settings table and the name lists
// of settings chosen by name. --all describes every catalogue plug-in in catalogue order. Any
// std::exception raised on the way is reported and turned into status 1.
const char* kindName(uint16_t kind, uint32_t style) {
    switch (kind) {
        // A panel with style 0 is labelled "presets"; any other style is a plain "panel".
        case kParamPanel: return style == 0 ? "presets" : "panel";
        case kParamNumber: return "number";
        case kParamChoice: return "choice";
    }
    return "unknown";
}

// Each entry records its index, kind, label id and the label's resource text, then the fields of
// its kind, read by casting the header to the struct its kind selects.
ordered_json describeEntry(int index, const ParamHeader* head) {
    ordered_json entry;
    entry["index"] = index;
    entry["kind"] = head->kind;
    entry["label"] = head->label;
    entry["text"] = qbxhost::resourceString(head->label);
    switch (head->kind) {
        case kParamPanel: {
            const auto* panel = reinterpret_cast<const PanelParam*>(head);
            entry["style"] = panel->style;
            entry["role"] = kindName(head->kind, panel->style);
            break;
        }
        case kParamNumber: {
            const auto* number = reinterpret_cast<const NumberParam*>(head);
            entry["role"] = "number";
            // The minimum is always reported as 0; only the maximum comes from the entry.
            entry["minimum"] = 0;
            entry["maximum"] = number->words[4];
            entry["value"] = number->value;
            break;
        }
        case kParamChoice: {
            const auto* choice = reinterpret_cast<const ChoiceParam*>(head);
            entry["role"] = "choice";
            ordered_json choices = ordered_json::array();
            // The choice ids run until a zero id; a null list gives an empty array. The value is
            // the chosen index, not an id.
            for (const uint32_t* id = choice->choices; id && *id; ++id)
                choices.push_back({{"id", *id}, {"text", qbxhost::resourceString(*id)}});
            entry["choices"] = choices;
            entry["value"] = choice->index;
            break;
        }
        default: break;
    }
    return entry;
}

ordered_json describe(const std::string& name) {
    LoadedPlugin plugin = loadPlugin(name);
    const PluginTable& table = *plugin.table;
    // The tag array ends at the first tag of 0, which is not included.
    OperatorTag* tags = plugin.getOperatorInfo();

    ordered_json out;
    out["plugin"] = name;
    out["summary"] = table.summary;
    ordered_json tagNumbers = ordered_json::array();
    ordered_json tagList = ordered_json::array();
    ordered_json entries = ordered_json::array();
    ordered_json settings = ordered_json::array();
    for (OperatorTag* tag = tags; tag->tag != 0; ++tag) {
        // Tags are numbered relative to kTagBase, and the switch and the text output work on that
        // relative number.
        const uint32_t n = tag->tag - kTagBase;
        tagNumbers.push_back(n);
        ordered_json item{{"n", n}, {"tag", tag->tag}};
        switch (n) {
            // This tag's value is the address of the version C string.
            case kTagVersion: out["version"] = reinterpret_cast<const char*>(tag->value); break;
            case kTagParam0:
            case kTagParam1:
            case kTagParam2:
            case kTagParam3:
                // Parameter tags 0 to 3 become entries with index 0 to 3, in the order the tags
                // come.
                entries.push_back(describeEntry(int(n - kTagParam0), reinterpret_cast<const ParamHeader*>(tag->value)));
                break;
            case kTagSettings: {
                const auto* descriptor = reinterpret_cast<const SettingsDescriptor*>(tag->value);
                out["settings_bytes"] = descriptor->size;
                // The record is read in 4-byte fields, e.g. 24 bytes gives 6 fields; any trailing
                // bytes short of 4 are not listed.
                for (uint32_t i = 0; i < descriptor->size / 4; ++i) {
                    ordered_json field{{"index", i}, {"value", descriptor->record[i]}};
                    // Fields beyond the catalogue's rows keep only their index and value.
                    if (i < table.settings.size()) {
                        const SettingSpec& row = table.settings[i];
                        field["name"] = row.name;
                        // A default is given only for rows that reset; the others get null,
                        // printed as "-".
                        field["default"] = row.reset ? ordered_json(row.value) : ordered_json(nullptr);
                        field["meaning"] = row.meaning;
                        if (const auto range = settingRange(table, i)) {
                            field["min"] = range->min;
                            field["max"] = range->max;
                        }
                        if (row.namedValues > 0) {
                            ordered_json names = ordered_json::array();
                            // Value 0 is named only when zeroName is set; values 1..namedValues
                            // take consecutive string ids, e.g. namedValues 3 and firstName 500
                            // give 1:500, 2:501, 3:502.
                            if (row.zeroName != 0)
                                names.push_back({{"value", 0}, {"name", qbxhost::resourceString(row.zeroName)}});
                            for (int32_t v = 1; v <= row.namedValues; ++v)
                                names.push_back(
                                    {{"value", v}, {"name", qbxhost::resourceString(row.firstName + uint32_t(v - 1))}});
                            field["choices"] = names;
                        }
                    }
                    settings.push_back(field);
                }
                break;
            }
            // The entry tag's value is not recorded; the text output labels it instead.
            case kTagEntry: break;
            // Any other tag keeps its raw value, shown as a number in the text output.
            default: item["value"] = tag->value; break;
        }
        tagList.push_back(item);
    }
    out["tags"] = tagNumbers;
    out["tag_values"] = tagList;
    out["settings"] = settings;
    out["entries"] = entries;
    return out;
}

// Names for the relative tag numbers in the text listing; an unlisted number shows "?".
const char* tagName(uint32_t n) {
    switch (n) {
        case kTag0: return "opiTag0";
        case kTag1: return "opiTag1";
        case kTagEntry: return "opiEntry";
        case kTagParam0: return "opiParam0";
        case kTagParam1: return "opiParam1";
        case kTagParam2: return "opiParam2";
        case kTagParam3: return "opiParam3";
        case kTagSettings: return "opiSettings";
        case kTag11: return "opiTag11";
        case kTag13: return "opiTag13";
        case kTagVersion: return "opiVersion";
    }
    return "?";
}

// Formats at least eight upper-case hex digits, e.g. 255 gives 0x000000FF.
std::string hex32(uint64_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(value));
    return text;
}

void printText(const ordered_json& info) {
    std::cout << info["plugin"].get<std::string>() << ": " << info["summary"].get<std::string>() << "\n";
    // With no version tag the line shows an empty version.
    std::cout << "version  " << info.value("version", "") << "\n\ntags (in order)\n";
    for (const auto& tag : info["tag_values"]) {
        const uint32_t n = tag["n"].get<uint32_t>();
        std::printf("  %s  n=%-2u  %-12s", hex32(tag["tag"].get<uint32_t>()).c_str(), n, tagName(n));
        // Flushes the printf part of the line before the cout writes that continue it.
        std::fflush(stdout);
        if (tag.contains("value")) std::cout << "  " << tag["value"].get<uint64_t>();
        if (n == kTagEntry) std::cout << "  OperatorAction";
        if (n == kTagVersion) std::cout << "  the version string";
        if (n == kTagSettings) std::cout << "  the settings record";
        if (n >= kTagParam0 && n <= kTagParam3) std::cout << "  parameter entry " << n - kTagParam0;
        std::cout << "\n";
    }
    std::cout << "\nparameter entries\n";
    for (const auto& entry : info["entries"]) {
        std::cout << "  " << entry["index"].get<int>() << "  " << entry["role"].get<std::string>() << "  label "
                  << entry["label"].get<int>() << " \"" << entry["text"].get<std::string>() << "\"";
        if (entry.contains("style")) std::cout << "  style " << entry["style"].get<int>();
        if (entry["role"] == "number")
            std::cout << "  range 0 to " << entry["maximum"].get<int>() << "  value " << entry["value"].get<int>();
        if (entry["role"] == "choice") {
            std::cout << "  choices";
            int i = 0;
            for (const auto& choice : entry["choices"]) {
                // Choices are numbered by position, which is the number the entry's value refers
                // to.
                std::cout << (i ? ", " : " ") << i << " \"" << choice["text"].get<std::string>() << "\"";
                ++i;
            }
            std::cout << "  value " << entry["value"].get<int>();
        }
        std::cout << "\n";
    }
    // No settings fields (no settings tag, or fewer than 4 bytes) ends the text here, with no
    // settings table.
    if (info["settings"].empty()) {
        std::cout << "\nno settings record: the choice entries are all its settings\n";
        return;
    }
    std::cout << "\nsettings record (" << info["settings_bytes"].get<int>() << " bytes)\n";
    std::printf("  %-3s %-15s %12s %12s %12s  %s\n", "#", "name", "value", "default", "range", "meaning");
    std::fflush(stdout);
    for (const auto& field : info["settings"]) {
        // Colours are host pixel words: shown in hex, key in the low byte.
        const std::string name = field.value("name", "");
        // Any setting whose name contains "colour" is shown in hex for its value and default.
        const bool colour = name.find("colour") != std::string::npos;
        auto show = [&](int32_t v) { return colour ? hex32(static_cast<uint32_t>(v)) : std::to_string(v); };
        // A null default shows "-", and a field without a range shows "any".
        const std::string def = field["default"].is_null() ? "-" : show(field["default"].get<int32_t>());
        const std::string range = field.contains("min") ? std::to_string(field["min"].get<int32_t>()) + ".." +
                                                              std::to_string(field["max"].get<int32_t>())
                                                        : "any";
        std::printf("  %-3d %-15s %12s %12s %12s  %s\n", field["index"].get<int>(), name.c_str(),
                    show(field["value"].get<int32_t>()).c_str(), def.c_str(), range.c_str(),
                    field.value("meaning", "").c_str());
    }
    // Settings chosen by name (--set NAME=CHOICE takes the number or the name).
    // Settings with the same choices are listed together.
    std::vector<std::pair<std::string, ordered_json>> lists;
    // Settings whose choice arrays compare equal share one list, their names joined with ", ".
    for (const auto& field : info["settings"]) {
        if (!field.contains("choices")) continue;
        auto same = std::find_if(lists.begin(), lists.end(), [&](const auto& l) { return l.second == field["choices"]; });
        if (same == lists.end()) lists.push_back({field.value("name", ""), field["choices"]});
        else same->first += ", " + field.value("name", "");
    }
    for (const auto& [names, choices] : lists) {
        std::printf("\n%s: by number or name (--set %s=NUMBER or =\"NAME\")\n", names.c_str(),
                    names.substr(0, names.find(',')).c_str());
        for (const auto& choice : choices)
            std::printf("  %3d  %s\n", choice["value"].get<int>(), choice["name"].get<std::string>().c_str());
    }
    std::fflush(stdout);
}

}  // namespace

void addInfoCommand(CLI::App& app) {
    auto* command = app.add_subcommand("info", "Describe a plug-in as it describes itself to a host");
    static std::string name;
    static bool all = false;
    static bool json = false;
    command->add_option("plugin", name, "plug-in name, qbx1 to qbx17");
    command->add_flag("--all", all, "every plug-in");
    command->add_flag("--json", json, "print JSON");
    command->callback([] {
        // Without a plug-in name or --all there is nothing to describe, so this is a usage error.
        if (name.empty() && !all) throw CLI::ValidationError("info", "name a plug-in (qbx1 to qbx17) or give --all");
        try {
            if (all) {
                ordered_json list = ordered_json::array();
                // Every plug-in is described before anything prints, so a failure part way prints
                // none of them.
                for (const PluginTable* table : pluginCatalogue()) list.push_back(describe(table->name));
                if (json) {
                    std::cout << list.dump(2) << "\n";
                } else {
                    for (const auto& info : list) {
                        printText(info);
                        std::cout << "\n";
                    }
                }
                return;
            }
            const ordered_json info = describe(name);
            if (json)
                std::cout << info.dump(2) << "\n";
            else
                printText(info);
        } catch (const std::exception& error) {
            std::cerr << "qbx info: " << error.what() << "\n";
            throw CLI::RuntimeError(1);
        }
    });
}
