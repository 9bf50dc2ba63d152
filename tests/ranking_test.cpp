// The ranking the scan leaves in the table: the best `entry_count` files by download
// count, ties in file order, excluded ID codes left out; checked on examples and against
// the plain insertion into a sorted table on random filebases.

#include <algorithm>
#include <cstring>
#include <random>

#include "filebase/rank_table.h"
#include "scan_fixture.h"
#include "test_support.h"

namespace quorlix::test {
namespace {

struct TestRecord {
  std::uint16_t download_count;
  std::string id_code;
};

// The filebase bytes for `records`: one full record, only count and ID code changed.
std::string filebase_of(const std::vector<TestRecord>& records) {
  const std::string model = make_record({.file_name = "FILE.ZIP",
                                         .download_count = 0,
                                         .last_download_time = kMay1995,
                                         .id_code = "",
                                         .description = {"A file"}});
  std::string bytes;
  bytes.reserve(records.size() * model.size());
  for (const TestRecord& record : records) {
    std::string one = model;
    one[45] = static_cast<char>(record.download_count & 0xFF);
    one[46] = static_cast<char>(record.download_count >> 8);
    std::fill_n(one.begin() + 96, 21, '\0');
    std::copy(record.id_code.begin(), record.id_code.end(), one.begin() + 96);
    bytes += one;
  }
  return bytes;
}

class RankingTest : public ::testing::Test {
 protected:
  std::string scan(const std::vector<TestRecord>& records, std::uint16_t entry_count,
                   const std::vector<std::string_view>& exclusion_ids) {
    write_file(dir_.file("FILES.DAT"), filebase_of(records));
    scan_file(dir_.file("FILES.DAT"), entry_count, exclusions_for(exclusion_ids), table_);
    return describe_table(table_);
  }

