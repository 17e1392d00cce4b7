// A test that runs once per instruction-set level: each level the
// processor has is forced for the test and the previous one restored after
// it; a level the processor lacks is skipped.
//
//   class MyRuns : public IsaLevelTest {};
//   TEST_P(MyRuns, ...) { ... }
//   INSTANTIATE_TEST_SUITE_P(Levels, MyRuns, ::testing::ValuesIn(qbx::engine::kIsaLevels), isaLevelName);
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "engine/isa.h"

class IsaLevelTest : public ::testing::TestWithParam<qbx::engine::Isa> {
 protected:
  void SetUp() override {
    if (!qbx::engine::setActiveIsa(GetParam()))
      GTEST_SKIP() << "this processor lacks " << qbx::engine::isaName(GetParam());
  }
  void TearDown() override { qbx::engine::setActiveIsa(previous_); }

 private:
  qbx::engine::Isa previous_ = qbx::engine::activeIsa();
};

// The level's name as the test's suffix (sse2, avx2, avx512).
inline std::string isaLevelName(const ::testing::TestParamInfo<qbx::engine::Isa>& info) {
  return qbx::engine::isaName(info.param);
}
