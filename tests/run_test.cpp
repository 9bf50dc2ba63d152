#include "test_support.h"

namespace quorlix::test {
namespace {

TEST(RunTest, NoArgumentsPrintsUsage) {
  const ProcessResult result = run_quorlix({}, {});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_TRUE(SameBytes(std::string(kBanner) +
                            "Usage: Quorlix pathname-to-kwix-dat number-of-files "
                            "[IDs-to-exclude..]\n\r",
                        result.output));
}

}  // namespace
}  // namespace quorlix::test
