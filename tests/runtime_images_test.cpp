// vlimages and vlfields: sizes, fills, live-image accounting, fields and
// fault injection.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "qbxhost.h"
#include "vlfields.h"
#include "vlimages.h"
#include "vljournal.h"

namespace {

class RuntimeImages : public testing::Test {
protected:
    // Each test starts from a reset host with echo off; baseline_ lets live() count only the
    // images the test itself made.
    void SetUp() override {
        qbxhost::reset();
        qbxhost::setJournalEcho(false);
        baseline_ = qbxhost::liveImages();
    }
    int32_t live() const { return qbxhost::liveImages() - baseline_; }
    int32_t baseline_ = 0;
};

bool allTransparentBlack(const HostImage* image) {
    // The product is taken in size_t so that a large width times height cannot overflow int; each
    // pixel is read with memcpy from the byte buffer.
    const size_t n = static_cast<size_t>(image->width) * image->height;
    for (size_t i = 0; i < n; ++i) {
        uint32_t v;
        std::memcpy(&v, image->pixels + i * 4, 4);
        if (v != kTransparentBlack) return false;
    }
    return true;
}

TEST_F(RuntimeImages, AllocationSizes) {
    struct Size {
        int32_t fieldW, fieldH;  // 0: the default format
        int32_t w, h;
        int32_t expectW, expectH;  // 0, 0: null expected
    };
    // Read as: a request of -1 x -1 gives the field size and 0 x 0 the frame size, twice the field
    // height (720 x 288 gives 720 x 576, 1920 x 540 gives 1920 x 1080); sides from 1 to 32767 are
    // accepted, while 32768, one zero side, other negatives and INT_MIN, written as -2147483647 -
    // 1 because 2147483648 does not fit in int, give null.
    const Size cases[] = {
        {0, 0, -1, -1, 720, 288},      {0, 0, 0, 0, 720, 576},         {1920, 540, -1, -1, 1920, 540},
        {1920, 540, 0, 0, 1920, 1080}, {0, 0, 3, 2, 3, 2},             {0, 0, 32767, 1, 32767, 1},
        {0, 0, 1, 1, 1, 1},            {0, 0, -1, 5, 0, 0},            {0, 0, 5, -1, 0, 0},
        {0, 0, -2, -2, 0, 0},          {0, 0, 0, 5, 0, 0},             {0, 0, 5, 0, 0, 0},
        {0, 0, 32768, 1, 0, 0},        {0, 0, 1, 32768, 0, 0},         {0, 0, -2147483647 - 1, 1, 0, 0},
    };
    for (const Size& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " with fields " << c.fieldW << " x " << c.fieldH);
        // Reset for each case so that one case's field format does not carry into the next.
        qbxhost::reset();
        if (c.fieldW != 0) qbxhost::setFieldFormat(c.fieldW, c.fieldH);
        const int32_t before = qbxhost::liveImages();
        HostImage* image = opAllocImage(c.w, c.h, 1, 0);
        if (c.expectW == 0) {
            EXPECT_EQ(image, nullptr);
            // A rejected request must leave the live count unchanged.
            EXPECT_EQ(qbxhost::liveImages(), before);
            continue;
        }
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->width, c.expectW);
        EXPECT_EQ(image->height, c.expectH);
        ASSERT_NE(image->pixels, nullptr);
        // Every pixel is the image's own to write (the sanitizers see the rest).
        std::memset(image->pixels, 0x5a, static_cast<size_t>(c.expectW) * c.expectH * 4);
        EXPECT_EQ(qbxhost::liveImages(), before + 1);
        opFreeImage(image);
        EXPECT_EQ(qbxhost::liveImages(), before);
    }
}

TEST_F(RuntimeImages, FreeingTwiceOrNullIsHarmless) {
    HostImage* a = opAllocImage(4, 4, 1, 0);
    HostImage* b = opAllocImage(4, 4, 1, 0);
    EXPECT_EQ(live(), 2);
    opFreeImage(a);
    opFreeImage(a);
    opFreeImage(nullptr);
    // The second free of a and the free of null do not lower the count again.
    EXPECT_EQ(live(), 1);
    EXPECT_FALSE(qbxhost::isLiveImage(a));
    EXPECT_TRUE(qbxhost::isLiveImage(b));
    opFreeImage(b);
    EXPECT_EQ(live(), 0);
}

