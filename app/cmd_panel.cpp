// qbx panel: runs one of an effect's settings panels (or its preset
// requester) in a web browser.  The plug-in builds its requester with the
// toolkit calls it always makes; our toolkit draws them in a page served on
// the loopback address, at a URL with a random token, and hands the page's
// clicks back to the plug-in as panel messages.
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include <nlohmann/json.hpp>

#include "commands.h"
#include "plugins.h"
#include "qbxhost.h"
#include "vlassets.h"
#include "vlpanels.h"
#include "video/output.h"
#include "video/render_job.h"
#include "web_files.h"

namespace {

using Json = nlohmann::json;

std::string randomToken() {
    std::random_device device;
    static const char* hex = "0123456789abcdef";
    std::string token;
    for (int i = 0; i < 32; ++i) token += hex[device() % 16];
    return token;
}

// 24-bit BMP of width x height RGB bytes, bottom row first as BMP wants.
std::string bmp(int32_t width, int32_t height, const std::vector<uint8_t>& rgb) {
    const uint32_t row = uint32_t(width) * 3, padded = (row + 3) & ~3u, size = 54 + padded * uint32_t(height);
    std::string out(size, '\0');
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + i] = char((v >> (8 * i)) & 0xFF);
    };
    out[0] = 'B', out[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(width));
    put32(22, uint32_t(height));
    out[26] = 1, out[28] = 24;
    put32(34, padded * uint32_t(height));
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* in = rgb.data() + size_t(height - 1 - y) * row;
        char* dst = out.data() + 54 + size_t(y) * padded;
        for (int32_t x = 0; x < width; ++x) {
            dst[x * 3] = char(in[x * 3 + 2]);
            dst[x * 3 + 1] = char(in[x * 3 + 1]);
            dst[x * 3 + 2] = char(in[x * 3]);
        }
    }
    return out;
}

uint8_t clampByte(float v) { return uint8_t(std::clamp(v, 0.0f, 255.0f)); }

// Pixels key, Cr, Cb, Y as RGB: studio range for the toolkit's pictures,
// full range for the preview, which the plug-in converts that way.
std::vector<uint8_t> toRgb(const uint8_t* pixels, size_t count, bool fullRange) {
    std::vector<uint8_t> rgb(count * 3);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = pixels + i * 4;
        const float cr = float(p[1]) - 128, cb = float(p[2]) - 128;
        float y = p[3];
        float scale = 1.0f;
        if (!fullRange) {
            y = (y - 16) * 255.0f / 219.0f;
            scale = 255.0f / 224.0f;
        }
        rgb[i * 3] = clampByte(y + 1.402f * cr * scale);
        rgb[i * 3 + 1] = clampByte(y - 0.344136f * cb * scale - 0.714136f * cr * scale);
        rgb[i * 3 + 2] = clampByte(y + 1.772f * cb * scale);
        if (!fullRange && p[0] == 0) {  // clear: a dark ground, on which the toolkit's white strokes show
            rgb[i * 3] = 44, rgb[i * 3 + 1] = 52, rgb[i * 3 + 2] = 60;
        }
    }
    return rgb;
}

// What the page sees and sends, shared between the plug-in's thread (inside
// the toolkit calls) and the server's threads.
struct Session {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<qbxhost::ScriptedMessage> messages;
    std::string state = "{}";      // JSON of the requester as last seen
    std::string preview;           // BMP of the last preview picture
    uint64_t previewSerial = 0;
    bool previewBlank = false;  // one flat colour: the effect drew nothing
    std::string hostPreview;       // PNG contact sheet of the last host preview
    uint64_t hostPreviewSerial = 0;
    int32_t beeps = 0;
    Json elements = Json::array();  // element descriptions for the checks
    std::map<int, int32_t> values;  // values the page set, by element
    // A modal dialog that waits for the page.
    Json dialog;  // null when none
    uint64_t dialogSerial = 0;  // counts the dialogs, so that the page tells two apart
    std::optional<Json> answer;
    bool confirmed = false, closed = false;
};

