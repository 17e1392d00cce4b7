// qbx object: what a compiled object file holds, loaded exactly as the
// chosen engine variant's plug-ins load it.
#include <algorithm>
#include <array>
#include <cstdio>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands.h"
#include "engine/object.h"

namespace {

using nlohmann::ordered_json;
using namespace qbx::engine;

// The plug-ins' renderer buffers of each variant (their create action's sizes).
template <Variant V>
struct Buffers {
    // Implements "qbx object": it loads one compiled object file with the chosen engine variant's
    // loader, over renderer buffers sized as that variant's plug-ins size them. The variant letter
    // picks a template instance of inspect, which builds the buffers and an engine state. It loads
    // the object and summarises it with describe: point and polygon counts, polygons per surface,
    // surface images, whether normals exist, how many animation frames are present and the
    // bounding box. The summary is taken before the object is freed and is printed as text or as
    // one JSON object. A failed load is reported with the loader's message and status 1.
    std::vector<unsigned char> screen = std::vector<unsigned char>(V == Variant::D ? 120000 : V == Variant::C ? 48000 : 24000);
    // The size is in bytes and becomes an element count here, rounded down; engineBuffers turns it
    // back into bytes.
    std::vector<ViewPoint> view = std::vector<ViewPoint>((V == Variant::D ? 240000 : 48000) / sizeof(ViewPoint));
    std::vector<unsigned char> polygons = std::vector<unsigned char>(V == Variant::C ? 48000 : 4800);
    // The state receives raw pointers into these vectors, valid only while this Buffers lives and
    // its vectors keep their size.
    EngineBuffers engineBuffers() {
        return {screen.data(), screen.size(), view.data(), view.size() * sizeof(ViewPoint), polygons.data(),
                polygons.size()};
    }
};

template <Variant V>
ordered_json describe(const CompiledObject<V>& object) {
    // The bounds start from the first point; an object with no points reports (0, 0, 0) for both
    // corners.
    std::array<float, 3> low{0, 0, 0}, high{0, 0, 0};
    for (int i = 0; i < object.pointCount; ++i) {
        const ModelPoint& p = object.points[i];
        const std::array<float, 3> xyz{p.x, p.y, p.z};
        for (int axis = 0; axis < 3; ++axis) {
            low[axis] = i == 0 ? xyz[axis] : std::min(low[axis], xyz[axis]);
            high[axis] = i == 0 ? xyz[axis] : std::max(high[axis], xyz[axis]);
        }
    }
    std::map<int, int> bySurface;
    // std::map keeps surface ids in ascending order, so untextured (negative) counts come first.
    for (int k = 0; k < object.polygonCount; ++k) bySurface[object.polygons[k].surface]++;
    ordered_json surfaces = ordered_json::array();
    for (int k = 0; k < object.imageCount; ++k) {
        const SurfaceImage& image = object.surfaces[k];
        surfaces.push_back({{"width", image.width}, {"height", image.height}, {"format", image.format},
                            {"pixels", image.pixels != nullptr}});
    }
    ordered_json polygonSurfaces = ordered_json::array();
    for (const auto& [surface, count] : bySurface) polygonSurfaces.push_back({{"surface", surface}, {"polygons", count}});
    int frames = 0;
    // Counts only the frame slots that hold a frame.
    for (const ModelPoint* frame : object.frames) frames += frame != nullptr;
    ordered_json out;
    out["points"] = object.pointCount;
    out["polygons"] = object.polygonCount;
    out["polygonSurfaces"] = polygonSurfaces;
    out["surfaces"] = surfaces;
    out["normals"] = object.normalBytes > 0;
    out["frames"] = frames;
    out["bounds"] = {{low[0], low[1], low[2]}, {high[0], high[1], high[2]}};
    return out;
}

void printText(const std::string& file, char variant, const ordered_json& summary) {
    std::cout << file << " (variant " << variant << ")\n";
    std::cout << "points: " << summary["points"] << "\n";
    std::cout << "polygons: " << summary["polygons"] << "\n";
    for (const auto& entry : summary["polygonSurfaces"]) {
        // A negative surface id marks polygons without a texture.
        const int surface = entry["surface"];
        std::cout << "  " << (surface < 0 ? std::string("untextured") : "surface " + std::to_string(surface)) << ": "
                  << entry["polygons"] << "\n";
    }
    std::cout << "surface images: " << summary["surfaces"].size() << "\n";
    int k = 0;
    for (const auto& image : summary["surfaces"])
        std::cout << "  " << k++ << ": " << image["width"] << " x " << image["height"] << ", format "
                  << image["format"] << (image["pixels"] ? "" : ", no pixels") << "\n";
    std::cout << "normals: " << (summary["normals"] ? "yes" : "no") << "\n";
    std::cout << "animation frames: " << summary["frames"] << "\n";
    const auto& b = summary["bounds"];
    std::cout << "bounds: (" << b[0][0] << ", " << b[0][1] << ", " << b[0][2] << ") to (" << b[1][0] << ", "
              << b[1][1] << ", " << b[1][2] << ")\n";
}

template <Variant V>
void inspect(const std::string& file, char variant, bool json) {
    Buffers<V> buffers;
    EngineState<V> state;
    state.buffers = buffers.engineBuffers();
    CompiledObject<V> object{};
    std::vector<char> path(file.begin(), file.end());
    path.push_back(0);  // the loader lower-cases its copy
    LoadDiagnostic why;
    // A result of 1 is success; any other result is printed with the loader's message, or "cannot
    // load" when that is empty.
    const int result = loadObject(state, path.data(), object, &why);
    if (result != 1) {
        std::cerr << "qbx object: " << file << ": " << (why.message[0] ? why.message : "cannot load")
                  << " (variant " << variant << " result " << result << ")\n";
        throw CLI::RuntimeError(1);
    }
    // The summary is taken before freeObject, since describe reads the object's arrays.
    ordered_json summary = describe(object);
    freeObject(object);
    if (json) {
        ordered_json out;
        out["file"] = file;
        out["variant"] = std::string(1, variant);
        // update() appends the summary's keys after "file" and "variant", keeping that order in
        // the output.
        out.update(summary);
        std::cout << out.dump(2) << "\n";
    } else {
        printText(file, variant, summary);
    }
}

}  // namespace

void addObjectCommand(CLI::App& app) {
    auto* command = app.add_subcommand("object", "Load a compiled object file as an engine variant does and summarise it");
    static std::string file;
    static std::string variant = "A";
    static bool json = false;
    command->add_option("FILE", file, "compiled object file (.lwo.clw)")->required();
    command->add_option("--variant", variant, "engine variant: A (box), B (letter), C (scene), D (ball), E (plain)")
        ->check(CLI::IsMember({"A", "B", "C", "D", "E"}));
    command->add_flag("--json", json, "print one JSON object");
    command->callback([] {
        // The option check allows only A to E, so the default branch is reached only by E.
        switch (variant[0]) {
            case 'A': inspect<Variant::A>(file, 'A', json); break;
            case 'B': inspect<Variant::B>(file, 'B', json); break;
            case 'C': inspect<Variant::C>(file, 'C', json); break;
            case 'D': inspect<Variant::D>(file, 'D', json); break;
            default: inspect<Variant::E>(file, 'E', json); break;
        }
    });
}
