// The resource group "qbx_ops": every string the plug-ins show, the
// strings file reader, the images and the group accounting.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "qbxhost.h"
#include "vlassets.h"
#include "vlpanels.h"

namespace {

// Every string identifier that a plug-in passes to resGetString: parameter
// entry labels and choices, panel element labels, popup choices, units and
// the scene names.
std::vector<uint32_t> usedStringIds() {
    std::vector<uint32_t> ids = {
        110, 180, 292, 294, 299,                                   // entry labels
        191, 192, 298,                                             // anti-aliasing choices
        600, 601, 602, 603, 604, 605, 606, 607, 608, 609, 610, 611, 612, 613,  // roll and crawl options
        150, 151, 152, 153, 154, 170, 171, 172,                    // scene and object panels
        181, 182, 183, 184, 185, 186, 187, 188, 189, 190,          // appearance panel
        293, 295, 296, 297,                                        // box depths
        997, 998, 999,                                             // units
    };
    for (uint32_t id = 250; id <= 264; ++id) ids.push_back(id);
    for (uint32_t id = 111; id <= 135; ++id) ids.push_back(id);
    return ids;
}

// The plain-number unit is deliberately shown as nothing.
constexpr uint32_t kEmptyUnit = 999;

class RuntimeAssets : public testing::Test {
protected:
    void SetUp() override { qbxhost::reset(); }
    void TearDown() override { qbxhost::reset(); }
};

TEST_F(RuntimeAssets, EveryUsedStringHasItsText) {
    ResGroup* g = resLoadStrings("qbx_ops");
    ASSERT_NE(g, nullptr);
    for (uint32_t id : usedStringIds()) {
        SCOPED_TRACE(id);
        const std::string text = resGetString(g, id);
        EXPECT_EQ(text, qbxhost::resourceString(id));
        if (id == kEmptyUnit) {
            EXPECT_EQ(text, "");
        }
        else EXPECT_FALSE(text.empty());
    }
    EXPECT_STREQ(resGetString(g, 135), "Random");
    // The scene choices name the data pack's transitions, each its own.
    std::set<std::string> sceneNames;
    for (uint32_t id = 111; id <= 134; ++id) sceneNames.insert(resGetString(g, id));
    EXPECT_EQ(sceneNames.size(), 24u);
    EXPECT_STREQ(resGetString(g, 111), "Tiles turning, left first");
    EXPECT_STREQ(resGetString(g, 997), "%");
    EXPECT_STREQ(resGetString(g, 998), "\xC2\xB0");
    // Box depth choices, popup order 297, 296, 295, 293.
    EXPECT_STREQ(resGetString(g, 297), "Flat");
    EXPECT_STREQ(resGetString(g, 293), "Thick");
    resFreeStrings(g);
}

// The data file itself lists every used id, the empty unit included, once.
TEST_F(RuntimeAssets, TheDataFileDefinesEveryUsedIdOnce) {
    const char* bin = std::getenv("QBX_BIN");
    if (bin == nullptr) GTEST_SKIP() << "QBX_BIN not set";
    std::ifstream in(std::string(bin) + "/data/qbx_ops.strings");
    ASSERT_TRUE(in.good());
    std::map<uint32_t, int> seen;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        ++seen[static_cast<uint32_t>(std::stoul(line.substr(0, tab)))];
    }
    for (uint32_t id : usedStringIds()) EXPECT_EQ(seen[id], 1) << id;
}

TEST_F(RuntimeAssets, UnknownIdsHandlesAndGroups) {
    EXPECT_EQ(resLoadStrings("other"), nullptr);
    EXPECT_EQ(resLoadStrings(nullptr), nullptr);
    EXPECT_EQ(resLoadImages("other"), nullptr);
    ResGroup* g = resLoadStrings("qbx_ops");
    EXPECT_STREQ(resGetString(g, 4000000000u), "");
    EXPECT_STREQ(resGetString(g, 0), "");
    EXPECT_STREQ(resGetString(nullptr, 250), "");
    EXPECT_STREQ(resGetString(reinterpret_cast<ResGroup*>(&g), 250), "");
    EXPECT_EQ(resGetImage(nullptr, 610), nullptr);

    ResGroup* images = resLoadImages("qbx_ops");
    EXPECT_EQ(qbxhost::openResourceGroups(), 2);
    resFreeStrings(g);
    resFreeStrings(g);
    vgGetGuiResource();
    EXPECT_EQ(qbxhost::openResourceGroups(), 1);  // the toolkit's group is not opened by the plug-in
    resFreeImages(images);
    EXPECT_EQ(qbxhost::openResourceGroups(), 0);
}