// The requester as the toolkit calls built it: the events since the last
// requester was created, with the values the page has set since.
Json describeRequester(Session& session, int32_t& beeps) {
    const auto& events = qbxhost::panelEvents();
    size_t start = 0;
    for (size_t i = 0; i < events.size(); ++i)
        if (events[i].op == "createRequest") start = i;
    Json requester = Json::object();
    Json frames = Json::array(), elements = Json::array();
    beeps = 0;
    for (size_t i = start; i < events.size(); ++i) {
        const auto& e = events[i];
        if (e.op == "createRequest") {
            requester = {{"width", e.w}, {"height", e.h}, {"caption", e.label}};
        } else if (e.op == "createPanel") {
            frames.push_back({{"x", e.x}, {"y", e.y}, {"w", e.w}, {"h", e.h}, {"preview", e.style == 1024}});
        } else if (e.op == "slider" || e.op == "popup" || e.op == "palette" || e.op == "textButton") {
            Json el = {{"element", e.element}, {"kind", e.op}, {"x", e.x}, {"y", e.y}, {"w", e.w}, {"h", e.h},
                       {"label", e.label}, {"enabled", true}, {"key", 0}};
            if (e.op == "slider") {
                el["min"] = e.a, el["max"] = e.b, el["value"] = e.c, el["unit"] = e.text;
                el["enabled"] = (e.style & 2u) == 0;
            }
            if (e.op == "popup") el["value"] = e.c, el["choices"] = e.choices;
            if (e.op == "palette") el["colour"] = uint32_t(e.c);
            elements.push_back(el);
        } else if (e.op == "change" || e.op == "enable" || e.op == "disable") {
            for (Json& el : elements) {
                if (el["element"] != e.element) continue;
                if (e.op == "enable") el["enabled"] = true;
                if (e.op == "disable") el["enabled"] = false;
                if (e.op == "change" && e.a == kAttrShortcut) el["key"] = e.b;
                if (e.op == "change" && e.a == kAttrColour) el["colour"] = uint32_t(e.b);
            }
        } else if (e.op == "beep") {
            ++beeps;
        }
    }
    for (Json& el : elements) {
        auto it = session.values.find(el["element"].get<int>());
        if (it != session.values.end() && el.contains("value")) el["value"] = it->second;
    }
    requester["frames"] = frames;
    requester["elements"] = elements;
    return requester;
}

