// A host that calls in the wrong order gets -1 and loses nothing: no field
// taken, no state of a live create lost.
#include <gtest/gtest.h>

#include "effects_fixture.h"

// For each plugin: a render before create or after destroy returns -1 without taking a field; a
// second create returns -1, allocates nothing and leaves the live state as it was; destroy may be
// repeated; and create works again after destroy.
TEST_F(EffectsTest, CallsInTheWrongOrderAreRefusedAndLoseNothing) {
    for (const char* name : {"qbx9", "qbx4", "qbx6", "qbx7", "qbx12", "qbx2"}) {
        SCOPED_TRACE(name);
        Plugin plugin(name, true);
        plugin.info();
        // The counts are cleared so that the getField count covers only the render that follows.
        qbxhost::clearCounts();
        int32_t result = 0;
        render(plugin, 60, 0, 0, &result);
        EXPECT_EQ(result, -1) << "render before create";
        EXPECT_EQ(qbxhost::callCount(qbxhost::Call::getField), 0) << "the field stays the host's";

        ASSERT_EQ(create(plugin, 60), 0);
        const auto first = render(plugin, 60, 20);
        plugin.failAllocation(0);
        EXPECT_EQ(create(plugin, 60), -1) << "a second create";
        EXPECT_EQ(plugin.allocations(), 0) << "the second create allocates nothing";
        // The render repeats the earlier call's arguments, so an equal return shows that the first
        // create's state survived the refused second create.
        EXPECT_EQ(render(plugin, 60, 20, 0, &result), first) << "the first create's state is intact";
        EXPECT_EQ(result, 0);

        EXPECT_EQ(plugin.destroy(), 0);
        qbxhost::clearCounts();
        render(plugin, 60, 20, 0, &result);
        EXPECT_EQ(result, -1) << "render after destroy";
        EXPECT_EQ(qbxhost::callCount(qbxhost::Call::getField), 0);
        EXPECT_EQ(plugin.destroy(), 0) << "a second destroy is harmless";
        EXPECT_EQ(create(plugin, 60), 0) << "create again after destroy";
        plugin.destroy();
    }
    // Once every plugin has been destroyed, no host image may remain live.
    EXPECT_EQ(qbxhost::liveImages(), 0);
}

// After a create that fails at the fifth buffer, the next create must succeed. This means the
// partial buffers are released and the plugin is not left counted as created.
TEST_F(EffectsTest, AFailedCreateReleasesWhatItMade) {
    Plugin plugin("qbx9", true);
    plugin.info();
    plugin.failAllocation(5);  // the fifth buffer
    EXPECT_EQ(create(plugin, 60), -1);
    plugin.failAllocation(0);
    EXPECT_EQ(create(plugin, 60), 0) << "a failed create leaves nothing that blocks the next";
    // result starts at -1, so a render that never writes it fails the check.
    int32_t result = -1;
    render(plugin, 60, 3, 0, &result);
    EXPECT_EQ(result, 0);
    plugin.destroy();
}
