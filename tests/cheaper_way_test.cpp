// The choice between copying a window and looking at it in place, from given costs: it
// must settle on the cheaper way, try the other one again on its schedule, and not be
// turned by one slow window.

#include "platform/cheaper_way.h"

#include <cstdint>
#include <functional>
#include <string>

#include "test_support.h"

namespace quorlix::test {
namespace {

using platform::CheaperWay;
using Way = CheaperWay::Way;

constexpr std::uint64_t kWindow = std::uint64_t{2} << 20;

// Nanoseconds a window costs each way: the window's number and the way it goes.
using Costs = std::function<std::uint64_t(int window, Way way)>;

// The ways of `windows` windows as letters, C copied and I in place, each window
// measured whole at the cost `costs` gives.
std::string ways_taken(CheaperWay& ways, int windows, const Costs& costs) {
  std::string taken;
  for (int window = 0; window < windows; ++window) {
    const Way way = ways.start_window();
    taken += way == Way::Copy ? 'C' : 'I';
    ways.measured(way, kWindow, costs(window, way));
  }
  return taken;
}

// Copying costs `copy` per window and looking in place `in_place`, everywhere.
Costs flat(std::uint64_t copy, std::uint64_t in_place) {
  return [=](int, Way way) { return way == Way::Copy ? copy : in_place; };
}

TEST(CheaperWayTest, SettlesOnTheCheaperWayAndTriesTheOtherOnItsSchedule) {
  struct Case {
    const char* name;
    Costs costs;
    std::string expected;  // a letter per window; spaces only for reading
  };
  const Case cases[] = {
      // Two windows each way in turn, then the cheaper one. Copying is tried again after
      // 1, 2, 4, ... windows only while looking in place is not twice as cheap.
      {"large folios: in place four times cheaper", flat(400, 100), "CICI " + std::string(36, 'I')},
      {"in place a little cheaper", flat(110, 100),
       "CICI I C II C IIII C IIIIIIII C IIIIIIIIIIIIIIII C IIII"},
      {"small folios: copying a little cheaper", flat(100, 110),
       "CICI C I CC I CCCC I CCCCCCCC I CCCCCCCCCCCCCCCC I CCCC"},
      {"equal costs go in place", flat(100, 100), "CICI I C II"},
      // The longest wait between tries is 32 windows.
      {"the schedule stops at 32", flat(100, 110),
       "CICI C I CC I CCCC I CCCCCCCC I CCCCCCCCCCCCCCCC I " + std::string(32, 'C') + " I " +
           std::string(32, 'C') + " I C"},
      // Window 6 of the file maps badly, windows 10 and 11 too: one slow window does not
      // turn the choice, two in a row do, and the next try turns it back.
      {"stretches that map badly",
       [](int window, Way way) -> std::uint64_t {
         if (way == Way::Copy) return 400;
         return window == 6 || window == 10 || window == 11 ? 4000 : 100;
       },
       "CICI II I III II C I II"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string expected = c.expected;
    std::erase(expected, ' ');
    CheaperWay ways;
    EXPECT_EQ(ways_taken(ways, static_cast<int>(expected.size()), c.costs), expected);
  }
}

TEST(CheaperWayTest, ComparesCostPerByteAndIgnoresShortWindows) {
  CheaperWay ways;
  // Copying measured in quarter windows at 60 each: 240 a window, dearer than in place at
  // 100 a window (more than twice, so copying is not tried again), though each figure it
  // gives is smaller.
  for (int window = 0; window < 4; ++window) {
    const Way way = ways.start_window();
    if (way == Way::Copy) {
      for (int quarter = 0; quarter < 4; ++quarter) ways.measured(Way::Copy, kWindow / 4, 60);
    } else {
      ways.measured(Way::InPlace, kWindow, 100);
    }
  }
  EXPECT_EQ(ways.start_window(), Way::InPlace);
  // A window measured on less than kLeastMeasuredBytes says nothing, however dear.
  ways.measured(Way::InPlace, CheaperWay::kLeastMeasuredBytes - 1, 1'000'000);
  EXPECT_EQ(ways.start_window(), Way::InPlace);
  ways.measured(Way::InPlace, CheaperWay::kLeastMeasuredBytes - 1, 1'000'000);
  EXPECT_EQ(ways.start_window(), Way::InPlace);
}

TEST(CheaperWayTest, CopiesWhatCouldNotBeLookedAtInPlace) {
  // A window meant to go in place but copied (the file did not hold it whole yet) counts
  // as a copied one.
  CheaperWay ways;
  EXPECT_EQ(ways.start_window(), Way::Copy);
  ways.measured(Way::Copy, kWindow, 100);
  EXPECT_EQ(ways.start_window(), Way::InPlace);
  ways.measured(Way::Copy, kWindow, 100);
  EXPECT_EQ(ways.start_window(), Way::InPlace);  // still no figure for in place
}

TEST(CheaperWayTest, RulesOutAndFixedRules) {
  struct Case {
    const char* name;
    CheaperWay::Rule rule;
    bool rule_out_after_four;
    std::string expected;
  };
  const Case cases[] = {
      {"in place ruled out: copied from then on", CheaperWay::Rule::Cheaper, true,
       "CICI" + std::string(8, 'C')},
      {"copy only", CheaperWay::Rule::Copy, false, std::string(12, 'C')},
      {"in place only, though dearer", CheaperWay::Rule::InPlace, false, std::string(12, 'I')},
      {"in place only until ruled out", CheaperWay::Rule::InPlace, true,
       "IIII" + std::string(8, 'C')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CheaperWay ways(c.rule);
    std::string taken = ways_taken(ways, 4, flat(400, 1000));
    if (c.rule_out_after_four) ways.rule_out_in_place();
    taken += ways_taken(ways, 8, flat(400, 100));
    EXPECT_EQ(taken, c.expected);
  }
}

}  // namespace
}  // namespace quorlix::test