// JSON for the page.  Text from outside (a folder named by VLHOME) need
// not be UTF-8: a byte that is not goes to the page as U+FFFD.
std::string dumpJson(const Json& json) { return json.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Called on the plug-in's thread: the page's view of the requester now.
void publish(Session& session) {
    std::lock_guard lock(session.mutex);
    int32_t beeps = 0;
    Json requester = describeRequester(session, beeps);
    session.elements = requester["elements"];
    session.beeps = beeps;
    const auto& image = qbxhost::lastWrittenImage();
    static size_t lastSize = 0;
    static std::vector<uint8_t> lastPixels;
    if (image.width > 0 && (image.pixels != lastPixels || image.pixels.size() != lastSize)) {
        lastPixels = image.pixels;
        lastSize = image.pixels.size();
        session.preview = bmp(image.width, image.height, toRgb(image.pixels.data(), size_t(image.width) * image.height, true));
        ++session.previewSerial;
        session.previewBlank = true;
        for (size_t i = 4; i + 3 < image.pixels.size() && session.previewBlank; i += 4)
            session.previewBlank = std::equal(image.pixels.begin() + 1, image.pixels.begin() + 4, image.pixels.begin() + long(i) + 1);
    }
    Json state = requester;
    state["previewSerial"] = session.previewSerial;
    state["previewBlank"] = session.previewBlank;
    state["hostPreviewSerial"] = session.hostPreviewSerial;
    state["beeps"] = session.beeps;
    state["dialog"] = session.dialog;
    state["dialogSerial"] = session.dialogSerial;
    state["closed"] = session.closed;
    session.state = dumpJson(state);
}

// Checks a message of the page against the requester: a known element that
// is enabled, a value in its range.  Empty when good, else why not.
// `value` is the number the page sent, before it became the message's
// 32 bits (a colour takes all of them).
std::string checkMessage(const Session& session, const qbxhost::ScriptedMessage& m, int64_t value) {
    if (m.kind == 6 || m.kind == 7) return {};
    if (m.kind != 4) return "unknown message kind";
    if (m.element == 0 || m.element == -1) return {};
    for (const Json& el : session.elements) {
        if (el["element"] != m.element) continue;
        if (!el["enabled"].get<bool>()) return "element is disabled";
        const std::string kind = el["kind"];
        if (kind == "slider" && (value < el["min"].get<int>() || value > el["max"].get<int>()))
            return "value out of range";
        if (kind == "popup" && (value < 0 || value >= int64_t(el["choices"].size()))) return "no such choice";
        return {};
    }
    return "no such element";
}

// A whole number from -2^31 to 2^32 - 1.
std::optional<int64_t> intParam(const httplib::Request& request, const char* name) {
    if (!request.has_param(name)) return std::nullopt;
    const std::string text = request.get_param_value(name);
    if (text.empty() || text.size() > 11) return std::nullopt;
    size_t used = 0;
    try {
        const long long v = std::stoll(text, &used, 10);
        if (used != text.size() || v < INT32_MIN || v > UINT32_MAX) return std::nullopt;
        return v;
    } catch (...) {
        return std::nullopt;
    }
}

// Waits on the plug-in's thread for the page to answer the dialog.
Json askPage(Session& session, Json dialog) {
    {
        std::lock_guard lock(session.mutex);
        session.dialog = std::move(dialog);
        ++session.dialogSerial;
        session.answer.reset();
    }
    publish(session);
    std::unique_lock lock(session.mutex);
    session.wake.wait(lock, [&] { return session.answer.has_value(); });
    Json answer = *session.answer;
    session.dialog = nullptr;
    session.answer.reset();
    return answer;
}

bool validFileName(const std::string& name) {
    if (name.empty() || name.size() > 120 || name == "." || name == "..") return false;
    return std::none_of(name.begin(), name.end(), [](char c) { return c == '/' || c == '\\' || c < 32; });
}

void serve(httplib::Server& server, Session& session, const std::string& token) {
    server.set_pre_routing_handler([token](const httplib::Request& request, httplib::Response& response) {
        if (request.get_param_value("t") == token) return httplib::Server::HandlerResponse::Unhandled;
        response.status = 403;
        response.set_content("a token is required\n", "text/plain");
        return httplib::Server::HandlerResponse::Handled;
    });
    for (const WebFile& file : webFiles()) {
        const bool index = std::strcmp(file.name, "index.html") == 0;
        std::string content(reinterpret_cast<const char*>(file.bytes), file.size);
        // The page names its style sheet and script with the token.
        if (index)
            for (size_t at; (at = content.find("__TOKEN__")) != std::string::npos;) content.replace(at, 9, token);
        const std::string path = std::string("/") + (index ? "" : file.name);
        const std::string type = file.type;
        server.Get(path, [content, type](const httplib::Request&, httplib::Response& response) {
            response.set_header("Cache-Control", "no-store");
            response.set_content(content, type.c_str());
        });
    }
    server.Get("/state", [&session](const httplib::Request&, httplib::Response& response) {
        std::lock_guard lock(session.mutex);
        response.set_content(session.state, "application/json");
    });
    server.Get("/preview.bmp", [&session](const httplib::Request&, httplib::Response& response) {
        std::lock_guard lock(session.mutex);
        if (session.preview.empty()) {
            response.status = 404;
            return;
        }
        response.set_header("Cache-Control", "no-store");
        response.set_content(session.preview, "image/bmp");
    });
    server.Get("/host-preview.png", [&session](const httplib::Request&, httplib::Response& response) {
        std::lock_guard lock(session.mutex);
        if (session.hostPreview.empty()) {
            response.status = 404;
            return;
        }
        response.set_header("Cache-Control", "no-store");
        response.set_content(session.hostPreview, "image/png");
    });
    // The toolkit's pictures, made here on the program's thread: the server's
    // threads only read the finished files.
    std::map<int32_t, std::string> icons;
    for (int32_t id : {21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 33, 551}) {
        const ResImage* image = resGetImage(vgGetGuiResource(), uint32_t(id));
        if (!image || image->width <= 0 || image->height <= 0 || image->width > 1024 || image->height > 1024) continue;
        const size_t count = size_t(image->width) * size_t(image->height);
        icons[id] = bmp(image->width, image->height, toRgb(image->pixels, count, false));
    }
    server.Get("/image.bmp", [icons](const httplib::Request& request, httplib::Response& response) {
        const auto id = intParam(request, "id");
        const auto it = id ? icons.find(*id) : icons.end();
        if (it == icons.end()) {
            response.status = 404;
            return;
        }
        response.set_content(it->second, "image/bmp");
    });
    server.Post("/message", [&session](const httplib::Request& request, httplib::Response& response) {
        const auto kind = intParam(request, "kind"), element = intParam(request, "element");
        const auto value = intParam(request, "value");
        if (!kind || !element || !value) {
            response.status = 400;
            response.set_content("kind, element and value are whole numbers\n", "text/plain");
            return;
        }
        const bool known = *kind >= 0 && *kind <= 0xFFFF && *element >= INT32_MIN && *element <= INT32_MAX;
        const qbxhost::ScriptedMessage message{uint16_t(std::clamp<int64_t>(*kind, 0, 0xFFFF)),
                                               int32_t(std::clamp<int64_t>(*element, INT32_MIN, INT32_MAX)),
                                               int32_t(uint32_t(*value))};
        std::lock_guard lock(session.mutex);
        std::string why = !known ? "unknown message kind" : checkMessage(session, message, *value);
        if (why.empty() && (session.closed || !session.dialog.is_null())) why = "the requester does not take messages now";
        if (!why.empty()) {
            response.status = 400;
            response.set_content(why + "\n", "text/plain");
            return;
        }
        // The same message again before the plug-in took the first (a
        // button clicked while its preview renders) would only do the same
        // again: one waiting is enough.
        const bool again = !session.messages.empty() && session.messages.back().kind == message.kind &&
                           session.messages.back().element == message.element &&
                           session.messages.back().value == message.value;
        if (!again) session.messages.push_back(message);
        session.wake.notify_all();
        response.set_content("ok\n", "text/plain");
    });
    server.Post("/dialog", [&session](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(session.mutex);
        if (session.dialog.is_null() || session.answer) {
            response.status = 400;
            response.set_content("no dialog is open\n", "text/plain");
            return;
        }
        const std::string kind = session.dialog["kind"];
        Json answer = {{"ok", request.get_param_value("ok") == "1"}};
        std::string why;
        if (answer["ok"].get<bool>()) {
            if (kind == "palette") {
                const auto colour = intParam(request, "colour");
                if (!colour) why = "colour is a whole number";
                else answer["colour"] = uint32_t(*colour);
            } else if (kind == "archives") {
                const auto operation = intParam(request, "operation");
                if (!operation || *operation < 4 || *operation > 6) why = "operation is 4, 5 or 6";
                else answer["operation"] = *operation;
            } else {
                const std::string name = request.get_param_value("name");
                if (!validFileName(name)) why = "a file name without folders";
                else answer["name"] = name;
            }
        }
        if (!why.empty()) {
            response.status = 400;
            response.set_content(why + "\n", "text/plain");
            return;
        }
        session.answer = answer;
        session.wake.notify_all();
        response.set_content("ok\n", "text/plain");
    });
}

struct Options {
    std::string effect;
    std::string panel = "1";
    std::string preset, output;
    int port = 0;
    std::string background = "gradient", title;
};

// The host preview: the current settings rendered over the chosen
// background and title as a contact sheet of frames across a short effect.
// It runs inside the plug-in's own panel call, between the stop and the
// restart of the panel preview, so the working state is free; the render
// resets the record to its defaults when it loads the plug-in, so the record
// is put back afterwards.
int32_t renderHostPreview(Session& session, const Options& o, SettingsDescriptor& settings, const std::string& folder) {
    std::vector<char> record(reinterpret_cast<const char*>(settings.record),
                             reinterpret_cast<const char*>(settings.record) + settings.size);
    const std::string preset = folder + "/current.preset", sheet = folder + "/preview.png";
    {
        std::ofstream out(preset, std::ios::binary);
        out.write(record.data(), std::streamsize(record.size()));
        if (!out) return -1;
    }
    video::RenderJob job;
    job.effect = o.effect;
    job.pluginFile = video::pluginFile(o.effect, "", programDirectory());
    std::string error;
    if (!video::parseBackground(o.background, job.background, error)) return -1;
    job.width = 480;
    job.height = 270;
    job.duration = 3.0;
    job.effectOptions.draft = true;  // at once rather than finest
    job.title = o.title.empty() ? "Preview\n---\nof the panel" : o.title;
    job.effectOptions.preset = preset;
    job.contactSheet = sheet;
    job.quiet = true;  // the page shows the preview; the terminal needs no line for each
    const int status = video::runRender(job);
    std::memcpy(settings.record, record.data(), record.size());
    if (status != 0) return -1;
    std::ifstream in(sheet, std::ios::binary);
    std::string png{std::istreambuf_iterator<char>(in), {}};
    if (png.empty()) return -1;
    std::lock_guard lock(session.mutex);
    session.hostPreview = std::move(png);
    ++session.hostPreviewSerial;
    return 0;
}

qbxhost::PanelDriver driverFor(Session& session, const Options& o, SettingsDescriptor& settings,
                               const std::string& folder) {
    qbxhost::PanelDriver driver;
    driver.receive = [&session](qbxhost::ScriptedMessage& message, int32_t wait) {
        publish(session);
        std::unique_lock lock(session.mutex);
        // About ten idle ticks a second while a preview runs.
        auto ready = [&] { return !session.messages.empty(); };
        if (wait == -1) session.wake.wait(lock, ready);
        else session.wake.wait_for(lock, std::chrono::milliseconds(100), ready);
        if (session.messages.empty()) return false;
        message = session.messages.front();
        session.messages.pop_front();
        if (message.kind == 7 || (message.kind == 4 && message.element == 0)) session.confirmed = true;
        if (message.kind == 4 && message.element > 0) {
            for (const Json& el : session.elements)
                if (el["element"] == message.element && el.contains("value")) session.values[message.element] = message.value;
        }
        return true;
    };
    driver.palette = [&session](uint32_t& colour, uint32_t& outcome) {
        const Json answer = askPage(session, {{"kind", "palette"}, {"colour", colour}});
        outcome = answer["ok"].get<bool>() ? 1 : 0;
        if (outcome) colour = answer["colour"].get<uint32_t>();
        return 0;
    };
    driver.archives = [&session](uint32_t& operation) {
        const Json answer = askPage(session, {{"kind", "archives"}});
        if (!answer["ok"].get<bool>()) return -1;
        operation = answer["operation"].get<uint32_t>();
        return 0;
    };
    driver.file = [&session](uint32_t mode, const std::string& directory, std::string& path, uint32_t& outcome) {
        const Json answer = askPage(session, {{"kind", "file"}, {"mode", mode}, {"directory", directory}});
        outcome = 0;
        if (!answer["ok"].get<bool>()) return -1;
        path = directory + answer["name"].get<std::string>();
        outcome = 1;
        return 0;
    };
    driver.preview = [&session, &o, &settings, folder] {
        const int32_t result = renderHostPreview(session, o, settings, folder);
        publish(session);
        return result;
    };
    return driver;
}

// The panel's temporary folder, removed if Ctrl-C, SIGTERM or SIGHUP ends
// the program while the page is open: the handler may only unlink the
// files the preview writes there and remove the folder, then die of the
// signal as it would have.
char removedOnSignal[3][64];
extern "C" void removeAndDie(int number) {
    unlink(removedOnSignal[1]);
    unlink(removedOnSignal[2]);
    rmdir(removedOnSignal[0]);
    signal(number, SIG_DFL);
    raise(number);
}
class LeftBehind {
public:
    explicit LeftBehind(const std::string& folder) {
        const std::string paths[3] = {folder, folder + "/current.preset", folder + "/preview.png"};
        for (int i = 0; i < 3; ++i)
            std::snprintf(removedOnSignal[i], sizeof removedOnSignal[i], "%s", paths[i].c_str());
        for (int number : {SIGINT, SIGTERM, SIGHUP}) signal(number, removeAndDie);
    }
    ~LeftBehind() {
        for (int number : {SIGINT, SIGTERM, SIGHUP}) signal(number, SIG_DFL);
    }
    LeftBehind(const LeftBehind&) = delete;
    LeftBehind& operator=(const LeftBehind&) = delete;
};

int runPanelCommand(const Options& o) {
    LoadedPlugin plugin = loadPlugin(o.effect);
    const PluginTable& table = *plugin.table;
    if (table.settings.empty()) {
        std::fprintf(stderr, "qbx panel: %s has no panels\n", o.effect.c_str());
        return 1;
    }
    int entry = -1, panels = 0;
    for (int i = 0; i < 4; ++i) {
        const EntrySpec& e = table.entries[i];
        if (e.kind != kParamPanel || e.label == 0) continue;
        if (e.style == 0 ? o.panel == "presets" : o.panel == std::to_string(++panels)) entry = i;
    }
    if (entry < 0) {
        std::fprintf(stderr, "qbx panel: %s has panels 1 to %d and presets, not '%s'\n", o.effect.c_str(), panels,
                     o.panel.c_str());
        return 1;
    }
    if (table.entries[entry].style == 0) {
        // The presets live in the plug-in's data directory, which a host
        // makes when it installs the plug-in (its install action); without
        // it the requester's saves would go nowhere.  The folders above it
        // are the host's.
        if (const char* root = std::getenv("VLHOME")) {
            std::error_code ec;
            std::filesystem::create_directories(std::filesystem::path(root) / "programs" / "qbx", ec);
        }
        OperatorMessage install{};
        install.action = kActionInstall;
        plugin.operatorAction(&install);
    }
    OperatorTag* tags = plugin.getOperatorInfo();
    SettingsDescriptor* settings = nullptr;
    for (OperatorTag* t = tags; t->tag != 0; ++t)
        if (t->tag == operatorTag(kTagSettings)) settings = reinterpret_cast<SettingsDescriptor*>(t->value);
    if (!settings) return 1;
    if (!o.preset.empty()) {
        std::string data, error;
        if (!qbxhost::readFileUpTo(o.preset, settings->size, data, error)) {
            if (data.size() > settings->size) error += ", more than a preset of " + o.effect + " holds";
            std::fprintf(stderr, "qbx panel: --preset %s\n", error.c_str());
            return 1;
        }
        std::memcpy(settings->record, data.data(), data.size());
    }

    Session session;
    const std::string token = randomToken();
    httplib::Server server;
    // No request of the page has a body of any size; the page keeps a few
    // connections open, and a stalled client must not hold every thread.
    server.set_payload_max_length(64 * 1024);
    server.new_task_queue = [] { return new httplib::ThreadPool(32); };
    // The port is this panel's alone: another program listening on it
    // already makes --port fail instead of sharing its requests.
    server.set_socket_options([](int sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const void*>(&yes), sizeof yes);
    });
    serve(server, session, token);
    const int port = o.port ? (server.bind_to_port("127.0.0.1", o.port) ? o.port : -1)
                            : server.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        std::fprintf(stderr, "qbx panel: cannot listen on 127.0.0.1:%d\n", o.port);
        return 1;
    }
    std::thread thread([&server] { server.listen_after_bind(); });
    std::printf("Open http://127.0.0.1:%d/?t=%s in a browser (this program ends when the panel closes).\n", port,
                token.c_str());
    std::fflush(stdout);

    qbxhost::setJournalEcho(true);
    char folderTemplate[] = "/tmp/qbx-panel-XXXXXX";
    const char* folder = mkdtemp(folderTemplate);
    if (!folder) {
        std::fprintf(stderr, "qbx panel: no temporary folder\n");
        return 1;
    }
    const LeftBehind leftBehind(folder);
    qbxhost::setPanelDriver(driverFor(session, o, *settings, folder));
    OperatorMessage message{};
    message.action = kActionPanel;
    message.subAction = uint16_t(entry);
    plugin.operatorAction(&message);
    qbxhost::setPanelDriver({});
    std::filesystem::remove_all(folder);
    {
        std::lock_guard lock(session.mutex);
        session.closed = true;
        Json state = Json::parse(session.state);
        state["closed"] = true;
        state["confirmed"] = session.confirmed;
        session.state = dumpJson(state);
    }
    // Give the page a moment to see that the panel closed.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    server.stop();
    thread.join();

    const bool isPresets = table.entries[entry].style == 0;
    if (!isPresets && session.confirmed && !o.output.empty()) {
        std::string error;
        if (!video::writeFileWhole(o.output, settings->record, settings->size, error)) {
            std::fprintf(stderr, "qbx panel: -o %s\n", error.c_str());
            return 1;
        }
        std::printf("Settings written to %s\n", o.output.c_str());
    } else if (!isPresets) {
        std::printf(session.confirmed ? "Confirmed (no -o file given: nothing written).\n" : "Cancelled: nothing written.\n");
    }
    return 0;
}

}  // namespace

