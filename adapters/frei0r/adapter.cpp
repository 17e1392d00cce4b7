/*
 * Bridges frei0r's C filter interface to the host runtime's title effects. Each effect's
 * Description is built once, under a lock, from its plugin table and the tags that the plug-in's
 * GetOperatorInfo returns. It lists five fixed parameters and then the effect's own, all mapped
 * onto frei0r's [0, 1]. An Instance stores the raw values a host sets and marks itself dirty on
 * any change; the next update rebuilds the effect, its settings and the title, then renders. Each
 * frame is read into a host frame, rendered as two fields, written back as RGBA with the input's
 * alpha, and any problem makes the frame pass through unchanged and is reported once on stderr.
 */
#include "adapter.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "catalogue.h"
#include "qbxhost.h"
#include "titles.h"
#include "video/convert.h"
#include "video/effect.h"
#include "video/render_job.h"
#include "video/title_layout.h"

namespace {

// ---- the parameters ------------------------------------------------------

enum class Role : uint8_t { titleText, titleFile, length, fieldOrder, fieldRate, setting, colour, choice, number };

// The longest effect a filter is told of: the [0, 1] of `length` stands for
// 0 to this many seconds.
constexpr double kLongestSeconds = 600;
// A new instance's length before a host sets one, stored as 10 / 600 ≈ 0.0167 of the length
// parameter.
constexpr double kDefaultSeconds = 10;
// The steps of field_order (min 0, max 2): 0 is upper field first, 0.5 lower field first, 1
// progressive.
enum FieldOrder : int32_t { kUpperFirst = 0, kLowerFirst = 1, kProgressive = 2 };
// The steps of field_rate: 0 lets clock() guess from the learned frame period, 0.5 forces 50
// fields a second, 1 forces 60.
enum FieldRate : int32_t { kRateFromTimes = 0, kRate50 = 1, kRate60 = 2 };

// One parameter as offered to hosts; `role` decides what rebuild does with its value, and the
// aggregate order of these fields is the order that describeParams' brace lists follow.
struct Param {
    std::string name;
    int type = F0R_PARAM_DOUBLE;
    std::string explanation;
    Role role = Role::setting;
    int index = 0;             // settings field or parameter entry
    int32_t min = 0, max = 1;  // the whole steps that [0, 1] stands for
    int32_t initial = 0;       // a step, or a colour word
};

// The one mapping between frei0r's [0, 1] and whole steps: the nearest
// step, halves upwards.  A value read back (valueOf) maps to the same step.
int32_t stepOf(double v, int32_t min, int32_t max) {
    // The span is taken in 64 bits so that max - min cannot overflow.  For example, stepOf(0.5, 0,
    // 3) = floor(1.5 + 0.5) = 2, a half rounding upwards.
    const double span = double(int64_t{max} - min);
    return static_cast<int32_t>(int64_t{min} + static_cast<int64_t>(std::floor(v * span + 0.5)));
}
double valueOf(int32_t step, int32_t min, int32_t max) {
    // A zero span gives 0 rather than dividing by zero.  valueOf(1, 0, 2) = 0.5, which stepOf maps
    // back to floor(1 + 0.5) = 1.
    return max == min ? 0.0 : double(int64_t{step} - min) / double(int64_t{max} - min);
}

// A colour setting is a host pixel word: key in the low byte, then Cr, Cb, Y.
int32_t colourWord(const std::array<float, 3>& rgb, int32_t keyFrom) {
    // Each channel is scaled to 0–255, rounded and clamped, so values outside [0, 1] still give a
    // byte; for example, 0.5 gives lround(127.5) = 128.
    auto byte = [](float v) { return static_cast<uint8_t>(std::clamp(std::lround(double(v) * 255.0), 0L, 255L)); };
    const video::Ycc c = video::studioFromRgb(byte(rgb[0]), byte(rgb[1]), byte(rgb[2]));
    // Only the low byte of `keyFrom` is kept, so a colour keeps the key byte of the word it
    // started from.
    return video::hostPixelWord(static_cast<uint8_t>(keyFrom & 0xFF), c);
}
// The RGB of a colour word; of the RGB colours near its studio inverse, one
// that encodes back to the word when there is one.
std::array<float, 3> colourOf(int32_t word) {
    const auto w = static_cast<uint32_t>(word);
    // The top three bytes are studio-range Y, Cb and Cr: Y is offset by 16 and the chroma is
    // centred on 128.
    const double y = double((w >> 24) & 0xFF) - 16, cb = double((w >> 16) & 0xFF) - 128, cr = double((w >> 8) & 0xFF) - 128;
    // The BT.601 inverse, with 255/219 widening Y's 219 steps and 255/224 widening the chroma's
    // 224 steps to full range.
    const double r = 255.0 / 219 * y + 255.0 / 224 * 1.402 * cr;
    const double g = 255.0 / 219 * y - 255.0 / 224 * (0.344136 * cb + 0.714136 * cr);
    const double b = 255.0 / 219 * y + 255.0 / 224 * 1.772 * cb;
    auto clampByte = [](long v) { return static_cast<int>(std::clamp(v, 0L, 255L)); };
    const int r0 = clampByte(std::lround(r)), g0 = clampByte(std::lround(g)), b0 = clampByte(std::lround(b));
    // Rounding may not land on an RGB that encodes back to the same word, so the 125 colours
    // within ±2 of the rounded inverse are tried in loop order; the first match wins, and a get
    // after a set then yields the same word again.
    for (int dr = -2; dr <= 2; ++dr)
        for (int dg = -2; dg <= 2; ++dg)
            for (int db = -2; db <= 2; ++db) {
                const int rr = clampByte(r0 + dr), gg = clampByte(g0 + dg), bb = clampByte(b0 + db);
                const std::array<float, 3> rgb{float(rr) / 255.0f, float(gg) / 255.0f, float(bb) / 255.0f};
                if (colourWord(rgb, word) == word) return rgb;
            }
    // No neighbour encodes back to the word: the plain rounded inverse.
    return {float(r0) / 255.0f, float(g0) / 255.0f, float(b0) / 255.0f};
}

// Lower-cases letters and digits and turns each run of other characters into one underscore, with
// none leading or trailing; for example, "Wipe Direction:" becomes "wipe_direction".  A label with
// no letters or digits gives an empty name.
std::string readableName(const std::string& label) {
    std::string out;
    for (const char c : label) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        else if (!out.empty() && out.back() != '_')
            out += '_';
    }
    while (!out.empty() && out.back() == '_') out.pop_back();
    return out;
}

