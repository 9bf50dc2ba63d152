// The sequential reader's promise, the same on every host and for every way it may bring
// the bytes: the whole file in order, in whole units within the bounds asked for, bytes
// appended meanwhile included, and a file cut under a look never giving bytes that are
// not the file's.

#include "filebase/sequential_reader.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/read_only_file.h"
#include "test_support.h"

namespace quorlix::test {
namespace {

using platform::ReadOnlyFile;
using Look = SequentialReader::Look;
using Rule = SequentialReader::Rule;

constexpr std::uint64_t kWindow = SequentialReader::kWindowSize;

struct RuleCase {
  const char* name;
  Rule rule;
};
const RuleCase kRules[] = {
    {"cheaper way", Rule::Cheaper}, {"copied", Rule::Copy}, {"in place", Rule::InPlace}};

// Every look a pass over a file made, checked against the promise as it goes.
class Pass {
 public:
  // `capacity`: how far into the file the pass may see bytes.
  Pass(const ReadOnlyFile& file, Rule rule, std::size_t unit, std::size_t max_size,
       std::uint64_t capacity)
      : file_(file), reader_(rule), unit_(unit), max_size_(max_size), seen_(capacity, '\0') {}

  // One look; `during` runs inside the work before the bytes are touched. Each piece must
  // start where the pieces before it ended: its bytes are checked against the file's there.
  Look look(const std::function<void()>& during = nullptr) {
    const std::uint64_t start = delivered_;
    std::size_t size = 0;
    bool ran = false;
    // Copies into memory the pass owns already: the work may be stopped at any point.
    auto work = [&](std::span<const char> bytes) {
      ran = true;
      if (during) during();
      size = bytes.size();
      if (start + size <= seen_.size()) {
        std::copy(bytes.begin(), bytes.end(), seen_.begin() + static_cast<std::ptrdiff_t>(start));
      }
    };
    const Look look = reader_.look_at_next(file_, unit_, max_size_, work);
    if (look == Look::Discarded) {
      EXPECT_FALSE(discarded_) << "a second look discarded, at " << start;
      discarded_ = true;
    }
    if (look == Look::End) {
      EXPECT_FALSE(ran) << "work ran for the end, at " << start;
    }
    if (look == Look::Looked) {
      EXPECT_TRUE(ran);
      EXPECT_GT(size, 0u) << "at " << start;
      EXPECT_EQ(size % unit_, 0u) << "at " << start;
      EXPECT_LE(size, max_size_) << "at " << start;
      EXPECT_LE(size, (kWindow + unit_ - 1) / unit_ * unit_) << "at " << start;
      delivered_ += size;
      EXPECT_LE(start + size, seen_.size()) << "bytes past what the file held";
      if (start + size <= seen_.size()) {
        EXPECT_TRUE(
            SameBytes(pattern_bytes(start, size), std::string_view(seen_).substr(start, size)))
            << "piece at " << start;
      }
    }
    return look;
  }

  // Looks until the end; the number of looks made.
  int look_to_the_end(const std::function<void(int look)>& during = nullptr) {
    int looks = 0;
    for (;; ++looks) {
      const Look result = look(during ? std::function<void()>([&] { during(looks); }) : nullptr);
      if (result == Look::End) return looks;
    }
  }

  // The bytes the looks delivered, from byte 0 on.
  std::uint64_t delivered() const { return delivered_; }
  bool discarded() const { return discarded_; }

 private:
  const ReadOnlyFile& file_;
  SequentialReader reader_;
  std::size_t unit_;
  std::size_t max_size_;
  std::string seen_;
  std::uint64_t delivered_ = 0;
  bool discarded_ = false;
};

class SequentialReaderTest : public ::testing::Test {
 protected:
  std::optional<ReadOnlyFile> make_file(std::uint64_t size) {
    write_file(path_, pattern_bytes(0, size));
    ReadOnlyFile::OpenError error;
    return ReadOnlyFile::open(path_, ReadOnlyFile::Kind::RegularFile, error);
  }

