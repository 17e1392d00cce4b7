// qbx scenes --contact-sheet DIR: one picture per family of transition
// scenes, each scene a row at five moments from time 0 (the page flat) to
// the end, drawn with a test card as the page (the flips with a second card
// as the old page).
#include <cstdio>
#include <filesystem>
#include <string>

#include "commands.h"
#include "datapack/preview.h"
#include "png.hpp"

namespace {

namespace dp = qbx::datapack;

constexpr int kCellWidth = 192, kCellHeight = 108, kGap = 4, kMoments = 5;

int writeSheet(const std::string& vlhome, dp::Family family, const std::string& path, std::string& error) {
    std::vector<const dp::SceneEntry*> scenes;
    for (const dp::SceneEntry& e : dp::sceneCatalogue())
        if (e.family == family) scenes.push_back(&e);
    RgbPicture sheet;
    sheet.width = kMoments * (kCellWidth + kGap) + kGap;
    sheet.height = static_cast<int32_t>(scenes.size()) * (kCellHeight + kGap) + kGap;
    sheet.bytes.assign(static_cast<size_t>(sheet.width) * sheet.height * 3, 255);
    const dp::Picture card = dp::testCard(kCellWidth, kCellHeight, 0), old = dp::testCard(kCellWidth, kCellHeight, 1);
    for (size_t row = 0; row < scenes.size(); ++row) {
        for (int m = 0; m < kMoments; ++m) {
            dp::Picture cell(kCellWidth, kCellHeight);
            for (size_t i = 0; i < cell.pixels.size(); i += 4) cell.pixels[i] = 60, cell.pixels[i + 1] = 40, cell.pixels[i + 2] = 40;
            const float time = dp::kSceneEnd * m / (kMoments - 1);
            if (dp::renderScenePicture(vlhome, {scenes[row], time, 0, &card, &old}, cell, error) != 0) return -1;
            const int x0 = kGap + m * (kCellWidth + kGap), y0 = kGap + static_cast<int>(row) * (kCellHeight + kGap);
            for (int y = 0; y < kCellHeight; ++y)
                for (int x = 0; x < kCellWidth; ++x) {
                    const uint8_t* p = cell.at(x, y);
                    uint8_t* q = &sheet.bytes[3 * (static_cast<size_t>(y0 + y) * sheet.width + x0 + x)];
                    q[0] = p[2], q[1] = p[1], q[2] = p[0];
                }
        }
    }
    return writePng(path, sheet, error) ? 0 : -1;
}

}  // namespace

void addScenesCommand(CLI::App& app) {
    auto* command = app.add_subcommand("scenes", "Contact sheets of the transition scenes with a test card");
    static std::string directory, vlhome;
    command->add_option("--contact-sheet", directory, "directory for scenes-tiles.png, scenes-pages.png, scenes-flips.png")
        ->required();
    command->add_option("--vlhome", vlhome, "installation root holding the data pack (default: VLHOME)");
    command->callback([] {
        std::string root = vlhome;
        if (root.empty()) {
            const char* env = std::getenv("VLHOME");
            root = env ? env : "";
        }
        std::error_code ec;
        std::filesystem::create_directories(directory, ec);
        const std::pair<dp::Family, const char*> sheets[] = {
            {dp::Family::tiles, "scenes-tiles.png"}, {dp::Family::page, "scenes-pages.png"}, {dp::Family::flip, "scenes-flips.png"}};
        for (const auto& [family, name] : sheets) {
            std::string error;
            const std::string path = directory + "/" + name;
            if (writeSheet(root, family, path, error) != 0) {
                std::fprintf(stderr, "qbx scenes: %s\n", error.c_str());
                throw CLI::RuntimeError(1);
            }
            std::printf("%s\n", path.c_str());
        }
    });
}