void addPanelCommand(CLI::App& app) {
    auto* command = app.add_subcommand("panel", "Open an effect's settings panel in a web browser");
    command->footer(
        "PANEL counts the effect's settings panels from 1 (qbx info EFFECT lists them), or is 'presets'.\n"
        "The server listens on 127.0.0.1 only; the printed link carries the token every request needs.\n"
        "Confirm writes the settings record to the -o file, which qbx render --preset reads; cancel writes nothing.\n");
    static Options o;
    command->add_option("effect", o.effect, "effect with panels: qbx1 to qbx6, qbx9 to qbx17")->required();
    command->add_option("panel", o.panel, "panel number from 1, or presets")->capture_default_str();
    command->add_option("--preset", o.preset, "settings record file to start from");
    command->add_option("-o,--output", o.output, "where confirm writes the settings record");
    command->add_option("--port", o.port, "port on 127.0.0.1 (default: a free one)")->check(CLI::Range(0, 65535));
    command->add_option("--background", o.background, "the host preview's background, as qbx render takes it")
        ->capture_default_str();
    command->add_option("--title", o.title, "the host preview's title, as qbx render takes it");
    command->callback([] {
        int status = 1;
        try {
            status = runPanelCommand(o);
        } catch (const std::runtime_error& error) {
            std::fprintf(stderr, "qbx panel: %s\n", error.what());
        }
        if (status != 0) throw CLI::RuntimeError(status);
    });
}
