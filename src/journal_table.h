// Every statement number a plug-in logs, in words: built from the same
// records of numbers that its drivers log (effects/log_lines.h), so a number
// cannot be logged without words.  `qbx render` shows the words beside each
// journal entry.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "log_lines.h"
#include "plugin.h"

namespace journal_words {

// Each phrase is written once; the groups pick theirs.
constexpr const char* kEmptyScene = "programs/qbx/scenes/empty.sce";
// A prefix, not a file: the box and letter setup entries list it for the box_standard objects of
// the depths.
constexpr const char* kBoxObjects = "programs/qbx/objects/box_standard";  // the depths' boxes
constexpr const char* kThinBoxFile = "programs/qbx/objects/box_standardthin.lwo.clw";
constexpr const char* kThickBoxFile = "programs/qbx/objects/box_standardthick.lwo.clw";
constexpr const char* kNoTitle = "the effect was created without a title";
constexpr const char* kNoPage = "the title has no page to show";
// Indexed like CreateLog's buffers: create pairs entry i with log.buffers[i], so the order here
// must match the buffer numbering.
constexpr const char* kBuffers[9] = {
    "working buffer 1 (the colour buffer) could not be allocated (out of memory)",
    "working buffer 2 (the coverage buffer) could not be allocated (out of memory)",
    "working buffer 3 (the sample table) could not be allocated (out of memory)",
    "working buffer 4 (the depth buffer) could not be allocated (out of memory)",
    "working buffer 5 (the screen points) could not be allocated (out of memory)",
    "working buffer 6 (the view points) could not be allocated (out of memory)",
    "working buffer 7 (the polygon buffer) could not be allocated (out of memory)",
    "working buffer 8 (the effect's work area) could not be allocated (out of memory)",
    "working buffer 9 (the second work area) could not be allocated (out of memory)",
};
constexpr const char* kBallSetup =
    "the ball could not be loaded (programs/qbx/scenes/empty.sce or programs/qbx/objects/ball1uvv2.lwo.clw)";
constexpr const char* kBoxSetup =
    "the box could not be loaded (programs/qbx/scenes/empty.sce or the box object of the depth setting, "
    "programs/qbx/objects/box_standard*.lwo.clw), or the depth setting names no box";
constexpr const char* kPanelSetup =
    "the panel could not be loaded (programs/qbx/scenes/empty.sce or programs/qbx/objects/box_standardthin.lwo.clw)";
constexpr const char* kNoField = "the field could not be taken from the host";
constexpr const char* kNoLayer = "the layer image could not be made";
constexpr const char* kNoBackdrop = "the backdrop image could not be made";
constexpr const char* kNoTexture = "the texture image could not be made";
constexpr const char* kBoxImage = "the image of a text box of the title could not be made";
constexpr const char* kLineImage = "the image of a line of the title could not be made";
constexpr const char* kCacheNode = "the title cache could not hold another text box (out of memory)";
constexpr const char* kRollNode = "the roll could not hold another line (out of memory)";
constexpr const char* kRollLineImage = "the image of a line of the roll could not be made";
constexpr const char* kCrawlLayer = "the crawl's layer image could not be made";
constexpr const char* kCrawlBoundingBox = "the size of a character of the crawl could not be measured";
constexpr const char* kCrawlNode = "the crawl could not hold another character (out of memory)";
constexpr const char* kCrawlPenPosition = "the place of a character of the crawl could not be found";
constexpr const char* kCrawlCharImage = "the image of a character of the crawl could not be made";
constexpr const char* kPieceBoundingBox = "the size of a character or line of the title could not be measured";
constexpr const char* kPieceNode = "the list of characters or lines could not hold another (out of memory)";
constexpr const char* kPiecePenPosition = "the place of a character of the title could not be found";
constexpr const char* kPieceImage = "the image of a character or line of the title could not be made";
// Indexed by sceneLoad's slot: 0 for the in-scene, 1 for the out-scene.
constexpr const char* kSceneLoad[2] = {
    "the in-scene could not be loaded (its file below programs/qbx/scenes, or an object it names)",
    "the out-scene could not be loaded (its file below programs/qbx/scenes, or an object it names)"};
constexpr const char* kThinBox = "the thin box object programs/qbx/objects/box_standardthin.lwo.clw could not be loaded";
constexpr const char* kThickBox =
    "the thick box object programs/qbx/objects/box_standardthick.lwo.clw could not be loaded";
constexpr const char* kSceneLayerImage[2] = {
    "the first layer image could not be made, or the field is larger than the buffers made at create",
    "the second layer image could not be made"};
// Entry 0 goes with noBuffer[0], the field's copy, and entries 1 and 2 go with the two layers'
// copies, as sceneJournal pairs them.
constexpr const char* kSceneWorkBuffer[3] = {
    "the working copy of the field could not be allocated (out of memory), or the field is larger than the buffers "
    "made at create",
                                         "the working copy of the first layer could not be allocated (out of memory)",
                                         "the working copy of the second layer could not be allocated (out of memory)"};
constexpr const char* kBallFieldBuffer =
    "the working copy of the field could not be allocated (out of memory), or the field is larger than the "
    "buffers made at create";
constexpr const char* kPreviewBuffer = "a buffer of the panel preview could not be allocated (out of memory)";
constexpr const char* kPreviewSample = "the preview's sample title is missing from the resources (qbx_ops)";
constexpr const char* kPreviewTexture = "the preview's texture could not be made from the sample title";

// Concatenates the arrays in argument order: a fold over the comma operator calls one lambda per
// part, and each lambda copies that part's elements at the running index. Example: parts of 10, 3
// and 12 entries give 25, with the third part at 13 to 24.
template <size_t... N>
constexpr auto join(const std::array<LogWords, N>&... parts) {
    // The trailing + 0 keeps the size well formed for an empty pack, giving a zero-length array.
    std::array<LogWords, (N + ... + 0)> all{};
    size_t at = 0;
    ((([&] {
         for (const LogWords& w : parts) all[at++] = w;
     })()),
     ...);
    return all;
}

// Ten entries: the title number first, then the nine buffer numbers in order at 1 to 9.
constexpr std::array<LogWords, 10> create(const CreateLog& log) {
    std::array<LogWords, 10> words{};
    words[0] = {log.title, kNoTitle};
    for (size_t i = 0; i < 9; ++i) words[1 + i] = {log.buffers[i], kBuffers[i]};
    return words;
}

// Reads the one CreateLog number that create leaves out, the setup number. Only ballJournal adds
// these words.
constexpr std::array<LogWords, 1> ballSetup(const CreateLog& log) { return {{{log.setup, kBallSetup, {kEmptyScene, "programs/qbx/objects/ball1uvv2.lwo.clw"}}}}; }

constexpr std::array<LogWords, 3> layerCache(const LayerCacheLog& log) {
    return {{{log.boxImage, kBoxImage}, {log.lineImage, kLineImage}, {log.node, kCacheNode}}};
}

// Both the box and the panel journals take these words, each from its own RollLog record.
constexpr std::array<LogWords, 4> roll(const RollLog& log) {
    return {{{log.noTitle, kNoTitle},
             {log.noPage, kNoPage},
             {log.node, kRollNode},
             {log.lineImage, kRollLineImage}}};
}

constexpr std::array<LogWords, 7> crawl(const CrawlLog& log) {
    return {{{log.layerImage, kCrawlLayer},
             {log.noTitle, kNoTitle},
             {log.noPage, kNoPage},
             {log.boundingBox, kCrawlBoundingBox},
             {log.node, kCrawlNode},
             {log.penPosition, kCrawlPenPosition},
             {log.charImage, kCrawlCharImage}}};
}

// The letter group's counterpart of crawl, with messages that speak of characters or lines.
constexpr std::array<LogWords, 6> letters(const LetterLog& log) {
    return {{{log.noTitle, kNoTitle},
             {log.noPage, kNoPage},
             {log.boundingBox, kPieceBoundingBox},
             {log.node, kPieceNode},
             {log.penPosition, kPiecePenPosition},
             {log.pieceImage, kPieceImage}}};
}

// The frame drivers of the box and letter effects; the box effects make a
// backdrop and a texture image too.
constexpr std::array<LogWords, 2> frame() {
    // These are fixed numbers from log_lines.h, not fields of a record, so they count once in
    // kShared below.
    return {{{kNoFieldLog, kNoField}, {kNoLayerLog, kNoLayer}}};
}
constexpr std::array<LogWords, 2> frameImages() {
    return {{{kNoBackdropLog, kNoBackdrop}, {kNoTextureLog, kNoTexture}}};
}

// The panel preview, in every plug-in with settings panels.
constexpr std::array<LogWords, 12> preview() {
    // Ten buffer numbers share one message, followed by the missing sample and the failed texture.
    std::array<LogWords, 12> words{};
    for (size_t i = 0; i < 10; ++i) words[i] = {kPreviewBufferLogs[i], kPreviewBuffer};
    words[10] = {kPreviewNoSampleLog, kPreviewSample};
    words[11] = {kPreviewNoTextureLog, kPreviewTexture};
    return words;
}

// slot must be 0 or 1, since it indexes kSceneLoad. The load entry lists both the scenes and the
// objects folders, because the message blames either.
constexpr std::array<LogWords, 3> sceneLoad(const SceneLoadLog& log, int slot) {
    return {{{log.load, kSceneLoad[slot], {"programs/qbx/scenes/", "programs/qbx/objects/"}},
             {log.thinBox, kThinBox, {kThinBoxFile}},
             {log.thickBox, kThickBox, {kThickBoxFile}}}};
}

}  // namespace journal_words

