// Whatever a preset holds, a plug-in renders or fails cleanly: every
// settings field at the ends of its 32-bit range, created and rendered in
// both parities (under the sanitizers this also proves no signed overflow).
#include <gtest/gtest.h>

#include <climits>

#include "effects_fixture.h"

TEST_F(EffectsTest, ExtremeSettingsRenderOrFailCleanly) {
    const char* plugins[] = {"qbx1",  "qbx2",  "qbx3",  "qbx4",  "qbx5",  "qbx6",  "qbx9", "qbx10",
                             "qbx11", "qbx12", "qbx13", "qbx14", "qbx15", "qbx16", "qbx17"};
    const int32_t values[] = {INT_MIN, INT_MAX, -1};
    for (const char* name : plugins) {
        for (int32_t value : values) {
            SCOPED_TRACE(std::string(name) + " with every field " + std::to_string(value));
            Plugin plugin(name);
            plugin.info();
            const uint32_t fields = plugin.recordBytes() / 4;
            for (uint32_t i = 0; i < fields; ++i) plugin.record()[i] = value;
            ASSERT_EQ(create(plugin, 60), 0);
            for (uint32_t n : {0u, 17u, 40u}) {
                int32_t result = 1;
                const auto field = render(plugin, 60, n, n % 2 ? kLowerField : 0, &result);
                EXPECT_TRUE(result == 0 || result == -1) << "field " << n;
                if (result == 0) {
                    EXPECT_EQ(field.size(), size_t(kFieldWidth) * kFieldHeight * 4);
                }
            }
            plugin.destroy();
        }
    }
}
