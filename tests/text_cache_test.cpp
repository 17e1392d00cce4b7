// The title layer cache over real titles, with call counts and faults from
// the runtime.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layer_cache.h"
#include "qbxhost.h"
#include "titles.h"
#include "vlfields.h"

namespace {

// The statement numbers of the plug-ins, as their tables give them.
constexpr LayerCacheLog kLayerLogQbx9{302, 317, 331};
constexpr LayerCacheLog kLayerLogQbx3{308, 323, 337};
constexpr LayerCacheLog kLayerLogQbx6{257, 272, 286};
constexpr LayerCacheLog kLayerLogQbx1{274, 289, 303};
constexpr LayerCacheLog kLayerLogQbx2[2]{{325, 340, 354}, {382, 397, 411}};
constexpr LayerCacheLog kLayerLogQbx10[2]{{323, 338, 352}, {380, 395, 409}};
constexpr LayerCacheLog kLayerLogLetters{475, -1, 482};  // qbx12, qbx11, qbx14
constexpr LayerCacheLog kLayerLogQbx13{474, -1, 481};
constexpr LayerCacheLog kLayerLogLines{473, -1, 480};  // qbx16, qbx15, qbx17


using qbxhost::Call;
using qbxhost::callCount;

constexpr FailureSite kSite{"src\\QBX9", 3027u << 16};
constexpr int32_t kFieldWidth = 720, kFieldHeight = 288;

// Three pages told apart by where their boxes stand (each box has a
// background, so its place shows in the layer):
//   page 1: a box at x 40 with a line and an empty line, a box at x 400 without lines;
//   page 2: two boxes at y 100 and y 300, each with one line;
//   page 3: one box at x 600.
const char* kTitle = R"({"pages": [
  {"boxes": [{"x": 40, "y": 40, "width": 200, "height": 80, "background": {"colour": "#204060"}, "lines": ["One", ""]},
             {"x": 400, "y": 40, "width": 100, "height": 50, "background": {"colour": "#602040"}}]},
  {"boxes": [{"x": 40, "y": 100, "width": 300, "height": 80, "background": {"colour": "#206040"}, "lines": ["Two"]},
             {"x": 40, "y": 300, "width": 300, "height": 80, "background": {"colour": "#206040"}, "lines": ["2b"]}]},
  {"boxes": [{"x": 600, "y": 200, "width": 100, "height": 100, "background": {"colour": "#ffffff"}, "lines": ["3"]}]}]})";

class LayerCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        qbxhost::reset();
        qbxhost::setJournalEcho(false);
        qbxhost::setFieldFormat(kFieldWidth, kFieldHeight);
        qbxhost::TitleModel model;
        std::string error;
        ASSERT_TRUE(qbxhost::parseTitleJson(kTitle, "cache.json", "", model, error)) << error;
        title_ = qbxhost::buildTitle(model, kFieldWidth, 2 * kFieldHeight, error);
        ASSERT_TRUE(title_) << error;
        for (LayerCache& c : caches_) {
            listInit(&c.layerList);
            c.cacheValid = 0;
        }
        message_.title = title_.get();
        message_.fieldCount = 30;  // a page period of 10 fields
    }
    void TearDown() override {
        freeLayers();
        destroy();
        EXPECT_EQ(qbxhost::liveImages(), 0);
    }
    void destroy() {
        for (LayerCache& c : caches_) {
            freeLayerCache(c);
            listExit(&c.layerList);
            listInit(&c.layerList);
        }
    }

    // One render call as the frame driver makes it; the layer images are
    // kept in layers_ for inspection.
    int32_t render(uint32_t fieldNumber, const LayerVariant& variant = kBoxLayer, const LayerCacheLog* logs = &kLayerLogQbx9,
                   NodeAllocator allocate = nullptr) {
        freeLayers();
        message_.fieldNumber = fieldNumber;
        const uint32_t page = layerPage(fieldNumber, pageDuration(message_));
        if (!layersCurrent(caches_, variant, page) &&
            buildLayers(caches_, variant, message_.title, page, kSite, logs, allocate) != 0)
            return -1;
        const LayerSize size = layerSize(variant, kFieldWidth, kFieldHeight);
        for (int32_t i = 0; i < variant.lists; ++i) layers_.push_back(qbxhost::newImage(size.width, size.height));
        composeLayers(caches_, variant, layers_.data(), kFieldWidth, kFieldHeight, false);
        return 0;
    }
    void freeLayers() {
        for (HostImage* l : layers_) qbxhost::freeImage(l);
        layers_.clear();
    }

    static uint8_t key(const HostImage* image, int32_t x, int32_t y) {
        return image->pixels[(static_cast<size_t>(y) * image->width + x) * 4];
    }
    static bool transparent(const HostImage* image) {
        for (int32_t i = 0; i < image->width * image->height; ++i)
            if (image->pixels[static_cast<size_t>(i) * 4] != 0) return false;
        return true;
    }
    int32_t nodes(int list = 0) {
        int32_t n = 0;
        for (ChainNode* node = listFirst(&caches_[list].layerList); node; node = listNext(node)) ++n;
        return n;
    }
    std::vector<int32_t> journalLines() const {
        std::vector<int32_t> lines;
        for (const auto& e : qbxhost::journal()) lines.push_back(e.line);
        return lines;
    }

    qbxhost::TitleHandle title_;
    LayerCache caches_[2]{};
    OperatorMessage message_{};
    std::vector<HostImage*> layers_;

    ~LayerCacheTest() override { freeLayers(); }
};