// The whole table of each group, from the numbers its drivers log.
constexpr auto boxJournal(const CreateLog& create, const BoxLog& log) {
    using namespace journal_words;
    // The order of join's arguments is the order of the table: create words, setup failure, frame,
    // frame images, layer cache, roll, crawl, preview. For a BoxLog that is 10 + 1 + 2 + 2 + 3 + 4
    // + 7 + 12 = 41 entries.
    const std::array<LogWords, 1> setup{{{log.setupFailure, kBoxSetup, {kEmptyScene, kBoxObjects}}}};
    return join(journal_words::create(create), setup, frame(), frameImages(), layerCache(log.layerLog), roll(log.rollLog), crawl(log.crawlLog), preview());
}

constexpr auto letterJournal(const CreateLog& create, const LetterEffectLog& log) {
    using namespace journal_words;
    const std::array<LogWords, 1> setup{{{log.setupFailure, kBoxSetup, {kEmptyScene, kBoxObjects}}}};
    // Like boxJournal, but without frameImages, roll and crawl, and with the letter words in their
    // place.
    return join(journal_words::create(create), setup, frame(), layerCache(log.layerLog), letters(log.letterLog), preview());
}

constexpr auto sceneJournal(const CreateLog& create, const SceneLog& log) {
    using namespace journal_words;
    // The scene group reports its own field and buffer failures instead of frame()'s, with two
    // layer images and three working copies.
    const std::array<LogWords, 6> field{{{log.noField, kNoField},
                                         {log.noLayer[0], kSceneLayerImage[0]},
                                         {log.noLayer[1], kSceneLayerImage[1]},
                                         {log.noBuffer[0], kSceneWorkBuffer[0]},
                                         {log.noBuffer[1], kSceneWorkBuffer[1]},
                                         {log.noBuffer[2], kSceneWorkBuffer[2]}}};
    // Both scene loads and both layer caches are listed, in then out, so a SceneLog needs words
    // for each of its paired records.
    return join(journal_words::create(create), field, sceneLoad(log.inLoad, 0), sceneLoad(log.outLoad, 1),
                layerCache(log.layerLog[0]), layerCache(log.layerLog[1]), preview());
}

