#pragma once
// A made-up but lifelike BBS: its main configuration file and its filebase, the same byte
// for byte for the same seed on every host. The example in examples/bbs is made with it,
// and tests and benchmarks use it for filebases of any size.
//
// Everything is drawn from splitmix64 streams with integer arithmetic only: the
// standard library's distributions and floating-point functions may give other numbers
// with another library, and the committed example must come out the same anywhere.
//
// The filebase reads like a few years of a hobby board. Records are in upload order, the
// oldest first, uploads spread from 1991 to late 1997. Download counts follow a heavy
// tail: most files have a handful of downloads, a few have hundreds or thousands, some
// have none, and small counts repeat. A file is in demand for a while after its upload
// (about a third still are at the snapshot, late in 1997); its last download falls near
// the end of that while, the nearer the more it was downloaded, so the dates spread over
// the years. The adult area's files carry the ID code "ADLT", which the example run
// excludes, and are among the most downloaded.
//
// That is the board on its first day. Each later day adds a day's downloads to the same
// files, from a stream of its own, so the first day's bytes never change: a file still in
// demand gets about its everyday share, an old one now and then a single download, and a
// few files, mentioned in a conference or put on the sysop's list, get far more that day
// than their all-time count suggests. A file downloaded that day has its last download
// within the day; nothing else in its record changes.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "filebase/record.h"

namespace quorlix::example {

// The seed and size of the example BBS committed in examples/bbs.
inline constexpr std::uint64_t kExampleBbsSeed = 2014;
inline constexpr std::uint32_t kExampleBbsRecordCount = 150;
// The first day's filebase was taken at 1997-11-28 02:00 UTC (11/27/97, 21:00 US Eastern
// time); day N's is N - 1 days later.
inline constexpr std::uint64_t kFirstDaySnapshotTime = 880682400;
inline constexpr std::uint64_t kSecondsPerDay = 86400;
// The file names the configuration gives, as the example's folder holds them.
inline constexpr std::string_view kConfigFileName = "KWIX.DAT";
inline constexpr std::string_view kFilebaseFileName = "FILES.DAT";
// The ID code of the adult area's files.
inline constexpr std::string_view kAdultIdCode = "ADLT";

// The configuration file: 201 lines ending CR LF, none longer than 78 characters. Line
// 41 is "FILES" (the filebase FILES.DAT beside it), line 61 the BBS name, line 183 "0"
// (dates month first); the other lines are the board's other settings.
std::string make_example_config(std::uint64_t seed);

// The BBS name on line 61 of make_example_config(seed): at most 38 characters.
std::string example_bbs_name(std::uint64_t seed);

// The filebase's records, one after another. Holds a little state (the names already
// given out), so records come in order only.
class ExampleFilebase {
 public:
  // `day` is 1 or more: the board as it was that many days into the example's history.
  ExampleFilebase(std::uint64_t seed, std::uint32_t record_count, unsigned day = 1);
  ~ExampleFilebase();
  ExampleFilebase(const ExampleFilebase&) = delete;
  ExampleFilebase& operator=(const ExampleFilebase&) = delete;

  // Fills `record` with the next record. Past record_count the uploads go on at the
  // snapshot's date.
  void next(std::span<char, kRecordSize> record);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The whole filebase of `record_count` records on `day`.
std::string make_example_filebase(std::uint64_t seed, std::uint32_t record_count, unsigned day = 1);

}  // namespace quorlix::example
