// qbx bench: how long the effects take per field, rendered in memory over a
// still background, without any video input or output.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "catalogue.h"
#include "commands.h"
#include "plugins.h"
#include "titles.h"
#include "video/effect.h"
#include "video/render_job.h"

namespace {

// Registers "qbx bench", which times effects rendering into memory. The callback parses the frame
// size and the title, takes the named effects or else every catalogue entry, and rejects unknown
// names before timing anything. For each effect, benchEffect loads, configures and creates it over
// a background rendered once. It then times `runs` passes of `fields` fields and keeps the
// fastest, median and slowest pass in milliseconds per field. Results go out as a text table line
// by line or as one JSON array at the end. A failing effect is reported and the rest still run,
// with status 1 at the end.
struct Timing {
    double min = 0, median = 0, max = 0;  // ms per field
};

// Runs `runs` passes of `fields` fields through one effect; false with
// `error` when the effect fails.
bool benchEffect(const std::string& name, const std::string& pluginPath, const qbxhost::TitleModel& model,
                 int32_t width, int32_t height, std::optional<int32_t> aa, uint32_t fields, int runs, Timing& timing,
                 std::string& error) {
    video::Effect effect;
    video::EffectOptions options;
    // Left empty when the caller has no anti-aliasing choice for this effect.
    options.antialiasing = aa;
    // Load, configure, title and create run in this order; the first that fails returns false with
    // its message in error.
    if (!effect.load(name, video::pluginFile(name, pluginPath, programDirectory()), error)) return false;
    if (!effect.configure(options, error)) return false;
    qbxhost::TitleHandle title = qbxhost::buildTitle(model, width, height, error);
    if (!title) return false;
    if (!effect.create(title.get(), fields, width, height, error)) return false;

    // The background is rendered once, outside the timed loop, and the same source frame feeds
    // every field, so the timings cover the effect's render alone.
    video::Background background;
    video::HostFrame source;
    if (!background.setup(video::BackgroundSpec{}, width, height, error)) return false;
    background.render(0, source);
    video::HostFrame target = source;
    std::vector<double> perField;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        for (uint32_t n = 0; n < fields; ++n) {
            // Fields alternate by parity: n 0, 2, 4 are passed as first fields and 1, 3, 5 as
            // second fields.
            if (!effect.render(n, n % 2 == 1, source, target, error)) {
                // Before giving up, the journal lines the effect added are printed so the failure
                // can be traced.
                for (const std::string& line : effect.newJournalEntries()) std::fprintf(stderr, "%s\n", line.c_str());
                return false;
            }
        }
        // A whole pass is timed and divided by the field count, e.g. 50 fields in 400 ms gives 8
        // ms per field.
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        perField.push_back(ms / fields);
    }
    // runs is at least 1 (checked by the option), so front and back exist after sorting.
    std::sort(perField.begin(), perField.end());
    timing.min = perField.front();
    timing.max = perField.back();
    const size_t mid = perField.size() / 2;
    // An odd count takes the middle pass; an even one averages the two middle ones, e.g. 2, 3, 5,
    // 9 gives (3 + 5) / 2 = 4.
    timing.median = perField.size() % 2 ? perField[mid] : (perField[mid - 1] + perField[mid]) / 2;
    return true;
}

}  // namespace