TEST_F(LayerCacheTest, BuildsOncePerPageAndSkipsEmptyLines) {
    for (uint32_t n = 0; n < 10; ++n) ASSERT_EQ(render(n), 0);
    // Page 1: two box images, one line image (the empty line has none).
    EXPECT_EQ(callCount(Call::createBoxImage), 2);
    EXPECT_EQ(callCount(Call::createLineImage), 1);
    EXPECT_EQ(nodes(), 2);  // the box without lines is in the list as well
    // Composition every field: one line at the build, two boxes per field;
    // an abort check after each of them.
    EXPECT_EQ(callCount(Call::composeSP), 1 + 10 * 2);
    EXPECT_EQ(callCount(Call::chkAbort), 1 + 10 * 2);
    EXPECT_NE(key(layers_[0], 50, 50), 0);
    EXPECT_NE(key(layers_[0], 450, 60), 0);

    ASSERT_EQ(render(10), 0);  // page 2
    EXPECT_EQ(callCount(Call::freeBoxImage), 2);
    EXPECT_EQ(callCount(Call::createBoxImage), 4);
    EXPECT_EQ(caches_[0].cachedPage, 2u);
    EXPECT_EQ(key(layers_[0], 450, 60), 0);
    EXPECT_NE(key(layers_[0], 50, 320), 0);
    EXPECT_TRUE(qbxhost::journal().empty());
}

TEST_F(LayerCacheTest, PagesBackAndForthNeverShowAStalePage) {
    const struct {
        uint32_t field;
        int32_t builtBoxes;     // box images made so far
        bool page1, page2;      // whose boxes show
    } steps[] = {{15, 2, false, true}, {5, 4, true, false}, {19, 6, false, true}, {19, 6, false, true}};
    for (const auto& s : steps) {
        ASSERT_EQ(render(s.field), 0);
        EXPECT_EQ(callCount(Call::createBoxImage), s.builtBoxes) << s.field;
        EXPECT_EQ(key(layers_[0], 450, 60) != 0, s.page1) << s.field;
        EXPECT_EQ(key(layers_[0], 50, 320) != 0, s.page2) << s.field;
        EXPECT_EQ(qbxhost::liveImages(), nodes() + 1);  // the cached boxes and the layer
    }
}

TEST_F(LayerCacheTest, AFailedBuildIsRebuiltWithEachBoxOnce) {
    struct Case {
        Call call;
        int32_t k;
        int32_t logged;
        int32_t leftNodes;  // nodes the failed build left in the list
    };
    const Case cases[] = {
        {Call::createBoxImage, 2, 302, 1},   // second box of page 2
        {Call::createLineImage, 2, 317, 1},  // line of the second box
        {Call::createBoxImage, 1, 302, 0},
    };
    for (const Case& c : cases) {
        qbxhost::clearJournal();
        destroy();
        ASSERT_EQ(render(0), 0);
        qbxhost::failCall(c.call, c.k);
        EXPECT_EQ(render(12), -1);
        EXPECT_EQ(journalLines(), std::vector<int32_t>{c.logged});
        EXPECT_EQ(qbxhost::journal()[0].source, "src\\QBX9");
        EXPECT_EQ(caches_[0].cacheValid, 0);
        EXPECT_EQ(nodes(), c.leftNodes);
        EXPECT_EQ(qbxhost::liveImages(), c.leftNodes);  // no image of the failed box stays
        ASSERT_EQ(render(12), 0);
        EXPECT_EQ(nodes(), 2);
        EXPECT_EQ(qbxhost::liveImages(), 2 + 1);
        EXPECT_EQ(journalLines().size(), 1u);
    }
}

TEST_F(LayerCacheTest, DestroyAfterAFailedBuildFreesEverything) {
    qbxhost::failCall(Call::createLineImage, 2);
    EXPECT_EQ(render(10), -1);
    EXPECT_EQ(nodes(), 1);
    destroy();
    EXPECT_EQ(qbxhost::liveImages(), 0);
    EXPECT_EQ(callCount(Call::freeBoxImage), callCount(Call::createBoxImage));
}