std::string rangeText(int32_t min, int32_t max) {
    // For example, (0, 4) gives "0 to 1 stands for 0 to 4 in steps of 1/4".
    return "0 to 1 stands for " + std::to_string(min) + " to " + std::to_string(max) + " in steps of 1/" +
           std::to_string(int64_t{max} - min);
}

// Spreads the names evenly over [0, 1], so each value listed is one that stepOf maps to that
// name's step; three names give "0 = a; 0.5 = b; 1 = c", and a single name gets 0.
std::string choiceText(const std::vector<std::string>& names) {
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        char value[32];
        std::snprintf(value, sizeof value, "%g", names.size() > 1 ? double(i) / double(names.size() - 1) : 0.0);
        text += (i ? "; " : "") + std::string(value) + " = " + names[i];
    }
    return text;
}

// The folder of this library, where the plug-ins and the runtime are.
std::string libraryDirectory() {
    Dl_info info{};
    // dladdr on a function of this library yields this library's own path, not the host's or a
    // filter's; "." is used when it is unknown.
    if (dladdr(reinterpret_cast<const void*>(&qbxFrei0rInit), &info) == 0 || !info.dli_fname) return ".";
    const std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Everything a filter says about its effect, worked out once.
struct Description {
    std::string name;
    std::string pluginFile;
    // Null when no effect has this name; `problem` then says so.
    const PluginTable* table = nullptr;
    std::string problem;  // why the effect cannot run, when it cannot
    std::string explanation;
    // Their order is the index that hosts use for every parameter call.
    std::vector<Param> params;
};

// Plug-ins and the host runtime are called one call at a time.  Each
// instance renders with a host state of its own (its effect's), but the
// descriptions read the process's resources, and titles are laid out with
// the font configuration that every instance shares.
std::mutex& runtimeMutex() {
    // One mutex for the whole process, made on first use.
    static std::mutex mutex;
    return mutex;
}

// The five fixed parameters come first, so their indices are the same for every effect.  Then come
// the settings rows that have a range or are a colour, and then the parameter entries 0–3 that the
// tags declare.  Null tags give the table's defaults and no entries.
void describeParams(Description& d, OperatorTag* tags) {
    const PluginTable& table = *d.table;
    auto add = [&](Param p) { d.params.push_back(std::move(p)); };
    add({"title", F0R_PARAM_STRING, "the title as plain text: lines, \\n between lines, a line of --- between pages",
         Role::titleText});
    add({"title_file", F0R_PARAM_STRING, "a title file (plain text or .json) in place of title", Role::titleFile});
    // Length has a zero span and so is never stepped: rebuild scales its raw value by
    // kLongestSeconds.
    add({"length", F0R_PARAM_DOUBLE,
         "the effect's length in seconds (the pages share it): 0 to 1 stands for 0 to " +
             std::to_string(int(kLongestSeconds)) + " s; at least one field",
         Role::length, 0, 0, 0, 0});
    add({"field_order", F0R_PARAM_DOUBLE,
         "the frames' scan: " + choiceText({"interlaced, upper field first", "interlaced, lower field first",
                                            "progressive"}),
         Role::fieldOrder, 0, 0, 2, kProgressive});
    add({"field_rate", F0R_PARAM_DOUBLE,
         "the effect's clock: " + choiceText({"from the frame times (50 for 25-based rates, else 60)",
                                              "50 fields a second", "60 fields a second"}),
         Role::fieldRate, 0, 0, 2, kRateFromTimes});

    const SettingsDescriptor* settings = nullptr;
    // The tag list ends at a zero tag; when several settings tags appear, the last one wins.
    for (OperatorTag* tag = tags; tag && tag->tag != 0; ++tag)
        if (tag->tag == operatorTag(kTagSettings)) settings = reinterpret_cast<const SettingsDescriptor*>(tag->value);
    for (size_t i = 0; i < table.settings.size(); ++i) {
        const SettingSpec& row = table.settings[i];
        // The initial value comes from the plug-in's settings record when the record reaches row i
        // (taken as size / 4 entries); otherwise it is the table's own value.
        const int32_t initial = settings && i < settings->size / 4 ? settings->record[i] : row.value;
        // A row with neither a range nor a colour is not offered to hosts; an initial value
        // outside the range is clamped into it.
        if (const auto range = settingRange(table, i)) {
            std::string text = std::string(row.meaning) + "; " + rangeText(range->min, range->max);
            if (row.namedValues > 0) text += std::string(" (qbx info ") + table.name + " names them)";
            add({row.name, F0R_PARAM_DOUBLE, text, Role::setting, int(i), range->min, range->max,
                 std::clamp(initial, range->min, range->max)});
        } else if (settingIsColour(table, i)) {
            // The explanation is the meaning cut before " as ", or the whole meaning when it has
            // none.  A colour keeps its initial word and has no step span.
            add({row.name, F0R_PARAM_COLOR, std::string(row.meaning).substr(0, std::string(row.meaning).find(" as ")),
                 Role::colour, int(i), 0, 0, initial});
        }
    }
    // Entries that the tags lack are skipped, so the later entries take the earlier indices among
    // the parameters.
    for (int e = 0; e < 4; ++e) {
        const ParamHeader* head = nullptr;
        for (OperatorTag* tag = tags; tag && tag->tag != 0; ++tag)
            if (tag->tag == operatorTag(kTagParam0 + uint32_t(e))) head = reinterpret_cast<const ParamHeader*>(tag->value);
        if (!head) continue;
        const std::string label = qbxhost::resourceString(head->label);
        if (head->kind == kParamNumber) {
            const auto* number = reinterpret_cast<const NumberParam*>(head);
            // The largest number is capped at INT32_MAX so that it fits the step range, and the
            // initial value is capped at it.
            const auto max = static_cast<int32_t>(std::min<uint32_t>(number->words[4], INT32_MAX));
            add({readableName(label), F0R_PARAM_DOUBLE,
                 label + ": the transition in frames (qbx render --transition); " + rangeText(0, max), Role::number, e,
                 0, max, static_cast<int32_t>(std::min<uint32_t>(number->value, uint32_t(max)))});
        } else if (head->kind == kParamChoice) {
            const auto* choice = reinterpret_cast<const ChoiceParam*>(head);
            std::vector<std::string> names;
            // The choice ids end at a zero id, and at most 64 names are read; an entry with no
            // names is left out.
            for (const uint32_t* id = choice->choices; id && *id && names.size() < 64; ++id)
                names.push_back(qbxhost::resourceString(*id));
            if (names.empty()) continue;
            add({readableName(label), F0R_PARAM_DOUBLE, label + ": " + choiceText(names), Role::choice, e, 0,
                 int32_t(names.size()) - 1, static_cast<int32_t>(std::min<size_t>(choice->index, names.size() - 1))});
        }
    }
}

// Always returns a Description: failures are kept in `problem`, not thrown.  With no table it
// returns before describeParams, so such an effect has no parameters at all.
Description* buildDescription(const std::string& name) {
    auto* d = new Description;
    d->name = name;
    d->table = findPlugin(name);
    if (!d->table) {
        d->problem = "this build of the filters has no effect '" + name + "'";
        d->explanation = d->problem;
        return d;
    }
    d->explanation = std::string(d->table->summary) + " (qbx title effect " + name + ")";
    d->pluginFile = video::pluginFile(name, "", libraryDirectory());
    // The plug-in's own description, from a load of it that stays: its
    // libraries stay loaded for the private copies of the instances.
    void* handle = dlopen(d->pluginFile.c_str(), RTLD_NOW | RTLD_LOCAL);
    // The handle is never closed.
    auto info = handle ? reinterpret_cast<GetOperatorInfoFn>(dlsym(handle, "GetOperatorInfo")) : nullptr;
    if (!info) {
        // dlerror gives the failing dlopen's or dlsym's message; when it has none, the symbol is
        // taken to be missing.
        const char* why = dlerror();
        d->problem = "cannot load " + d->pluginFile + ": " + (why ? why : "no GetOperatorInfo");
    }
    // A failed load still describes the table's settings from null tags, while `problem` keeps
    // each rebuild from running.
    describeParams(*d, info ? info() : nullptr);
    return d;
}

// Never freed: hosts may ask for the descriptions up to the end.
const Description& description(const char* effect) {
    static std::mutex mutex;
    // The map is never deleted, so it outlives static destruction and the references handed out
    // stay valid.
    static std::map<std::string, Description*>* all = new std::map<std::string, Description*>;
    // scoped_lock takes both mutexes without a fixed order, so it cannot deadlock against update's
    // pair of locks.
    std::scoped_lock lock(mutex, runtimeMutex());
    // A null effect name is keyed as "".  The reference lets a new Description be stored in its
    // own map slot.
    Description*& d = (*all)[effect ? effect : ""];
    if (!d) d = buildDescription(effect ? effect : "");
    return *d;
}

// ---- an instance -----------------------------------------------------------

class Instance {
public:
    Instance(const Description& d, unsigned width, unsigned height)
        : d_(d), width_(static_cast<int32_t>(std::min(width, 65536u))), height_(static_cast<int32_t>(std::min(height, 65536u))) {
        // Each value starts from its parameter's initial step, mapped back to [0, 1]; the length
        // starts at the default and the texts start empty.
        for (const Param& p : d.params) {
            Value v;
            switch (p.role) {
                case Role::titleText:
                case Role::titleFile: break;
                case Role::length: v.number = kDefaultSeconds / kLongestSeconds; break;
                case Role::colour: v.colour = colourOf(p.initial); break;
                default: v.number = valueOf(p.initial, p.min, p.max); break;
            }
            values_.push_back(std::move(v));
        }
        // A size outside the range is not thrown: it is recorded, and every frame then passes
        // through.
        if (width_ < 16 || height_ < 16 || width_ > 3840 || height_ > 2160)
            sizeProblem_ = "frames of " + std::to_string(width) + "x" + std::to_string(height) +
                           ": the effects draw frames from 16x16 to 3840x2160";
    }
    ~Instance() {
        // Freeing the effect and the title calls into the runtime, so it is done under the runtime
        // lock; av_frame_free ignores null frames.
        std::lock_guard lock(runtimeMutex());
        effect_.reset();
        title_.reset();
        av_frame_free(&in_);
        av_frame_free(&out_);
    }

    void set(const void* param, int index) {
        // A null param or an out-of-range index is ignored.
        if (!param || index < 0 || size_t(index) >= values_.size()) return;
        std::lock_guard lock(mutex_);
        Value& v = values_[size_t(index)];
        Value before = v;
        switch (d_.params[size_t(index)].type) {
            case F0R_PARAM_STRING: {
                // frei0r passes a string as a pointer to its char pointer; a null string becomes
                // empty, and the text is copied.
                const char* text = *static_cast<const char* const*>(param);
                v.text = text ? text : "";
                break;
            }
            case F0R_PARAM_COLOR: {
                const auto* c = static_cast<const f0r_param_color_t*>(param);
                v.colour = {c->r, c->g, c->b};
                break;
            }
            default: v.number = *static_cast<const double*>(param); break;
        }
        // NaN never equals itself: a NaN is always news, and reported.
        if (!(v.text == before.text && v.colour == before.colour && v.number == before.number)) dirty_ = true;
    }

    void get(void* param, int index) {
        if (!param || index < 0 || size_t(index) >= values_.size()) return;
        std::lock_guard lock(mutex_);
        const Value& v = values_[size_t(index)];
        switch (d_.params[size_t(index)].type) {
            // The pointer is into the instance's own copy; a later set of the same parameter may
            // move it.
            case F0R_PARAM_STRING: *static_cast<const char**>(param) = v.text.c_str(); break;
            case F0R_PARAM_COLOR: *static_cast<f0r_param_color_t*>(param) = {v.colour[0], v.colour[1], v.colour[2]}; break;
            default: *static_cast<double*>(param) = v.number; break;
        }
    }

    void update(double time, const uint32_t* in, uint32_t* out, const void* caller) {
        if (!in || !out) return;
        // The instance lock comes before the runtime lock; the buffers are taken to hold width ×
        // height × 4 bytes.
        std::scoped_lock lock(mutex_, runtimeMutex());
        const size_t bytes = size_t(width_) * size_t(height_) * 4;
        try {
            render(time, in, out, caller, bytes);
        } catch (const std::exception& failure) {
            say(std::string("the frame could not be rendered (") + failure.what() + "); it passes through unchanged");
            // memmove copes with a host passing the same buffer, or overlapping buffers, as in and
            // out.
            if (out != in) std::memmove(out, in, bytes);
        }
    }

private:
    void render(double time, const uint32_t* in, uint32_t* out, const void* caller, size_t bytes) {
        if (!sizeProblem_.empty()) {
            say(sizeProblem_ + "; the frames pass through unchanged");
            if (out != in) std::memmove(out, in, bytes);
            return;
        }
        double t = seconds(time, caller);
        // A usable time is finite, non-negative and under 1e9 seconds.
        if (std::isfinite(t) && t >= 0 && t < 1e9) {
            learnPeriod(t);
        } else {
            // FFmpeg passes no time for some inputs (a frame without a
            // timestamp): the frames are counted from the first, two
            // fields each.
            say("the host gives no time with the frames; they are counted from the first at " +
                std::to_string(clock() / 2) + " a second (field_rate sets the clock)");
            // At a clock of 50, frame 3 is at 3 × 2 / 50 = 0.12 s.  lastTime_ is cleared so that
            // the next timed frame learns no step across the gap.
            t = double(counted_) * 2.0 / clock();
            lastTime_ = NAN;
        }
        ++counted_;
        // The clock can change as the period is learned (from 50 to 60, say), and the field count
        // and rate60 depend on it, so a change forces a rebuild.
        if (clock() != builtClock_) dirty_ = true;
        if (dirty_) rebuild();
        // effect_ stays null when the description has a problem or the load failed.
        if (!effect_ || !effect_->created() || !renderFields(t, in, out)) {
            if (out != in) std::memmove(out, in, bytes);
        }
    }

    // One per parameter; only the member matching the parameter's type is used.
    struct Value {
        double number = 0;
        std::array<float, 3> colour{};
        std::string text;
    };

    // Each problem once (`key`, by default the text itself); a host that
    // keeps changing a bad value is told again after a while rather than
    // kept in memory for ever.
    void say(const std::string& text, const std::string& key = {}) {
        // Once 64 keys are held the set is emptied, so every problem may be said again.
        if (said_.size() >= 64) said_.clear();
        if (said_.insert(key.empty() ? text : key).second)
            std::fprintf(stderr, "%s (frei0r): %s\n", d_.name.c_str(), text.c_str());
    }

    // frei0r's time is in seconds; FFmpeg's frei0r filter passes
    // milliseconds.  Which host calls is told by the caller's library.
    double seconds(double time, const void* caller) {
        // Decided on the first call and then kept.  For example, FFmpeg's 40 becomes 0.04 s.
        if (timeScale_ == 0) {
            Dl_info info{};
            const bool milliseconds =
                caller && dladdr(caller, &info) != 0 && info.dli_fname && std::strstr(info.dli_fname, "libavfilter");
            timeScale_ = milliseconds ? 0.001 : 1.0;
        }
        return time * timeScale_;
    }

    // The frame period is the least step between consecutive frame times
    // seen (an editor may jump about; a step over a second is a jump).
    void learnPeriod(double t) {
        if (std::isfinite(t) && std::isfinite(lastTime_)) {
            const double step = t - lastTime_;
            // Times 0, 0.04 and 0.08 give a period of 0.04.  A step must be under 0.999 of the
            // current period to replace it, so jitter cannot creep it downwards, and steps under
            // 1e-4 are ignored.
            if (step > 1e-4 && step < 1.0 && (period_ == 0 || step < period_ * 0.999)) period_ = step;
        }
        lastTime_ = t;
    }

    // The step of the first parameter with this role; a NaN value counts as 0 and any other value
    // is clamped into [0, 1]; 0 when no parameter has the role.
    int32_t stepOfParam(Role role) const {
        for (size_t i = 0; i < d_.params.size(); ++i)
            if (d_.params[i].role == role)
                return stepOf(std::isfinite(values_[i].number) ? std::clamp(values_[i].number, 0.0, 1.0) : 0.0,
                              d_.params[i].min, d_.params[i].max);
        return 0;
    }

    int clock() const {
        switch (stepOfParam(Role::fieldRate)) {
            case kRate50: return 50;
            case kRate60: return 60;
            default: break;
        }
        if (period_ <= 0) return 50;
        // The frame rate 1 / period is made rational (denominator at most 1001000) and
        // video::clock60 chooses 60 or 50; with no period yet, 50.
        return video::clock60(av_d2q(1.0 / period_, 1001000)) ? 60 : 50;
    }

    // Settings, entries and title from the parameters; the effect created
    // anew.  A problem is said once and leaves the frames passing through.
    void rebuild() {
        // Cleared first, so a failure below is not retried every frame but only after a parameter
        // or clock change.  The effect is destroyed but stays loaded, and the title is dropped.
        dirty_ = false;
        builtClock_ = clock();
        if (effect_) effect_->destroy();
        title_.reset();
        if (!d_.problem.empty()) {
            say(d_.problem + "; the frames pass through unchanged");
            return;
        }
        std::string error;
        // The effect is loaded once per instance; a failed load leaves effect_ null.
        if (!effect_) {
            auto effect = std::make_unique<video::Effect>();
            if (!effect->load(d_.name, d_.pluginFile, error, true)) {
                // Tried again when a parameter changes.
                say(error + "; the frames pass through unchanged");
                return;
            }
            effect_ = std::move(effect);
        }

        video::EffectOptions options;
        std::string titleText, titleFile;
        double length = 0;
        for (size_t i = 0; i < d_.params.size(); ++i) {
            const Param& p = d_.params[i];
            const Value& v = values_[i];
            // The negated test also catches NaN.
            if (p.type == F0R_PARAM_DOUBLE && !(v.number >= 0.0 && v.number <= 1.0)) {
                char text[64];
                std::snprintf(text, sizeof text, "%g", v.number);
                say("parameter " + p.name + " is " + text + "; frei0r parameters are 0 to 1 (" + p.name + ": " +
                    p.explanation + "); the frames pass through unchanged");
                return;
            }
            if (p.type == F0R_PARAM_COLOR &&
                !std::all_of(v.colour.begin(), v.colour.end(), [](float c) { return c >= 0.0f && c <= 1.0f; })) {
                char text[96];
                std::snprintf(text, sizeof text, "%g/%g/%g", double(v.colour[0]), double(v.colour[1]), double(v.colour[2]));
                say("parameter " + p.name + " is " + text + "; a colour's red, green and blue are 0 to 1; the frames "
                    "pass through unchanged");
                return;
            }
            // Colours and strings have no step.
            const int32_t step = p.type == F0R_PARAM_DOUBLE ? stepOf(v.number, p.min, p.max) : 0;
            switch (p.role) {
                case Role::titleText: titleText = v.text; break;
                case Role::titleFile: titleFile = v.text; break;
                // For example, 0.05 becomes 30 s.
                case Role::length: length = v.number * kLongestSeconds; break;
                case Role::fieldOrder: order_ = step; break;
                // Already used through clock().
                case Role::fieldRate: break;
                // Passed on as "row=step", such as "3=2".
                case Role::setting: options.settings.push_back(std::to_string(p.index) + "=" + std::to_string(step)); break;
                case Role::colour:
                    options.settings.push_back(std::to_string(p.index) + "=" +
                                               std::to_string(colourWord(v.colour, p.initial)));
                    break;
                case Role::choice: options.choices.push_back(std::to_string(p.index) + "=" + std::to_string(step)); break;
                case Role::number: options.transition = step; break;
            }
        }
        // Each of the two fields takes every other line, so interlacing needs an even height.
        if (order_ != kProgressive && height_ % 2 != 0) {
            say("interlaced frames of " + std::to_string(height_) +
                " lines: the two fields need an even number; the frames pass through unchanged");
            return;
        }

        qbxhost::TitleModel model;
        // title_file wins over title; title counts only when it holds something other than spaces
        // and tabs.
        if (!titleFile.empty()) {
            if (!qbxhost::readTitleFile(titleFile, model, error)) {
                say("title_file: " + error + "; the frames pass through unchanged");
                return;
            }
        } else if (titleText.find_first_not_of(" \t") != std::string::npos) {
            if (!qbxhost::parseTitleText(video::titleFromArgument(titleText), "title", model, error)) {
                say(error + "; the frames pass through unchanged");
                return;
            }
        } else {
            say("no title: give the text as title (\\n between lines) or a file as title_file; the frames pass "
                "through unchanged");
            return;
        }
        std::vector<std::string> warnings;
        // The title is plain unless it comes from a file whose extension is exactly ".json".
        const bool plain = titleFile.empty() || std::filesystem::path(titleFile).extension() != ".json";
        title_ = video::layOutTitle(model, width_, height_, plain, warnings, error);
        if (!title_) {
            say(error + "; the frames pass through unchanged");
            return;
        }
        for (const std::string& w : qbxhost::missingCharacters(model)) warnings.push_back(w);
        for (const std::string& w : warnings) say("warning: " + w);

        options.rate60 = builtClock_ == 60;
        // For example, 10 s at 50 gives 500 fields; a length of 0 still gives 1.
        const auto fields = static_cast<uint32_t>(std::max<int64_t>(1, std::llround(length * builtClock_)));
        fields_ = fields;
        if (!effect_->configure(options, error) || !effect_->create(title_.get(), fields, width_, height_, error)) {
            // The journal is drained on failure as well as success, so the effect's own messages
            // are reported.
            for (const video::Effect::JournalLine& line : effect_->newJournal()) say(line.text);
            say(error + "; the frames pass through unchanged");
            return;
        }
        for (const video::Effect::JournalLine& line : effect_->newJournal()) say(line.text);
    }

    // Wraps the host's input buffer in in_ without copying it (stride width × 4).  The writer is
    // set up on the first frame, and its picture is then reused for every frame.
    bool renderFields(double t, const uint32_t* in, uint32_t* out) {
        std::string error;
        if (!in_ && !(in_ = av_frame_alloc())) return false;
        in_->format = AV_PIX_FMT_RGBA;
        in_->width = width_;
        in_->height = height_;
        in_->data[0] = reinterpret_cast<uint8_t*>(const_cast<uint32_t*>(in));
        in_->linesize[0] = width_ * 4;
        const bool interlaced = order_ != kProgressive;
        if (!writerReady_) {
            if (!writer_.setup(width_, height_, AV_PIX_FMT_RGBA, video::defaultColour(height_), false, error) ||
                !(out_ = writer_.newPicture())) {
                say("cannot convert the frames: " + error);
                return false;
            }
            writerReady_ = true;
        }
        // The input is converted into source_, and target_ starts as its copy, so anything the
        // effect leaves untouched keeps the input.
        if (!reader_.read(*in_, false, source_, error)) {
            say(error);
            return false;
        }
        target_ = source_;

        const int clock = builtClock_;
        const auto fieldAt = [&](double s) {
            // Seconds become a field number clamped to 0 … fields_ - 1, so the last field holds
            // after the end; 0.5 s at 50 gives field 25.
            return static_cast<uint32_t>(std::clamp<int64_t>(std::llround(std::max(0.0, s) * clock), 0, int64_t{fields_} - 1));
        };
        const int first = order_ == kLowerFirst ? 1 : 0;
        // Without a frame period yet, the next field.
        const double half = period_ > 0 ? period_ / 2 : 1.0 / clock;
        const uint32_t n[2] = {fieldAt(t), interlaced ? fieldAt(t + half) : fieldAt(t)};
        // Progressive frames render one field number twice, with parity 0 and then 1.
        const int parity[2] = {interlaced ? first : 0, interlaced ? 1 - first : 1};
        for (int pass = 0; pass < 2; ++pass) {
            const bool ok = effect_->render(n[pass], parity[pass] == 1, source_, target_, error);
            for (const video::Effect::JournalLine& line : effect_->newJournal()) say(line.text);
            if (!ok) {
                // The same failure field after field (a data pack missing)
                // is one problem, whatever the field's number.
                std::string kind;
                // Each run of digits becomes one '#', so "field 12 failed" and "field 13 failed"
                // share the key "field # failed" and are said once.
                for (char c : error)
                    if (!std::isdigit(static_cast<unsigned char>(c))) kind += c;
                    else if (kind.empty() || kind.back() != '#') kind += '#';
                say(error + "; the frame passes through unchanged, as will the frames after it that fail so", kind);
                return false;
            }
        }
        // Converts target_ back into the writer's RGBA picture out_.
        if (!writer_.write(target_, *out_, error)) {
            say(error);
            return false;
        }
        // Where the effect left the video as it was, the very input bytes.
        video::passThrough(source_, target_, *in_, interlaced, *out_);
        const auto* alpha = reinterpret_cast<const uint8_t*>(in);
        auto* o = reinterpret_cast<uint8_t*>(out);
        // out_ has its own stride, while the host's buffer is packed at width × 4; the colour
        // comes from out_ and the alpha from the input.
        for (int32_t y = 0; y < height_; ++y) {
            const uint8_t* row = out_->data[0] + ptrdiff_t(y) * out_->linesize[0];
            const size_t base = size_t(y) * size_t(width_) * 4;
            for (int32_t x = 0; x < width_; ++x) {
                const size_t i = base + size_t(x) * 4;
                o[i] = row[4 * x];
                o[i + 1] = row[4 * x + 1];
                o[i + 2] = row[4 * x + 2];
                o[i + 3] = alpha[i + 3];
            }
        }
        return true;
    }

    // Refers to a Description that is never freed.
    const Description& d_;
    const int32_t width_, height_;
    std::string sizeProblem_;
    std::mutex mutex_;
    std::vector<Value> values_;
    // True at first, so the first frame builds the effect.
    bool dirty_ = true;
    std::set<std::string> said_;
    // 0 until the first frame decides the time unit.
    double timeScale_ = 0;
    double lastTime_ = NAN;
    // 0 until two frame times a plausible step apart are seen.
    double period_ = 0;
    uint64_t counted_ = 0;  // frames so far
    // The clock at the last rebuild; 0 before the first.
    int builtClock_ = 0;
    int32_t order_ = kProgressive;
    // The field count the effect was created with, the upper bound of fieldAt.
    uint32_t fields_ = 1;
    std::unique_ptr<video::Effect> effect_;
    qbxhost::TitleHandle title_;
    video::PictureReader reader_;
    video::PictureWriter writer_;
    bool writerReady_ = false;
    video::HostFrame source_, target_;
    // in_ borrows the host's buffer each frame; out_ comes from the writer.
    AVFrame* in_ = nullptr;
    AVFrame* out_ = nullptr;
};

}  // namespace