TEST_F(RuntimeAssets, StringsFileReader) {
    const std::string dir = testing::TempDir() + "qbx_res_test";
    std::remove((dir + "/qbx_ops.strings").c_str());
    std::string mk = "mkdir -p '" + dir + "'";
    ASSERT_EQ(std::system(mk.c_str()), 0);
    {
        std::ofstream out(dir + "/qbx_ops.strings", std::ios::binary);
        out << "# comment\n"
               "250\tLeft \xE2\x80\x93 right\r\n"
               "\n"
               "x12\tbad id\n"
               "12345678901\ttoo long an id\n"
               "251 no tab\n"
               "\tno id\n"
               "252\t\n"
               "253\twith\ttab\n"
               "254\tfirst\n"
               "254\tsecond";
    }
    ResGroup* g = resLoadStrings("qbx_ops");
    const char* before = resGetString(g, 250);
    const std::string beforeText = before;
    qbxhost::setResourceDirectory(dir);
    EXPECT_STREQ(resGetString(g, 250), "Left \xE2\x80\x93 right");
    EXPECT_STREQ(resGetString(g, 251), "");
    EXPECT_STREQ(resGetString(g, 252), "");
    EXPECT_STREQ(resGetString(g, 253), "with\ttab");
    EXPECT_STREQ(resGetString(g, 254), "second");
    EXPECT_EQ(std::string(before), beforeText);  // texts handed out stay valid

    qbxhost::setResourceDirectory(dir + "/missing");
    EXPECT_STREQ(resGetString(g, 250), "");
    // What is not a plain file counts as missing: a pipe would hang the
    // open, a device never ends its first line.
    const std::string odd = dir + "/odd";
    std::filesystem::create_directories(odd);
    std::filesystem::remove(odd + "/qbx_ops.strings");
    ASSERT_EQ(mkfifo((odd + "/qbx_ops.strings").c_str(), 0600), 0);
    qbxhost::setResourceDirectory(odd);
    EXPECT_STREQ(resGetString(g, 250), "");
    std::filesystem::remove(odd + "/qbx_ops.strings");
    std::filesystem::create_symlink("/dev/zero", odd + "/qbx_ops.strings");
    qbxhost::setResourceDirectory(odd);
    EXPECT_STREQ(resGetString(g, 250), "");
    std::filesystem::remove_all(odd);
    qbxhost::reset();  // back to the installed data
    EXPECT_EQ(qbxhost::resourceString(250), "Horizontal position");
}

TEST_F(RuntimeAssets, ImagesOfTheToolkitAndTheSample) {
    ResGroup* gui = vgGetGuiResource();
    ResGroup* own = resLoadImages("qbx_ops");
    ASSERT_NE(gui, nullptr);
    EXPECT_EQ(vgGetGuiResource(), gui);
    const uint32_t icons[] = {33, 21, 22, 23, 24, 25, 26, 27, 28, 30, 29, 551};
    std::vector<std::vector<uint8_t>> seen;
    for (uint32_t id : icons) {
        SCOPED_TRACE(id);
        ResImage* image = resGetImage(gui, id);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(resGetImage(own, id), image);
        ASSERT_GT(image->width, 0);
        ASSERT_GT(image->height, 0);
        ASSERT_NE(image->pixels, nullptr);
        std::vector<uint8_t> px(image->pixels, image->pixels + image->width * image->height * 4);
        for (const auto& other : seen) EXPECT_NE(px, other) << "two icons look the same";
        seen.push_back(px);
    }
    EXPECT_EQ(resGetImage(gui, 34), nullptr);

    // The preview's stand-in title: some opaque bright ink on a clear ground.
    ResImage* sample = resGetImage(own, 610);
    ASSERT_NE(sample, nullptr);
    EXPECT_GE(sample->width, 64);
    EXPECT_GE(sample->height, 48);
    int ink = 0, clear = 0;
    for (int i = 0; i < sample->width * sample->height; ++i) {
        const uint8_t* p = sample->pixels + i * 4;
        if (p[0] == 255 && p[3] > 200) ++ink;
        if (p[0] == 0) ++clear;
    }
    EXPECT_GT(ink, 100);
    EXPECT_GT(clear, sample->width * sample->height / 2);
    resFreeImages(own);
}

}  // namespace
