// The names of temporary files and the rule that tells which of them an earlier run left:
// the same on every host, since runs of both hosts, of several machines and of several
// containers meet in one folder.

#include "rules/temporary_name.h"

#include <chrono>
#include <cstdint>
#include <string>

#include "test_support.h"

namespace quorlix::test {
namespace {

using std::chrono::hours;
using std::chrono::seconds;

constexpr std::string_view kOurs = "4963b539410a";

bool none_running(std::uint64_t /*process_id*/) { return false; }
bool all_running(std::uint64_t /*process_id*/) { return true; }

TEST(TemporaryNameTest, NamesCarryTheSpaceUnlessItIsUnknown) {
  EXPECT_EQ(temporary_name("Pelmos", kOurs, 4242, 3, 0x6b2c9c8a),
            ".Pelmos.4963b539410a.4242.3.6b2c9c8a.tmp");
  EXPECT_EQ(temporary_name("PelmosG", "", 4242, 0, -5), ".PelmosG.4242.0.0.tmp");
}

// Every build hashes a space alike, so that an arm64 build under qemu and the native
// one on the same machine see each other's processes; and what identifies the space
// never shows in the name.
TEST(TemporaryNameTest, SpaceTagIsAShortHashOfTheIdentity) {
  const std::string boot = "71b4e8ea-d6ea-4f80-95e1-488be7613523\n";
  EXPECT_EQ(process_space_tag(boot + "pid:[4026531836]"), "bc353568b914");
  EXPECT_EQ(process_space_tag(boot + "pid:[4026532173]"), kOurs);
  EXPECT_EQ(process_space_tag(""), "");
}

TEST(TemporaryNameTest, ProcessNumbersCountOnlyInTheirOwnSpace) {
  struct Case {
    const char* label;
    std::string name;
    std::string_view our_space;
    seconds unwritten_for;
    bool (*process_running)(std::uint64_t);
    bool stale;
  };
  const std::string made_here = temporary_name("Pelmos", kOurs, 77, 0, 0x6b2c9c8a);
  const std::string made_elsewhere = temporary_name("Pelmos", "bc353568b914", 77, 0, 0x6b2c9c8a);
  const std::string made_before = temporary_name("Pelmos", "", 77, 0, 0x6b2c9c8a);
  const Case cases[] = {
      {"ours, process gone", made_here, kOurs, seconds(5), none_running, true},
      {"ours, process running", made_here, kOurs, seconds(5), all_running, false},
      {"ours, an hour unwritten", made_here, kOurs, hours(1), all_running, true},
      {"another space's, number free here", made_elsewhere, kOurs, seconds(5), none_running, false},
      {"another space's, an hour unwritten", made_elsewhere, kOurs, hours(1), all_running, true},
      {"earlier naming, number free here", made_before, kOurs, seconds(5), none_running, false},
      {"earlier naming, an hour unwritten", made_before, kOurs, hours(1), all_running, true},
      {"earlier naming's old bulletin", ".Pelmos.77.0.6b2c9c8a.old", kOurs, hours(2), all_running,
       true},
      {"our space unknown", made_here, "", seconds(5), none_running, false},
      {"our space unknown, an hour unwritten", made_here, "", hours(1), all_running, true},
      {"tag in capitals", ".Pelmos.4963B539410A.77.0.6b2c9c8a.tmp", kOurs, hours(2), none_running,
       false},
      {"tag too short", ".Pelmos.4963b539410.77.0.6b2c9c8a.tmp", kOurs, hours(2), none_running,
       false},
      {"tagged old bulletin", ".Pelmos.4963b539410a.77.0.6b2c9c8a.old", kOurs, hours(2),
       none_running, false},
      {"another target's", temporary_name("PelmosG", kOurs, 77, 0, 1), kOurs, hours(2),
       none_running, false},
      {"field missing", ".Pelmos.4963b539410a.77.6b2c9c8a.tmp.tmp", kOurs, hours(2), none_running,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(is_stale_temporary(c.name, "Pelmos", c.our_space, c.unwritten_for, c.process_running),
              c.stale)
        << c.name;
  }
}

}  // namespace
}  // namespace quorlix::test