// Frame-sized images are made again every field from the buffers of the
// ones freed: the host's own images are transparent black whatever their
// buffer held, and an image whose record a plug-in changed goes back with
// what it was made with (no image gets a buffer smaller than itself).
TEST_F(RuntimeImages, ANewImageIsCleanWhateverItsBufferHeld) {
    // Three rounds, so later rounds get buffers freed in earlier ones, already filled with 0xA5
    // and 0x5A.
    for (int round = 0; round < 3; ++round) {
        HostImage* a = qbxhost::newImage(720, 576);
        HostImage* b = opAllocImage(720, 576, 1, 0);
        ASSERT_TRUE(a && b);
        EXPECT_TRUE(allTransparentBlack(a)) << round;
        std::memset(a->pixels, 0xA5, size_t{720} * 576 * 4);
        std::memset(b->pixels, 0x5A, size_t{720} * 576 * 4);
        qbxhost::freeImage(a);
        b->width = 1440;  // a plug-in's slip: the buffer is still 720 x 576
        opFreeImage(b);
    }
    // This request needs a 1440-wide buffer, larger than the 720-wide one freed under a record
    // that said 1440.
    HostImage* wide = opAllocImage(1440, 576, 1, 0);
    ASSERT_NE(wide, nullptr);
    std::memset(wide->pixels, 0, size_t{1440} * 576 * 4);  // the whole of it is its own
    HostImage* clean = qbxhost::newImage(720, 576);
    ASSERT_NE(clean, nullptr);
    EXPECT_TRUE(allTransparentBlack(clean));
    opFreeImage(wide);
    qbxhost::freeImage(clean);
    EXPECT_EQ(live(), 0);
}

TEST_F(RuntimeImages, TheKthCallFailsOnce) {
    for (int32_t k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        qbxhost::reset();
        // Only the k-th call fails: with k = 2, calls 1, 3, 4 and 5 give images and call 2 gives
        // null.
        qbxhost::failCall(qbxhost::Call::allocImage, k);
        std::vector<HostImage*> got;
        for (int i = 1; i <= 5; ++i) got.push_back(opAllocImage(2, 2, 1, 0));
        for (int i = 1; i <= 5; ++i) EXPECT_EQ(got[i - 1] == nullptr, i == k) << "call " << i;
        // Failed calls are counted as well.
        EXPECT_EQ(qbxhost::callCount(qbxhost::Call::allocImage), 5);
        for (HostImage* image : got) opFreeImage(image);
        // The free of the null image from the failed call is counted too, making five.
        EXPECT_EQ(qbxhost::callCount(qbxhost::Call::freeImage), 5);
    }
    // 0 disarms; clearCounts restarts counting.
    qbxhost::failCall(qbxhost::Call::allocImage, 1);
    qbxhost::failCall(qbxhost::Call::allocImage, 0);
    HostImage* image = opAllocImage(2, 2, 1, 0);
    EXPECT_NE(image, nullptr);
    opFreeImage(image);
    qbxhost::clearCounts();
    EXPECT_EQ(qbxhost::callCount(qbxhost::Call::allocImage), 0);
}

TEST_F(RuntimeImages, CountCallIsTheSharedHook) {
    qbxhost::failCall(qbxhost::Call::penPosition, 2);
    // countCall returns false on each call except the armed one: with k = 2 the answers are false,
    // true, false.
    EXPECT_FALSE(qbxhost::countCall(qbxhost::Call::penPosition));
    EXPECT_TRUE(qbxhost::countCall(qbxhost::Call::penPosition));
    EXPECT_FALSE(qbxhost::countCall(qbxhost::Call::penPosition));
    EXPECT_EQ(qbxhost::callCount(qbxhost::Call::penPosition), 3);
    // Counts are kept for each kind of call separately.
    EXPECT_EQ(qbxhost::callCount(qbxhost::Call::boundingBox), 0);
}

TEST_F(RuntimeImages, FieldsComeFromTheSourceAndGoToTheSink) {
    qbxhost::setFieldFormat(8, 3);
    std::vector<uint32_t> asked;
    // The source gets the requested field number and fills the field; returning false makes
    // opGetField return null, as for 99 below.
    qbxhost::setFieldSource([&](uint32_t n, HostImage& field) {
        asked.push_back(n);
        if (n == 99) return false;
        field.pixels[0] = static_cast<uint8_t>(n);
        return true;
    });
    int received = 0;
    uint8_t firstByte = 0;
    qbxhost::setFieldSink([&](const HostImage& field) {
        ++received;
        firstByte = field.pixels[0];
    });

    HostImage* field = opGetField(0, 7);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->width, 8);
    EXPECT_EQ(field->height, 3);
    EXPECT_EQ(field->pixels[0], 7);
    field->pixels[0] = 42;

    HostImage* other = opAllocImage(8, 3, 1, 0);
    // opPutField takes only an image that came from opGetField; any other image, or null, gives
    // -1.
    EXPECT_EQ(opPutField(other), -1);  // not a field
    EXPECT_EQ(opPutField(nullptr), -1);
    opFreeImage(other);

    qbxhost::setPutResult(5);
    EXPECT_EQ(opPutField(field), 5);
    EXPECT_EQ(received, 1);
    EXPECT_EQ(firstByte, 42);
    // The field goes to the sink with the byte the test wrote, and the put releases it.
    EXPECT_EQ(live(), 0);  // handed back, released

    EXPECT_EQ(opGetField(0, 99), nullptr);  // the source has no such field
    EXPECT_EQ(live(), 0);
    EXPECT_EQ(asked, (std::vector<uint32_t>{7, 99}));

    // A field never handed back is the host's again at the next request.
    ASSERT_NE(opGetField(0, 1), nullptr);
    // A field that was never put back is reclaimed by the next opGetField, so the live count stays
    // at one.
    EXPECT_EQ(live(), 1);
    HostImage* next = opGetField(0, 2);
    EXPECT_EQ(live(), 1);
    EXPECT_EQ(opPutField(next), 5);
    EXPECT_EQ(live(), 0);
}