  TempDir dir_;
  const std::string path_ = dir_.file("FILES.DAT");
};

TEST_F(SequentialReaderTest, DeliversTheWholeFileInOrderInWholeUnits) {
  struct Case {
    const char* name;
    std::uint64_t size;
    std::size_t unit;
    std::size_t max_size;
  };
  const std::size_t records_per_window = (kWindow + kRecordBytes - 1) / kRecordBytes;
  const Case cases[] = {
      {"empty", 0, kRecordBytes, records_per_window * kRecordBytes},
      {"less than a unit", kRecordBytes - 1, kRecordBytes, records_per_window * kRecordBytes},
      {"a unit", kRecordBytes, kRecordBytes, kRecordBytes},
      {"units and a partial one", 5 * kRecordBytes + 100, kRecordBytes,
       records_per_window * kRecordBytes},
      {"one unit per look", 40 * kRecordBytes, kRecordBytes, kRecordBytes},
      {"three units per look, a partial one", 40 * kRecordBytes + 3, kRecordBytes,
       3 * kRecordBytes + 10},
      // Windows whose units start anywhere in a page, and a partial window at the end.
      {"windows of records", 3 * kWindow + 5000, kRecordBytes, records_per_window * kRecordBytes},
      {"pieces smaller than a window", 3 * kWindow + 5000, kRecordBytes, 100 * kRecordBytes},
      // Past the first four windows, where the way is chosen for the rest of the file.
      {"windows past the choice of the way", 7 * kWindow + 5000, kRecordBytes,
       records_per_window * kRecordBytes},
      {"single bytes", kWindow + 77, 1, kWindow},
      {"the largest unit", 2 * kWindow + 10, SequentialReader::kLargestUnit, kWindow},
  };
  for (const RuleCase& rule : kRules) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(rule.name) + ", " + c.name);
      std::optional<ReadOnlyFile> file = make_file(c.size);
      ASSERT_TRUE(file);
      Pass pass(*file, rule.rule, c.unit, c.max_size, c.size);
      pass.look_to_the_end();
      EXPECT_EQ(pass.delivered(), c.size - c.size % c.unit);
      EXPECT_FALSE(pass.discarded());
    }
  }
}

TEST_F(SequentialReaderTest, DeliversWhatIsAppendedMeanwhileOnceItIsWhole) {
  for (const RuleCase& rule : kRules) {
    SCOPED_TRACE(rule.name);
    const std::uint64_t first = kWindow + kWindow / 2 + 300;  // a partial unit at the end
    std::optional<ReadOnlyFile> file = make_file(first);
    ASSERT_TRUE(file);
    Pass pass(*file, rule.rule, kRecordBytes, kWindow + kRecordBytes, 4 * kWindow);
    pass.look_to_the_end();
    EXPECT_EQ(pass.delivered(), first - first % kRecordBytes);

    // The BBS completes the partial record and adds more, ending in another partial one.
    const std::uint64_t second = 3 * kWindow + 1000;
    write_file(path_, pattern_bytes(0, second));
    pass.look_to_the_end();
    EXPECT_EQ(pass.delivered(), second - second % kRecordBytes);
  }
}

TEST_F(SequentialReaderTest, FileCutUnderALookNeverGivesBytesItNoLongerHolds) {
  // The file is cut while the third window is looked at. Looked at in place, the window
  // then faults or reads zeros past the new end: that look must be discarded, once at
  // most, and every look kept must hold the file's own bytes.
  const std::uint64_t size = 6 * kWindow + 1000;
  struct Case {
    const char* name;
    std::uint64_t cut;
  };
  const Case cases[] = {
      {"inside the window looked at", 2 * kWindow + kWindow / 3},
      {"before the window looked at", kWindow / 2},
      {"to nothing", 0},
  };
  const std::filesystem::path path(path_);
  for (const RuleCase& rule : kRules) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(rule.name) + ", cut " + c.name);
      std::optional<ReadOnlyFile> file = make_file(size);
      ASSERT_TRUE(file);
      Pass pass(*file, rule.rule, kRecordBytes, kWindow + kRecordBytes, size);
      bool cut_made = false;
      pass.look_to_the_end([&](int) {
        // Done before the work touches a byte, so nothing can stop it half-way.
        if (!cut_made && pass.delivered() >= 2 * kWindow) {
          cut_made = true;
          std::filesystem::resize_file(path, c.cut);
        }
      });
      EXPECT_TRUE(cut_made);
      // Everything up to the cut came, and nothing past the piece looked at when it came.
      EXPECT_GE(pass.delivered(), c.cut - c.cut % kRecordBytes);
      EXPECT_LE(pass.delivered(), 3 * kWindow + kRecordBytes);
    }
  }
}

TEST_F(SequentialReaderTest, RefusesUnitsItCannotKeep) {
  std::optional<ReadOnlyFile> file = make_file(4 * SequentialReader::kLargestUnit);
  ASSERT_TRUE(file);
  struct Case {
    const char* name;
    std::size_t unit;
    std::size_t max_size;
  };
  const Case cases[] = {
      {"no unit", 0, 100},
      {"a unit larger than the largest", SequentialReader::kLargestUnit + 1, kWindow},
      {"room for less than a unit", kRecordBytes, kRecordBytes - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SequentialReader reader;
    bool ran = false;
    auto work = [&ran](std::span<const char>) { ran = true; };
    EXPECT_EQ(reader.look_at_next(*file, c.unit, c.max_size, work), Look::End);
    EXPECT_FALSE(ran);
    // The refused look moved nothing: the next one starts at byte 0.
    std::string first(kRecordBytes, '\0');
    auto keep = [&first](std::span<const char> bytes) {
      std::copy_n(bytes.begin(), first.size(), first.begin());
    };
    EXPECT_EQ(reader.look_at_next(*file, kRecordBytes, kRecordBytes, keep), Look::Looked);
    EXPECT_TRUE(SameBytes(pattern_bytes(0, kRecordBytes), first));
  }
}

}  // namespace
}  // namespace quorlix::test
