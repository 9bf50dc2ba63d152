#pragma once
// The choice, window by window of a file, between two ways of bringing its bytes to the
// reader: copying them out of the page cache, or looking at them in place through the
// memory map.
//
// Which one costs less is not known in advance: it depends on how the page cache holds
// the file. A file read in from disk or written in large blocks sits in large folios,
// which the memory map takes in a few steps per window, several times faster than
// copying; a file written a record at a time sits in folios of a page or two, each mapped
// and unmapped on its own, and then copying is as fast or faster. So both ways are
// measured on the file itself: the first four windows go each way in turn, and from then
// on each window goes the way that cost less per byte. A way's figure is the lower of its
// last two windows' costs, since a window can only ever be slowed down by something else
// (another process on the core, an interrupt), never sped up.
//
// What each way costs drifts along the file and over the run, by a fifth and more (how
// the page cache's folios lie, what else the machine does), which is as much as the two
// ways differ where the page cache holds the file in small folios. So the way in use is
// measured on every window, and the other way is tried again now and then, each figure
// then set beside one of the same moment: after one window of the cheaper way, then after
// 2, 4, ... up to kLongestRetry windows while the choice holds, and after one again once
// it turns. Only while looking in place costs less than half as much as copying, as it
// does in large folios, is copying not tried again: no drift turns that round, and each
// try would cost three windows' worth of looking in place.
//
// These rules were tried on the measured cost of every window of 1,000,000-record
// filebases, each brought both ways: written record by record, a page at a time and in
// large blocks. They came within 1% of copying alone on the first two and within 6% of
// looking in place alone on the third (the four trial windows); trying the other way
// every 16 windows instead lost 14% there.
//
// Pure bookkeeping, without any call to the OS, so that the choice can be tested with
// given costs.

#include <cstddef>
#include <cstdint>

namespace quorlix::platform {

class CheaperWay {
 public:
  enum class Way { Copy, InPlace };
  // Cheaper is for use. The others fix the way, so that a test sees each one taken;
  // InPlace still copies where looking in place is not possible.
  enum class Rule { Cheaper, Copy, InPlace };

  explicit CheaperWay(Rule rule = Rule::Cheaper) : rule_(rule) {}

  // The most windows the cheaper way goes before the other is tried again.
  static constexpr unsigned kLongestRetry = 32;
  // A window's figure counts only when this many bytes of it were measured: a short
  // window at the end of the file costs little and says little.
  static constexpr std::uint64_t kLeastMeasuredBytes = std::uint64_t{1} << 20;

  // The way for the next window. Ends the window before it, whose measurements then
  // become the figure of the way it went.
  Way start_window();

  // `bytes` of the current window were brought in `nanoseconds` the way start_window()
  // last gave (or by copying, when looking in place was not possible there).
  void measured(Way way, std::uint64_t bytes, std::uint64_t nanoseconds);

  // Looking in place is not to be tried again: the file shrank under the memory map, or
  // the map is not there to be used. Every later window is copied.
  void rule_out_in_place() { in_place_ruled_out_ = true; }

 private:
  struct Cost {
    std::uint64_t bytes = 0;
    std::uint64_t nanoseconds = 0;
  };
  // The last two windows' costs of one way.
  struct Figure {
    Cost last;
    Cost before;
    unsigned windows = 0;

    void add(const Cost& window);
    Cost lower() const;
  };

  // Whether `a` cost at most `times` as much per byte as `b`.
  static bool no_dearer(const Cost& a, const Cost& b, double times = 1);

  Rule rule_;
  Figure copy_;
  Figure in_place_;
  Cost window_copy_;  // the current window's measurements, for each way
  Cost window_in_place_;
  Way cheaper_ = Way::Copy;
  unsigned cheaper_windows_ = 0;  // gone the cheaper way since the other was tried
  unsigned retry_after_ = 1;      // windows of the cheaper way before the next try
  bool in_place_ruled_out_ = false;
};

}  // namespace quorlix::platform