constexpr auto ballJournal(const CreateLog& create, const BallLog& log) {
    using namespace journal_words;
    const std::array<LogWords, 3> field{{{log.noField, kNoField},
                                         {log.noLayer, kNoLayer},
                                         {log.noFieldBuffer, kBallFieldBuffer}}};
    // The only builder that adds ballSetup, taking the setup number from the create record rather
    // than from BallLog.
    return join(journal_words::create(create), ballSetup(create), field, layerCache(log.layerLog), preview());
}

// The panel effects have no settings panels, hence no preview.
constexpr auto panelJournal(const CreateLog& create, const PanelLog& log) {
    using namespace journal_words;
    // Panel effects report field and layer failures with their own numbers, not the fixed frame()
    // ones, and add the panel setup with its two files.
    const std::array<LogWords, 3> field{{{log.noField, kNoField},
                                         {log.noLayer, kNoLayer},
                                         {log.setupFailure, kPanelSetup, {kEmptyScene, kThinBoxFile}}}};
    // Both roll and crawl words are joined whichever of the two the plug-in runs, so a panel table
    // has 10 + 3 + 4 + 7 = 24 entries.
    return join(journal_words::create(create), field, roll(log.rollLog), crawl(log.crawlLog));
}

// Every number field of a group's record has words: a field added to a
// record without words in its builder stops the build here.
namespace journal_words {
// Counts a record's numbers from its size, which holds only while the record is made of int32_t
// fields alone. A record of four of them has 16 bytes and counts 4.
constexpr size_t numbers(size_t bytes) { return bytes / sizeof(int32_t); }
// CreateLog has 11 numbers: the 10 create words plus the setup number that ballSetup words.
static_assert(numbers(sizeof(CreateLog)) == create({}).size() + ballSetup({}).size());
static_assert(numbers(sizeof(LayerCacheLog)) == layerCache({}).size());
static_assert(numbers(sizeof(RollLog)) == roll({}).size());
static_assert(numbers(sizeof(CrawlLog)) == crawl({}).size());
static_assert(numbers(sizeof(LetterLog)) == letters({}).size());
static_assert(numbers(sizeof(SceneLoadLog)) == sceneLoad({}, 0).size());
// The parts the box and letter journals share: 10 + 2 + 12 = 24.
constexpr size_t kShared = create({}).size() + frame().size() + preview().size();
// A BoxLog of 15 numbers (setup, three layer-cache, four roll, seven crawl) makes 24 + 2 + 15 =
// 41, matching boxJournal's sum.
static_assert(boxJournal({}, {}).size() == kShared + frameImages().size() + numbers(sizeof(BoxLog)));
static_assert(letterJournal({}, {}).size() == kShared + numbers(sizeof(LetterEffectLog)));
static_assert(sceneJournal({}, {}).size() == create({}).size() + preview().size() + numbers(sizeof(SceneLog)));
static_assert(ballJournal({}, {}).size() == create({}).size() + ballSetup({}).size() + preview().size() +
                                                numbers(sizeof(BallLog)));
// PanelLog must hold 14 numbers: its own three plus the roll's four and the crawl's seven.
static_assert(panelJournal({}, {}).size() == create({}).size() + numbers(sizeof(PanelLog)));
}  // namespace journal_words