int32_t allocations = 0;
void* failSecondNode(size_t bytes) { return ++allocations == 2 ? nullptr : std::malloc(bytes); }

TEST_F(LayerCacheTest, ANodeThatCannotBeMadeIsLogged) {
    allocations = 0;
    EXPECT_EQ(render(0, kBoxLayer, &kLayerLogQbx9, failSecondNode), -1);
    EXPECT_EQ(journalLines(), std::vector<int32_t>{331});
    EXPECT_EQ(nodes(), 1);
    EXPECT_EQ(qbxhost::liveImages(), 1);
}

TEST_F(LayerCacheTest, NoPeriodOrNoPageGivesAnEmptyLayerAndNoLog) {
    struct Case {
        uint32_t fieldCount, fieldNumber;
        bool noPages;
    };
    const Case cases[] = {
        {2, 0, false},    // fewer fields than pages: period 0
        {2, 1, false},
        {31, 30, false},  // past the last page
        {31, 0, true},    // a title of 0 pages
    };
    VtTitle empty{0, 0, nullptr};
    for (const Case& c : cases) {
        destroy();
        qbxhost::clearCounts();
        message_.fieldCount = c.fieldCount;
        if (c.noPages) message_.title = &empty;
        ASSERT_EQ(render(c.fieldNumber), 0);
        EXPECT_TRUE(transparent(layers_[0]));
        EXPECT_EQ(callCount(Call::createBoxImage), 0);
        EXPECT_TRUE(qbxhost::journal().empty());
        ASSERT_EQ(render(c.fieldNumber), 0);  // and the empty list is kept, not rebuilt
        EXPECT_EQ(caches_[0].cacheValid, 1);
        message_.title = title_.get();
    }
}

TEST_F(LayerCacheTest, TheVariantsPlaceTheirLists) {
    // Ball: a wider, taller layer and a margin around the page.
    const LayerSize ball = layerSize(kBallLayer, kFieldWidth, kFieldHeight);
    EXPECT_EQ(ball.width, 1080);
    EXPECT_EQ(ball.height, 864);
    EXPECT_EQ(layerSize(kBallLayer, 722, 288).width, 1080);
    ASSERT_EQ(render(20, kBallLayer, &kLayerLogQbx6), 0);
    EXPECT_EQ(key(layers_[0], 600 + 180 + 50, 200 + 144 + 50), 255);
    EXPECT_EQ(key(layers_[0], 600 + 50, 200 + 50), 0);

    // Letters: boxes without their lines.
    destroy();
    qbxhost::clearCounts();
    ASSERT_EQ(render(20, kLetterLayer, &kLayerLogLetters), 0);
    EXPECT_EQ(callCount(Call::createLineImage), 0);
    EXPECT_EQ(layerSize(kLetterLayer, kFieldWidth, kFieldHeight).height, 2 * kFieldHeight);

    // Transitions: the field's page in the first list, the one before in the
    // second, each into a field-size layer at half its height.
    destroy();
    ASSERT_EQ(render(5, kTransitionLayer, kLayerLogQbx2), 0);
    EXPECT_EQ(nodes(0), 2);
    EXPECT_EQ(nodes(1), 0);  // no page before the first
    ASSERT_EQ(render(25, kTransitionLayer, kLayerLogQbx2), 0);
    EXPECT_EQ(nodes(0), 1);
    EXPECT_EQ(nodes(1), 2);
    EXPECT_EQ(layers_[0]->height, kFieldHeight);
    EXPECT_NE(key(layers_[0], 650, 100 + 10), 0);  // page 3 box at y 200 lands at 100
    EXPECT_EQ(key(layers_[0], 650, 200 + 40), 0);
    EXPECT_NE(key(layers_[1], 120, 160), 0);  // page 2's second box: y 300 -> 150
    ASSERT_EQ(render(35, kTransitionLayer, kLayerLogQbx2), 0);  // after the last page only the old one shows
    EXPECT_EQ(nodes(0), 0);
    EXPECT_EQ(nodes(1), 1);

    // A fault in the second list logs its own number and rebuilds both lists.
    destroy();
    qbxhost::clearJournal();
    qbxhost::clearCounts();
    qbxhost::failCall(Call::createBoxImage, 2);  // list 0 of page 3 has one box; list 1 starts
    EXPECT_EQ(render(25, kTransitionLayer, kLayerLogQbx10), -1);
    EXPECT_EQ(journalLines(), std::vector<int32_t>{380});
    ASSERT_EQ(render(25, kTransitionLayer, kLayerLogQbx10), 0);
    EXPECT_EQ(nodes(0), 1);
    EXPECT_EQ(nodes(1), 2);
}

}  // namespace