void addBenchCommand(CLI::App& app) {
    auto* command = app.add_subcommand("bench", "Time the effects per field, rendered in memory");
    // The options bind to these variables by reference and the callback reads them after this
    // function returns, so they must be static.
    static std::vector<std::string> effects;
    static std::string size = "720x576";
    // -1 stands for "not given"; the range check applies only when --aa appears.
    static int aa = -1;
    static bool json = false;
    static int fields = 50;
    static int runs = 5;
    static std::string pluginPath;
    static std::string titleText, titleFile;
    command->add_option("effects", effects, "effects to time (default: all seventeen)");
    command->add_option("--size", size, "frame size WxH")->capture_default_str();
    command->add_option("--aa", aa, "anti-aliasing choice: 0 off, 1 four samples, 2 eight samples")
        ->check(CLI::Range(0, 2));
    command->add_flag("--json", json, "print JSON");
    command->add_option("--fields", fields, "fields per run")->check(CLI::Range(1, 100000))->capture_default_str();
    command->add_option("--runs", runs, "runs per effect (min, median, max over them)")
        ->check(CLI::Range(1, 100))
        ->capture_default_str();
    auto* title = command->add_option("--title", titleText, "title text, as qbx render takes it (default: the demo's)");
    command->add_option("--title-file", titleFile, "title file, plain text or .json")->excludes(title);
    // An empty group keeps the option out of the help text while it still parses.
    command->add_option("--plugin-path", pluginPath, "load the plug-in from this file")->group("");
    command->callback([] {
        int32_t width = 0, height = 0;
        std::string error;
        if (!video::parseSize(size, width, height, error)) {
            std::fprintf(stderr, "qbx bench: %s\n", error.c_str());
            throw CLI::RuntimeError(1);
        }
        qbxhost::TitleModel model;
        // The title file wins; otherwise the --title text, passed through titleFromArgument, and
        // with neither the demo title.
        const bool read = !titleFile.empty()
                              ? qbxhost::readTitleFile(titleFile, model, error)
                              : qbxhost::parseTitleText(titleText.empty() ? video::kDemoTitle
                                                                          : video::titleFromArgument(titleText),
                                                        "--title", model, error);
        if (!read) {
            std::fprintf(stderr, "qbx bench: %s\n", error.c_str());
            throw CLI::RuntimeError(1);
        }
        std::vector<std::string> names = effects;
        if (names.empty())
            for (const PluginTable* table : pluginCatalogue()) names.push_back(table->name);
        // Every name is checked before any timing, so a misspelt name fails at once instead of
        // after earlier effects have run.
        for (const std::string& name : names)
            if (!findPlugin(name)) {
                std::fprintf(stderr, "qbx bench: unknown effect '%s' (qbx1 to qbx17)\n", name.c_str());
                throw CLI::RuntimeError(1);
            }

        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        bool anyFailed = false;
        if (!json) std::printf("%-6s %-10s %-3s %10s %10s %10s  (ms per field)\n", "effect", "size", "aa", "min",
                               "median", "max");
        for (const std::string& name : names) {
            // Effects without an anti-aliasing choice are timed as they are.
            const PluginTable* table = findPlugin(name);
            std::optional<int32_t> choice;
            // The choice is passed only when --aa was given and the effect has an anti-aliasing
            // source; otherwise 0 is reported for it.
            if (aa >= 0 && table->aaSource != AaSource::none) choice = aa;
            Timing timing;
            std::string failure;
            const bool ok = benchEffect(name, pluginPath, model, width, height, choice, static_cast<uint32_t>(fields), runs,
                                        timing, failure);
            // A failure does not stop the loop; it is remembered and turned into status 1 after
            // every effect has run.
            anyFailed = anyFailed || !ok;
            nlohmann::ordered_json item{{"effect", name}, {"size", size}, {"aa", choice ? *choice : 0}};
            if (ok) {
                item["ms_per_field"] = {{"min", timing.min}, {"median", timing.median}, {"max", timing.max}};
                if (!json)
                    std::printf("%-6s %-10s %-3d %10.2f %10.2f %10.2f\n", name.c_str(), size.c_str(),
                                choice ? *choice : 0, timing.min, timing.median, timing.max);
            } else {
                item["error"] = failure;
                std::fprintf(stderr, "qbx bench: %s\n", failure.c_str());
            }
            list.push_back(item);
            // Flushing after each effect lets text rows appear as slow effects finish.
            std::fflush(stdout);
        }
        if (json) std::cout << list.dump(2) << "\n";
        if (anyFailed) throw CLI::RuntimeError(1);
    });
}