extern "C" {

int qbxFrei0rInit(const char* effect) {
    // The data pack installed beside the filters' runtime, unless the user
    // names one; in a build tree, the build's.
    const std::string own = libraryDirectory() + "/vlhome";
    struct stat st {};
    // overwrite = 0: a VLHOME already set is kept, and the build's default below applies only when
    // neither it nor the directory beside the library set one.
    if (stat(own.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        setenv("VLHOME", own.c_str(), 0);
#ifdef QBX_DEFAULT_VLHOME
    setenv("VLHOME", QBX_DEFAULT_VLHOME, 0);
#endif
    // Builds the description early; 1 is returned even when the effect cannot run.
    description(effect);
    return 1;
}

void qbxFrei0rPluginInfo(const char* effect, f0r_plugin_info_t* info) {
    if (!info) return;
    const Description& d = description(effect);
    // These strings point into a Description that is never freed, so they stay valid for the host.
    info->name = d.name.c_str();
    info->author = "qbx";
    info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
    info->color_model = F0R_COLOR_MODEL_RGBA8888;
    info->frei0r_version = FREI0R_MAJOR_VERSION;
    info->major_version = 0;
    info->minor_version = 1;
    info->num_params = static_cast<int>(d.params.size());
    info->explanation = d.explanation.c_str();
}

void qbxFrei0rParamInfo(const char* effect, f0r_param_info_t* info, int index) {
    if (!info) return;
    const Description& d = description(effect);
    if (index < 0 || size_t(index) >= d.params.size()) {
        *info = {"", F0R_PARAM_DOUBLE, ""};
        return;
    }
    const Param& p = d.params[size_t(index)];
    info->name = p.name.c_str();
    info->type = p.type;
    info->explanation = p.explanation.c_str();
}

// Nothing may escape into a host written in C: a failure is said and the
// frame passes through.
void* qbxFrei0rConstruct(const char* effect, unsigned width, unsigned height) {
    try {
        // A thrown exception is reported and null returned.
        return new Instance(description(effect), width, height);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s (frei0r): cannot start an instance: %s\n", effect ? effect : "qbx", failure.what());
        return nullptr;
    }
}

// Deleting null does nothing.
void qbxFrei0rDestruct(void* instance) { delete static_cast<Instance*>(instance); }

void qbxFrei0rSetParam(void* instance, void* param, int index) {
    try {
        // Copying a string parameter can throw, hence the guard.
        if (instance) static_cast<Instance*>(instance)->set(param, index);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "qbx (frei0r): a parameter could not be set: %s\n", failure.what());
    }
}

void qbxFrei0rGetParam(void* instance, void* param, int index) {
    if (instance) static_cast<Instance*>(instance)->get(param, index);
}

// A null instance is ignored.
void qbxFrei0rUpdate(void* instance, double time, const uint32_t* in, uint32_t* out, const void* caller) {
    if (instance) static_cast<Instance*>(instance)->update(time, in, out, caller);
}

}