TEST_F(RuntimeImages, FieldFaultsAndHostAnswers) {
    qbxhost::failCall(qbxhost::Call::getField, 1);
    // Only the first getField fails; the next one gives a field.
    EXPECT_EQ(opGetField(0, 0), nullptr);
    HostImage* field = opGetField(0, 0);
    ASSERT_NE(field, nullptr);
    qbxhost::failCall(qbxhost::Call::putField, 1);
    EXPECT_EQ(opPutField(field), -1);
    // After the failed put the field is still accepted, and the put result is 0 because SetUp
    // reset the host.
    EXPECT_EQ(opPutField(field), 0);  // still a field after the failed put

    // Preview answers -1 until a result is set.
    EXPECT_EQ(opPreview(0), -1);
    qbxhost::setPreviewResult(0);
    EXPECT_EQ(opPreview(0), 0);

    EXPECT_EQ(opChkAbort(), 0);
    // For chkAbort the armed call reports an abort (1) rather than an error; an abort request
    // makes every call report 1, and all five calls are counted.
    qbxhost::failCall(qbxhost::Call::chkAbort, 2);
    EXPECT_EQ(opChkAbort(), 0);
    EXPECT_EQ(opChkAbort(), 1);
    EXPECT_EQ(opChkAbort(), 0);
    qbxhost::setAbortRequested(true);
    EXPECT_EQ(opChkAbort(), 1);
    EXPECT_EQ(qbxhost::callCount(qbxhost::Call::chkAbort), 5);
}

// Two copies of a plug-in rendering at once, each in a state of its own:
// neither sees the other's field format, fields, images or journal, nor
// does the process's state; what a copy leaves live goes with its state.
TEST_F(RuntimeImages, OwnStatesKeepTheirFieldsImagesAndJournalApart) {
    // The process-wide format of 100 x 50, which the threads' own states must not change.
    qbxhost::setFieldFormat(100, 50);
    struct Copy {
        int32_t width;
        uint32_t colour;
        qbxhost::OwnState state;
        uint32_t seen = 0;
        int32_t live = 0;
        size_t journal = 0;
    } copies[2] = {{64, 0xFF112233u, {}}, {32, 0xFF445566u, {}}};
    auto work = [](Copy& c) {
        // While scope lives, the host calls on this thread go to c.state, so the format, the
        // source, the sink, the images and the journal below are that copy's alone.
        const qbxhost::StateScope scope(&c.state);
        qbxhost::setJournalEcho(false);
        qbxhost::setFieldFormat(c.width, 8);
        qbxhost::setFieldSource([&c](uint32_t, HostImage& field) {
            std::memcpy(field.pixels, &c.colour, 4);
            return true;
        });
        qbxhost::setFieldSink([&c](const HostImage& field) { std::memcpy(&c.seen, field.pixels, 4); });
        // 200 rounds on each thread at once, so any state the copies shared would mix colours,
        // widths or counts.
        for (int i = 0; i < 200; ++i) {
            HostImage* field = opGetField(0, 0);
            ASSERT_NE(field, nullptr);
            ASSERT_EQ(field->width, c.width);
            opPutField(field);
            opFreeImage(opAllocImage(-1, -1, 0, 0));
        }
        opAllocImage(-1, -1, 0, 0);  // left live
        loggerMessage(4, c.width, "copy", 0, "");
        c.live = qbxhost::liveImages();
        c.journal = qbxhost::journal().size();
        qbxhost::setFieldSource(nullptr);
        qbxhost::setFieldSink(nullptr);
    };
    {
        // One copy runs on a new thread and the other on this one, at the same time.
        std::thread other(work, std::ref(copies[1]));
        work(copies[0]);
        other.join();
    }
    for (const Copy& c : copies) {
        // Each sink saw its own colour, and each state holds the one image left live and the one
        // journal entry, while the process state below has neither.
        EXPECT_EQ(c.seen, c.colour);
        EXPECT_EQ(c.live, 1);
        EXPECT_EQ(c.journal, 1u);
    }
    EXPECT_EQ(qbxhost::fieldWidth(), 100);
    EXPECT_EQ(live(), 0);
    EXPECT_TRUE(qbxhost::journal().empty());
}

}  // namespace
