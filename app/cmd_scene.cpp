// qbx scene: the records and motion channels of a scene file, read by the
// scene variant's reader (which reads both record formats), and optionally
// the value of every channel at one time.
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "commands.h"
#include "engine/envelope.h"
#include "engine/scene.h"

namespace {

using nlohmann::ordered_json;
using namespace qbx::engine;
constexpr Variant kScenes = Variant::C;

// Enough digits to read back the same double.
std::string number(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

ordered_json describe(Scene<kScenes>& scene, bool extended, std::optional<double> at) {
    // A plain scene file has eight channels; the reader copies the eighth
    // into a ninth, which the file does not hold.
    const int channels = extended ? SceneRecordEx::kChannels : SceneRecord::kChannels;
    if (at) scene.sceneTime = static_cast<float>(*at);
    ordered_json records = ordered_json::array();
    for (int k = 0; k < usedRecords(scene); ++k) {
        const SceneRecordEx& record = scene.records[k];
        ordered_json entry;
        entry["name"] = record.name;
        entry["parent"] = record.parent;
        ordered_json list = ordered_json::array();
        for (int c = 0; c < channels; ++c) {
            const auto& channel = record.channels[c];
            ordered_json keys = ordered_json::array();
            for (int i = 0; i < channel.count; ++i) {
                const MotionKey& key = channel.keys[i];
                ordered_json p = ordered_json::array();
                for (float v : key.p) p.push_back(static_cast<double>(v));
                keys.push_back({{"value", static_cast<double>(key.value)},
                                {"time", static_cast<double>(key.time)},
                                {"shape", key.shape},
                                {"p", p}});
            }
            ordered_json item{{"keys", keys}};
            if (at) item["at"] = evaluateChannel(scene, k, c);
            list.push_back(item);
        }
        entry["channels"] = list;
        records.push_back(entry);
    }
    return {{"records", records}};
}

void printText(const ordered_json& scene, std::optional<double> at) {
    static const char* const kNames[] = {"position x", "position y", "position z", "heading", "pitch",
                                         "bank",       "scale x",    "scale y",    "scale z"};
    int k = 0;
    for (const auto& record : scene["records"]) {
        std::cout << "record " << k++ << ": \"" << record["name"].get<std::string>() << "\" parent "
                  << record["parent"] << "\n";
        int c = 0;
        for (const auto& channel : record["channels"]) {
            std::cout << "  channel " << c << " (" << kNames[c] << "): " << channel["keys"].size() << " keys";
            if (at) std::cout << ", at " << number(*at) << ": " << number(channel["at"].get<double>());
            std::cout << "\n";
            for (const auto& key : channel["keys"]) {
                std::cout << "    time " << number(key["time"]) << " value " << number(key["value"]) << " shape "
                          << key["shape"] << " p";
                for (const auto& p : key["p"]) std::cout << " " << number(p);
                std::cout << "\n";
            }
            ++c;
        }
    }
}

}  // namespace

void addSceneCommand(CLI::App& app) {
    auto* command = app.add_subcommand("scene", "List the records and motion channels of a scene file");
    static std::string file;
    static bool extended = false;
    static std::optional<double> at;
    static bool json = false;
    command->add_option("FILE", file, "scene file (.sce)")->required();
    command->add_flag("--ex", extended, "the file holds 16496-byte records");
    command->add_option("--at", at, "evaluate every channel at this time (as the scene's single-precision time)");
    command->add_flag("--json", json, "print one JSON object");
    command->callback([] {
        Scene<kScenes> scene{};
        LoadDiagnostic why;
        if (readSceneRecords(scene, file.c_str(), extended, &why) != kSceneLoaded) {
            std::cerr << "qbx scene: " << file << ": " << (why.message[0] ? why.message : "cannot read") << "\n";
            throw CLI::RuntimeError(1);
        }
        const ordered_json out = describe(scene, extended, at);
        freeScene(scene);
        if (out["records"].empty() && !json) {
            std::cout << file << ": no records\n";
            return;
        }
        if (json)
            std::cout << out.dump(2) << "\n";
        else
            printText(out, at);
    });
}
