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

TEST(TemporaryNameTest, NamesAreHiddenAndUniqueToTheProcessTheAttemptAndTheSecond) {
  EXPECT_EQ(temporary_name("Pelmos", 4242, 3, 0x6b2c9c8a), ".Pelmos.4242.3.6b2c9c8a.tmp");
  EXPECT_EQ(temporary_name("PelmosG", 4242, 0, -5), ".PelmosG.4242.0.0.tmp");
}

// A run writes its temporary file within seconds; one unwritten for twelve hours was left
// by a run killed outright, whichever host, process or release made it.
TEST(TemporaryNameTest, OnlyFilesOfTheNamingUnwrittenForTwelveHoursAreLeftBehind) {
  struct Case {
    const char* label;
    std::string name;
    seconds unwritten_for;
    bool stale;
  };
  const std::string ours = temporary_name("Pelmos", 77, 0, 0x6b2c9c8a);
  const Case cases[] = {
      {"written a moment ago", ours, seconds(5), false},
      {"eleven hours unwritten", ours, hours(11), false},
      {"twelve hours unwritten", ours, hours(12), true},
      {"an earlier release's, with its field", ".Pelmos.4963b539410a.77.0.6b2c9c8a.tmp", hours(12),
       true},
      {"an earlier release's, written a moment ago", ".Pelmos.4963b539410a.77.0.6b2c9c8a.tmp",
       seconds(5), false},
      {"field in capitals", ".Pelmos.4963B539410A.77.0.6b2c9c8a.tmp", hours(13), false},
      {"field too short", ".Pelmos.4963b539410.77.0.6b2c9c8a.tmp", hours(13), false},
      {"an old bulletin, which no release writes", ".Pelmos.77.0.6b2c9c8a.old", hours(13), false},
      {"another target's", temporary_name("PelmosG", 77, 0, 1), hours(13), false},
      {"the target itself", "Pelmos", hours(13), false},
      {"a field missing", ".Pelmos.77.6b2c9c8a.tmp", hours(13), false},
      {"a field not a number", ".Pelmos.77.x.6b2c9c8a.tmp", hours(13), false},
      {"another ending", ".Pelmos.77.0.6b2c9c8a.tmpx", hours(13), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(is_stale_temporary(c.name, "Pelmos", c.unwritten_for), c.stale) << c.name;
  }
}

}  // namespace
}  // namespace quorlix::test