  TempDir dir_;
  RankTable table_;
};

struct RankingCase {
  const char* name;
  std::vector<TestRecord> records;
  std::uint16_t entry_count;
  std::vector<std::string_view> exclusion_ids;
  std::vector<Ranked> expected;
};

TEST_F(RankingTest, Examples) {
  const RankingCase cases[] = {
      {"equal counts keep file order", {{5, ""}, {5, ""}, {5, ""}}, 2, {}, {{0, 5}, {1, 5}}},
      {"a record ranks below the slots of its own count",
       {{3, ""}, {7, ""}, {7, ""}, {9, ""}},
       3,
       {},
       {{3, 9}, {1, 7}, {2, 7}}},
      {"count 0 never ranks", {{0, ""}, {0, ""}, {0, ""}}, 5, {}, {}},
      {"fewer qualify than places", {{0, ""}, {4, ""}, {0, ""}, {2, ""}}, 5, {}, {{1, 4}, {3, 2}}},
      {"counts are unsigned", {{32768, ""}, {1, ""}, {65535, ""}}, 2, {}, {{2, 65535}, {0, 32768}}},
      {"one place: the first of the highest",
       {{3, ""}, {8, ""}, {2, ""}, {8, ""}},
       1,
       {},
       {{1, 8}}},
      {"AB excludes exactly AB",
       {{9, "AB"}, {8, "ab"}, {7, "ABC"}, {6, "A"}, {5, "AB"}, {4, ""}},
       6,
       {"AB"},
       {{1, 8}, {2, 7}, {3, 6}, {5, 4}}},
      {"IDs are upper-cased, ID codes compared as they are",
       {{5, "ab"}, {6, "AB"}, {7, "Ab"}},
       5,
       {"ab"},
       {{2, 7}, {0, 5}}},
      {"an empty ID excludes empty ID codes", {{5, ""}, {3, "X"}, {9, ""}}, 5, {""}, {{1, 3}}},
      {"excluded records keep their record numbers",
       {{9, "OFF"}, {8, "OFF"}, {1, ""}, {2, ""}},
       5,
       {"OFF"},
       {{3, 2}, {2, 1}}},
      {"the top record excluded", {{5, ""}, {100, "TOP"}, {7, ""}, {6, ""}}, 1, {"TOP"}, {{2, 7}}},
      {"any of several IDs excludes",
       {{1, "C"}, {2, "B"}, {3, "A"}, {4, "D"}, {5, "ZZZZ"}},
       5,
       {"a", "b", "zzzz"},
       {{3, 4}, {0, 1}}},
  };
  for (const RankingCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describe_entries(c.expected), scan(c.records, c.entry_count, c.exclusion_ids));
  }
}

// The ranking as a table kept sorted on every insertion: a candidate must beat the last
// place, walks up from it past every smaller count and goes in below the first slot that
// is not smaller, the slots under it moving down by one and the last one dropping out.
void insertion_ranking(const std::vector<TestRecord>& records, std::size_t entry_count,
                       const std::vector<std::string>& excluded_ids, RankTable& table) {
  table.clear();
  const std::size_t last = entry_count - 1;
  for (std::size_t r = 0; r < records.size(); ++r) {
    const std::uint16_t count = records[r].download_count;
    if (count <= table.slots[last].download_count) continue;
    const bool excluded =
        std::any_of(excluded_ids.begin(), excluded_ids.end(), [&](const std::string& id) {
          return std::strcmp(id.c_str(), records[r].id_code.c_str()) == 0;
        });
    if (excluded) continue;
    std::ptrdiff_t p = static_cast<std::ptrdiff_t>(last);
    while (p >= 0 && count > table.slots[static_cast<std::size_t>(p)].download_count) --p;
    const auto q = static_cast<std::size_t>(p + 1);
    const auto slots = table.slots.begin();
    std::copy_backward(slots + static_cast<std::ptrdiff_t>(q),
                       slots + static_cast<std::ptrdiff_t>(last),
                       slots + static_cast<std::ptrdiff_t>(last + 1));
    table.slots[q] = RankEntry{static_cast<std::uint32_t>(r), count, {}};
  }
}

// The first slot where the tables differ, both sides shown; empty when they are equal.
std::string first_difference(const RankTable& expected, const RankTable& actual) {
  for (std::size_t k = 0; k < kRankSlots; ++k) {
    const RankEntry& e = expected.slots[k];
    const RankEntry& a = actual.slots[k];
    if (e.record_number != a.record_number || e.download_count != a.download_count) {
      return "slot " + std::to_string(k) + ": expected " + std::to_string(e.record_number) + "#" +
             std::to_string(e.download_count) + ", got " + std::to_string(a.record_number) + "#" +
             std::to_string(a.download_count);
    }
  }
  return "";
}

enum class Order { Random, FewCounts, ClimbingSteps, FallingSteps, Sawtooth };

struct Generated {
  std::vector<TestRecord> records;
  std::vector<std::string_view> exclusion_ids;  // as typed on the command line
  std::vector<std::string> excluded_ids;        // upper-cased, as compared
};

Generated generate(Order order, std::size_t entry_count, std::mt19937& random) {
  // Enough records to fill the places several times over.
  const std::size_t size = 3 * entry_count + 500 + random() % 1000;
  // Steps from one record to twice the places, so that every record can be a candidate.
  const std::size_t step = 1 + random() % (2 * entry_count);
  static const std::string_view kIdCodes[] = {"", "AB", "ab", "ABC", "A", "X", "ZZZZ"};
  Generated g;
  switch (random() % 4) {
    case 0:
      break;
    case 1:
      g.exclusion_ids = {"ab", "ZZZZ"};
      g.excluded_ids = {"AB", "ZZZZ"};
      break;
    case 2:
      g.exclusion_ids = {""};
      g.excluded_ids = {""};
      break;
    default:
      g.exclusion_ids = {"x", "A", "abc"};
      g.excluded_ids = {"X", "A", "ABC"};
      break;
  }
  for (std::size_t i = 0; i < size; ++i) {
    std::uint16_t count = 0;
    switch (order) {
      case Order::Random:
        count = static_cast<std::uint16_t>(random());
        break;
      case Order::FewCounts:
        count = static_cast<std::uint16_t>(random() % 4);
        break;
      case Order::ClimbingSteps:
        count = static_cast<std::uint16_t>(1 + i / step);
        break;
      case Order::FallingSteps:
        count = static_cast<std::uint16_t>(65535 - i / step);
        break;
      case Order::Sawtooth:
        count = static_cast<std::uint16_t>(1 + (i / step) % 7);
        break;
    }
    // A few zeros and a few large counts among the rest.
    if (random() % 16 == 0) count = 0;
    if (random() % 64 == 0) count = static_cast<std::uint16_t>(65535 - random() % 3);
    const std::string_view id = random() % 3 == 0 ? kIdCodes[random() % std::size(kIdCodes)] : "";
    g.records.push_back({count, std::string(id)});
  }
  return g;
}

TEST_F(RankingTest, SameTableAsInsertionIntoASortedTable) {
  const std::size_t entry_counts[] = {1, 2, 3, 17, 250, 4999, 5000};
  const Order orders[] = {Order::Random, Order::FewCounts, Order::ClimbingSteps,
                          Order::FallingSteps, Order::Sawtooth};
  RankTable expected;
  for (const std::size_t entry_count : entry_counts) {
    for (const Order order : orders) {
      // Fewer seeds for the largest tables, whose reference insertion is slow.
      const unsigned seeds = entry_count > 1000 ? 1 : 4;
      for (unsigned seed = 1; seed <= seeds; ++seed) {
        SCOPED_TRACE("entry_count " + std::to_string(entry_count) + ", order " +
                     std::to_string(static_cast<int>(order)) + ", seed " + std::to_string(seed));
        std::mt19937 random(seed * 7919 + static_cast<unsigned>(entry_count));
        const Generated g = generate(order, entry_count, random);
        insertion_ranking(g.records, entry_count, g.excluded_ids, expected);
        scan(g.records, static_cast<std::uint16_t>(entry_count), g.exclusion_ids);
        EXPECT_EQ(first_difference(expected, table_), "");
      }
    }
  }
}

TEST_F(RankingTest, ClimbingStepsOfTheFullTable) {
  // 5000 records of count 1, then 5000 of count 2, ...: every record beats the last place.
  std::vector<TestRecord> records;
  for (std::size_t i = 0; i < 30000; ++i) {
    records.push_back({static_cast<std::uint16_t>(1 + i / 5000), i % 10 == 0 ? "OFF" : ""});
  }
  RankTable expected;
  insertion_ranking(records, 5000, {"OFF"}, expected);
  scan(records, 5000, {"OFF"});
  EXPECT_EQ(first_difference(expected, table_), "");
  EXPECT_EQ(table_.slots[0].record_number, 25001U);  // the first of count 6 not excluded
}

}  // namespace
}  // namespace quorlix::test
