/*
 * Invents a BBS filebase and its configuration file from a seed, so that the same seed, record
 * count and day give the same bytes. ExampleFilebase fills one record per call of next(); its
 * random stream, its record index and its set of used names carry over from call to call, so a
 * record depends on all those before it. Downloads of later days come from streams of their own,
 * which keeps the rest of each record the same from day to day. The configuration has its own
 * stream too. An added, dropped or reordered draw, or a table of another length, can change
 * everything drawn after it.
 */
#include "example_bbs.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <set>
#include <vector>

namespace quorlix::example {

namespace {

// The board's history: the first upload and the day the snapshot was taken.
constexpr std::uint64_t kFirstUploadTime = 667785600;  // 1991-03-01 00:00 UTC
constexpr std::uint64_t kSnapshotTime = kFirstDaySnapshotTime;
// Unsigned, so the snapshot has to be later than the first upload or this wraps to a huge span.
// Upload times and download counts are both scaled by it.
constexpr std::uint64_t kHistorySpan = kSnapshotTime - kFirstUploadTime;

// Bytes the program never reads still hold what a BBS would keep there, so that a hex
// dump of the example looks like a real filebase: the file area, the file's size, its
// upload time and the uploader's name.
constexpr std::size_t kAreaOffset = 0;         // u16
// These fields lie end to end: the size takes bytes 47 to 50, the upload time 51 to 54 and the
// uploader 55 to 80.
constexpr std::size_t kFileSizeOffset = 47;    // u32
constexpr std::size_t kUploadTimeOffset = 51;  // u32
constexpr std::size_t kUploaderOffset = 55;    // NUL-padded
constexpr std::size_t kUploaderSize = 26;
// The two checks keep the made-up fields clear of the ones the program reads: they must start
// after the two bytes of the download count and end before the last download time.
static_assert(kFileSizeOffset >= kDownloadCountOffset + 2);
static_assert(kUploaderOffset + kUploaderSize <= kLastDownloadTimeOffset);

// splitmix64: small, fast, and defined to the bit.
class Random {
 public:
  // Equal seeds give equal sequences. Each kind of data mixes its own constant into the seed, so
  // that one seed can start several different streams.
  explicit Random(std::uint64_t seed) : state_(seed) {}

  // The state moves on by a fixed odd step and the shifts and multiplications scramble a copy of
  // it. All arithmetic is unsigned 64-bit, where wrapping round is defined, so every platform
  // draws the same numbers.
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Uniform enough in [0, bound) for made-up data; bound must not be 0.
  std::uint64_t below(std::uint64_t bound) { return next() % bound; }
  // True about once in `n` calls. It always uses up one draw, whatever the answer, so where it
  // stands in a condition decides whether the stream moves on.
  bool one_in(std::uint64_t n) { return below(n) == 0; }
  // Takes one draw. The items must not be empty, as their number is the bound of the draw. An
  // entry listed twice is picked twice as often.
  template <typename T>
  const T& pick(std::span<const T> items) {
    return items[static_cast<std::size_t>(below(items.size()))];
  }
  // Template deduction does not turn an array into a span, so arrays need this overload to be
  // passed directly.
  template <typename T, std::size_t N>
  const T& pick(const std::array<T, N>& items) {
    return pick(std::span<const T>(items));
  }

 private:
  // The whole state of the generator; copying a Random forks the stream, and both copies then draw
  // the same numbers.
  std::uint64_t state_;
};

// How a category names its files.
enum class Naming {
  Versioned,  // STEM + major + minor digit: MOTHMZ23.ZIP, "Moth Maze v2.3 - ..."
  Numbered,   // STEM + two-digit issue: NITOWL07.ZIP, "Night Owl Gazette #7 - ..."
  Single,     // the stem is the name: SUNSET.GIF; the title is the whole first line
};

// For Versioned and Numbered files the stem may have six characters at most, as two digits follow
// it and a DOS name holds eight: MOTHMZ and 23 make MOTHMZ23. A Single stem may use all eight.
struct Title {
  std::string_view stem;
  std::string_view title;
  std::string_view tagline;  // unused for Single
};

// One row of the table that steers the records. The spans only point at the arrays below, which
// live as long as the program. `weight` is relative to the sum over all rows, not a percentage,
// and `popularity` is close to the median count of a wanted file that was in demand for the whole
// history.
struct Category {
  std::string_view id_code;
  std::uint16_t area;
  Naming naming;
  std::uint64_t weight;      // share of the uploads
  std::uint64_t popularity;  // scale of the download counts
  std::uint64_t largest_size;
  bool software;                               // software's common remarks apply
  std::span<const std::string_view> licences;  // one of them, now and then
  std::span<const std::string_view> extensions;
  std::span<const Title> titles;
  std::span<const std::string_view> remarks;
};

// Repeats are weights: three picks in five give ZIP, and one each ARJ and LZH.
constexpr std::array<std::string_view, 5> kArchiveExtensions = {"ZIP", "ZIP", "ZIP", "ARJ", "LZH"};
constexpr std::array<std::string_view, 1> kZipExtension = {"ZIP"};
// Two texts in three are plain TXT, the third is packed.
constexpr std::array<std::string_view, 3> kTextExtensions = {"TXT", "TXT", "ZIP"};
constexpr std::array<std::string_view, 1> kPictureExtension = {"GIF"};
constexpr std::array<std::string_view, 1> kModuleExtension = {"MOD"};
constexpr std::array<std::string_view, 2> kAdultExtensions = {"GIF", "ZIP"};

// With 40 versions and three different extensions, these 30 titles allow 3600 file names.
constexpr std::array<Title, 30> kGames = {{
    {"MOTHMZ", "Moth Maze", "lantern-lit maze game"},
    {"GRVBLK", "Gravel Blocks", "falling-stone puzzle"},
    {"STRDRF", "Star Drifter", "space trading and combat"},
    {"DUNLDG", "Dungeon Ledger", "text dungeon crawl"},
    {"TNKHIL", "Tank Hill", "artillery duel for two"},
    {"FROGPD", "Frog Pond", "arcade hopping game"},
    {"CSTKEP", "Castle Keep", "siege strategy game"},
    {"ORBRUN", "Orbit Run", "vector space shooter"},
    {"MINBRG", "Mine Brigade", "logic game of hidden mines"},
    {"PEGJMP", "Peg Jumper", "peg solitaire, 12 boards"},
    {"WRDHRV", "Word Harvest", "word-finding game"},
    {"SEABTL", "Sea Battle", "naval guessing game"},
    {"MOONHP", "Moon Hopper", "gentle landing game"},
    {"CHKPRL", "Checker Parlor", "draughts against the PC"},
    {"BRKBTR", "Brick Beater", "paddle and ball game"},
    {"ZOMTWN", "Zombie Town", "top-down survival action"},
    {"GLYPHQ", "Glyph Quest", "fantasy role-playing game"},
    {"TRNYRD", "Train Yard", "railway switching puzzle"},
    {"PKRNIT", "Poker Night", "five-card draw, 4 rivals"},
    {"SNKPIT", "Snake Pit", "grow the snake, dodge walls"},
    {"HEXWAR", "Hex War", "turn-based hex wargame"},
    {"ROBARN", "Robot Arena", "program robots to fight"},
    {"DICEYD", "Dice Yard", "twelve dice games"},
    {"PKTGLF", "Pocket Golf", "18 holes of top-view golf"},
    {"CAVDIV", "Cave Diver", "underwater platform game"},
    {"CLDRDR", "Cloud Raider", "scrolling biplane shooter"},
    {"BLKTWR", "Block Tower", "stacking puzzle"},
    {"SOLPAK", "Solitaire Pack", "nine card solitaires"},
    {"LZYANG", "Lazy Angler", "fishing simulation"},
    {"MARBLR", "Marble Roll", "tilt-the-table puzzle"},
}};

// Remarks are whole sentences, since describe() runs them together into one paragraph in a random
// order. None may rely on another standing before it.
constexpr std::array<std::string_view, 13> kGameRemarks = {
    "Two players on one keyboard or by modem.",
    "Saves your game at any point.",
    "Keeps a high score table for each player.",
    "Sound through the PC speaker or a sound card.",
    "Three skill levels, from casual to fiendish.",
    "Over 50 levels, and a level editor to make more.",
    "Smooth scrolling even on a 286.",
    "Joystick or keyboard control.",
    "Bright 256-colour graphics.",
    "Plays well on a slow machine.",
    "Hot-seat play for up to four people.",
    "Hidden bonus rounds for those who look.",
    "Our callers' high scores are posted weekly in the games conference.",
};

constexpr std::array<Title, 26> kUtilities = {{
    {"DSKSCN", "Disk Scanner", "finds bad sectors"},
    {"DIRSRT", "Dir Sort", "sorts directories in place"},
    {"MEMPEK", "Mem Peek", "shows what is in memory"},
    {"TREWLK", "Tree Walker", "directory tree manager"},
    {"UNDELF", "Undelete Friend", "brings back deleted files"},
    {"BAKSTK", "Back Stack", "floppy backup"},
    {"SHREDT", "Shredit", "wipes files for good"},
    {"KEYMAC", "Key Macro", "keyboard macro recorder"},
    {"FNDDUP", "Find Dupes", "finds duplicate files"},
    {"GRMGRD", "Germ Guard", "virus scanner"},
    {"DSKCCH", "Disk Cache", "small disk cache"},
    {"MENUMK", "Menu Maker", "hard disk menu system"},
    {"ATREDT", "Attr Edit", "file attribute editor"},
    {"BLNKST", "Blank Slate", "screen blanker"},
    {"TXTVEW", "Text Viewer", "fast file lister"},
    {"HEXPAD", "Hex Pad", "hex editor for files"},
    {"POPCLC", "Pop Calc", "pop-up calculator"},
    {"PRNQUE", "Print Queue", "background print spooler"},
    {"BATBLD", "Batch Builder", "batch file enhancer"},
    {"RENAMR", "Renamer", "renames files by pattern"},
    {"DSKDUP", "Disk Dup", "one-pass floppy copier"},
    {"FMTFST", "Format Fast", "quick floppy formatter"},
    {"PATHED", "Path Editor", "edits the DOS path"},
    {"ARCPEK", "Archive Peek", "lists archive contents"},
    {"TIMELG", "Time Log", "logs time per program"},
    {"CRCCHK", "CRC Check", "checks file sets by CRC"},
}};

constexpr std::array<std::string_view, 12> kUtilityRemarks = {
    "A small TSR: under 6K of memory once loaded.",
    "Command-line switches for use in batch files.",
    "Works on hard disks of any size.",
    "Every operation can be undone.",
    "Runs from the DOS prompt or from its own menus.",
    "Logs everything it does to a text file.",
    "Handles deep directory trees without trouble.",
    "Network drives are supported.",
    "Reads and writes 360K to 1.44M floppies.",
    "Never writes to a disk without asking first.",
    "Prints a detailed report at the end of each run.",
    "Colours and hot keys can be configured.",
};

constexpr std::array<Title, 12> kComms = {{
    {"HRBTRM", "Harbor Term", "terminal program"},
    {"MAILPK", "Mail Packer", "offline mail reader"},
    {"DOORKT", "Door Kit", "toolkit for door games"},
    {"NODMON", "Node Monitor", "watch every node"},
    {"CALLOG", "Caller Log", "caller statistics"},
    {"SPDDIA", "Speed Dialer", "redials busy boards"},
    {"MODMTS", "Modem Test", "tests init strings"},
    {"FILFCH", "File Fetch", "batch transfer driver"},
    {"UPLDCK", "Upload Check", "tests uploaded archives"},
    {"ECHTOS", "Echo Tosser", "message network tosser"},
    {"DORCHS", "Door Chess", "chess between callers"},
    {"DOREMP", "Door Empire", "build an empire daily"},
}};

constexpr std::array<std::string_view, 12> kCommRemarks = {
    "Supports 38400 bps with a 16550 UART.",
    "ANSI and plain-text emulation.",
    "Built-in transfer protocols, batch uploads too.",
    "The dialling directory holds 200 boards.",
    "A script language for unattended logons.",
    "Works with any BBS that writes a standard door file.",
    "Multi-node aware: up to 8 lines at once.",
    "Split-screen chat with the sysop.",
    "Keeps callers' scores from one call to the next.",
    "Run the nightly maintenance from your event batch file.",
    "Reads the caller's settings from the drop file.",
    "Tosses and scans mail for up to 500 areas.",
};

constexpr std::array<Title, 10> kProgramming = {{
    {"CLIBEX", "C Library Extras", "string and date routines"},
    {"ASMTUT", "Assembler Tutorial", "8086 assembly lessons"},
    {"PASUNT", "Pascal Units", "boxes, menus and more"},
    {"BASGFX", "BASIC Graphics", "drawing routines"},
    {"SERLIB", "Serial Library", "interrupt-driven serial I/O"},
    {"BLDHLP", "Build Helper", "rebuilds what changed"},
    {"DBGHLP", "Debug Helper", "finds memory leaks in C"},
    {"SORTLB", "Sort Library", "fast sorts for big files"},
    {"TUIKIT", "Text UI Kit", "boxes and menus in text mode"},
    {"XMSLIB", "XMS Library", "extended memory routines"},
}};

constexpr std::array<std::string_view, 8> kProgrammingRemarks = {
    "Full source code in C that builds with most compilers.",
    "Assembler routines for speed, callable from C or Pascal.",
    "Tutorial text with worked examples.",
    "Royalty-free for use in your own programs.",
    "Libraries for the small and the large memory model.",
    "Header files and a make file included.",
    "Documented function by function.",
    "An example program for every routine.",
};

constexpr std::array<Title, 6> kSoundPrograms = {{
    {"MODPLY", "Module Player", "plays 4 and 8 channel music"},
    {"NOTTRK", "Note Tracker", "compose on four channels"},
    {"SPKTUN", "Speaker Tunes", "PC speaker music box"},
    {"MIDIPL", "MIDI Player", "plays MIDI files"},
    {"VOCREC", "Voice Recorder", "record and play samples"},
    {"DRUMBX", "Drum Box", "drum machine"},
}};

// A Single title becomes the first description line as it is, without wrapping. One longer than a
// description line would be cut off when the record is written.
constexpr std::array<Title, 7> kModules = {{
    {"CHIMES", "Chimes: a module of bells, 4 channels", ""},
    {"SYNTHWAV", "Synth Wave: 8-channel dance module", ""},
    {"RAINYDAY", "Rainy Day: slow piano module", ""},
    {"STARHOP", "Star Hop: fast chip-tune module", ""},
    {"HARBOUR", "Harbour Lights: calm ambient module", ""},
    {"BASSLINE", "Bassline Boogie: 4-channel groove", ""},
    {"MIDNIGHT", "Midnight Drive: synth module, 5 min", ""},
}};

constexpr std::array<std::string_view, 6> kSoundProgramRemarks = {
    "Plays through the PC speaker or any sound card.",
    "Play list and shuffle mode.",
    "Oscilloscope and spectrum display while it plays.",
    "Loads modules of up to 600K.",
    "Records and plays at up to 22 kHz.",
    "Plays in the background while you work.",
};

constexpr std::array<std::string_view, 6> kModuleRemarks = {
    "Six minutes long, and it loops smoothly.",
    "Stereo panning throughout.",
    "Composed by a caller of this board.",
    "Samples recorded at 22 kHz.",
    "Sounds best through a sound card with stereo output.",
    "Needs a module player; several are in this file area.",
};

constexpr std::array<Title, 16> kTexts = {{
    {"MODEMFAQ", "Modem FAQ: answers to common questions", ""},
    {"ATCMDS", "AT command reference for most modems", ""},
    {"BBSETIQ", "BBS etiquette for new callers", ""},
    {"LOCALBBS", "List of local boards, updated monthly", ""},
    {"RECIPES", "1200 recipes collected from callers", ""},
    {"COMPHIST", "A short history of home computing", ""},
    {"DOSTIPS", "DOS tips and tricks, volume 3", ""},
    {"GUITARTB", "Guitar tablature collection, 300 songs", ""},
    {"HAMEXAM", "Ham radio exam question pool", ""},
    {"CARFIX", "Car repair notes for home mechanics", ""},
    {"JOKES", "Clean jokes, volume 7", ""},
    {"POEMS", "Poems from the Writers' Corner", ""},
    {"SCIFISTR", "Science fiction stories by callers", ""},
    {"TAXGUIDE", "Tax guide for home businesses", ""},
    {"GARDEN", "Vegetable garden planner and notes", ""},
    {"UFOFILES", "UFO sightings reported in the county", ""},
}};

// Three titles with 24 issues each and one extension give only 72 names. Once they are used up,
// next() draws again and mostly lands in another category.
constexpr std::array<Title, 3> kMagazines = {{
    {"NITOWL", "Night Owl Gazette", "monthly ezine"},
    {"BYTBAR", "Byte Barrel", "callers' newsletter"},
    {"MODMRD", "Modem Road", "board news and reviews"},
}};

constexpr std::array<std::string_view, 10> kTextRemarks = {
    "Plain text, 80 columns, ready to print.",
    "Collected from the callers of this board.",
    "Posted with the author's permission.",
    "Updated every month; check back for new issues.",
    "Over 200 pages when printed.",
    "Includes an index and a glossary.",
    "Articles, reviews, letters and a crossword.",
    "Submissions welcome: leave a message to the editor.",
    "Written for beginners, no jargon.",
    "Questions and answers from the help conference.",
};

constexpr std::array<Title, 5> kGraphicsPrograms = {{
    {"ANSDRW", "ANSI Draw", "ANSI screen editor"},
    {"PICVEW", "Pic Viewer", "views GIF and PCX"},
    {"FRCTZM", "Fractal Zoom", "Mandelbrot explorer"},
    {"FONTED", "Font Editor", "VGA text font editor"},
    {"PLASMA", "Plasma Demo", "demo effects"},
}};

// Ten names in all, as pictures have neither a version nor a second extension. In a large filebase
// their real share therefore falls far below their weight.
constexpr std::array<Title, 10> kPictures = {{
    {"SUNSET", "Sunset over the bay, 640x480", ""},
    {"EAGLE", "Bald eagle in flight, 640x480", ""},
    {"STATION", "Space station artwork, 800x600", ""},
    {"KITTENS", "Three kittens in a basket", ""},
    {"WORLDMAP", "World map with time zones, 800x600", ""},
    {"LIGHTHSE", "Lighthouse at dawn, 640x480", ""},
    {"CANYON", "Desert canyon panorama, 1024x768", ""},
    {"FRACTAL1", "Fractal spiral in 256 colours", ""},
    {"SAILSHIP", "Tall ship under full sail", ""},
    {"BBSLOGO", "This board's logo as a picture", ""},
}};

constexpr std::array<std::string_view, 6> kGraphicsProgramRemarks = {
    "Views GIF, PCX and BMP files.",
    "Slide show mode with timed changes.",
    "Zoom, pan and print.",
    "Dithers to 16 colours on EGA.",
    "Needs an SVGA card for 256 colours.",
    "Saves pictures as GIF or PCX.",
};

constexpr std::array<std::string_view, 6> kPictureRemarks = {
    "256 colours.",
    "Needs an SVGA card to view at full size.",
    "Scanned from the original at 300 dpi.",
    "Drawn by a caller of this board.",
    "Original artwork, free to share unchanged.",
    "Looks fine dithered to 16 colours on EGA.",
};

constexpr std::array<Title, 5> kAdult = {{
    {"GLAMGL", "Glamour Gallery", "pin-up photo set"},
    {"LATENT", "Late Night Laughs", "jokes for grown-ups"},
    {"BURLSQ", "Burlesque Posters", "1950s theatre bills"},
    {"CALPIN", "Calendar Pin-ups", "twelve months of glamour"},
    {"BOUDOR", "Boudoir Portraits", "soft-focus photo set"},
}};

constexpr std::array<std::string_view, 6> kAdultRemarks = {
    "Adults only: not for callers under 18.",
    "This area needs a verified age on file.",
    "GIF pictures, 640x480, 256 colours.",
    "Tasteful, but keep it away from the kids.",
    "Humour for grown-ups; the easily offended should skip it.",
    "Posted in the adult area only.",
};

// At most one of these goes with a program.
constexpr std::array<std::string_view, 4> kLicenceRemarks = {
    "Shareware: register for $15 to get the full version.",
    "Shareware, $20 to register, nothing held back.",
    "Freeware: the author asks only for a postcard.",
    "Public domain: do with it as you please.",
};
// Games have a list of their own because of the remark about episodes, which would make no sense
// for a utility.
constexpr std::array<std::string_view, 5> kGameLicenceRemarks = {
    "Shareware: register for $15 to get the full version.",
    "Shareware: the first of three episodes; register for the rest.",
    "Shareware, $20 to register, nothing held back.",
    "Freeware: the author asks only for a postcard.",
    "Public domain: do with it as you please.",
};

// Added to the category's own remarks before the shuffle, so both kinds compete on equal terms: a
// game draws from 13 remarks of its own and these 18.
constexpr std::array<std::string_view, 18> kSoftwareRemarks = {
    "Runs on any PC with 512K and DOS 3.3 or later.",
    "Needs a 386 or better and a VGA card.",
    "Works on CGA, EGA and VGA, colour or mono.",
    "Mouse supported but not required.",
    "Full manual and a quick-start guide included.",
    "This release fixes the bugs our callers reported.",
    "Faster and smaller than the last version.",
    "Scanned for viruses before it was posted here.",
    "Uploaded by the author, who answers questions in the support conference.",
    "Installs in one step from the included batch file.",
    "The setup program detects your hardware.",
    "Sample files included to try it out.",
    "Source code available from the author.",
    "Tested on this board's own machines for a month.",
    "Runs from a floppy; no hard disk needed.",
    "Unpacks to about 600K.",
    "Version history and known problems in the docs.",
    "Replaces all earlier versions: delete the old files first.",
};

// For categories that are not programs. describe() tests for an empty list before it picks,
// because a pick from nothing would divide by zero.
constexpr std::span<const std::string_view> kNoLicences;

// The weights add up to 97. An id code may stand in several rows, as SND, TEXT and GFX do, because
// programs, single files and magazines are named differently; nothing looks a row up by its code.
// The order of the rows matters, since pick_category() walks them to turn a draw into a row.
constexpr std::array<Category, 11> kCategories = {{
    {"GAME", 1, Naming::Versioned, 22, 90, 1'400'000, true, kGameLicenceRemarks, kArchiveExtensions,
     kGames, kGameRemarks},
    {"UTIL", 2, Naming::Versioned, 20, 72, 600'000, true, kLicenceRemarks, kArchiveExtensions,
     kUtilities, kUtilityRemarks},
    {"COMM", 3, Naming::Versioned, 9, 60, 800'000, true, kLicenceRemarks, kArchiveExtensions,
     kComms, kCommRemarks},
    {"PROG", 4, Naming::Versioned, 7, 30, 900'000, true, kLicenceRemarks, kArchiveExtensions,
     kProgramming, kProgrammingRemarks},
    {"SND", 5, Naming::Versioned, 4, 42, 500'000, true, kLicenceRemarks, kArchiveExtensions,
     kSoundPrograms, kSoundProgramRemarks},
    {"SND", 6, Naming::Single, 4, 30, 600'000, false, kNoLicences, kModuleExtension, kModules,
     kModuleRemarks},
    {"TEXT", 7, Naming::Single, 8, 36, 300'000, false, kNoLicences, kTextExtensions, kTexts,
     kTextRemarks},
    {"TEXT", 7, Naming::Numbered, 5, 48, 200'000, false, kNoLicences, kZipExtension, kMagazines,
     kTextRemarks},
    {"GFX", 8, Naming::Versioned, 4, 48, 400'000, true, kLicenceRemarks, kArchiveExtensions,
     kGraphicsPrograms, kGraphicsProgramRemarks},
    {"GFX", 9, Naming::Single, 9, 42, 400'000, false, kNoLicences, kPictureExtension, kPictures,
     kPictureRemarks},
    {"ADLT", 10, Naming::Numbered, 5, 150, 700'000, false, kNoLicences, kAdultExtensions, kAdult,
     kAdultRemarks},
}};

// A name may have 25 characters at most, which leaves the last byte of the uploader field as its
// NUL.
constexpr std::array<std::string_view, 12> kUploaders = {
    "Night Owl", "Grey Heron", "Sysop",        "Marla Finch", "Tom Brackett", "The Tinkerer",
    "Kestrel",   "Old Salt",   "Pixel Pusher", "Byte Baron",  "Quiet Joe",    "Ada Pennywhistle",
};

// How many lines a description has: mostly three to five, sometimes one, rarely ten.
constexpr std::array<std::uint64_t, 10> kLineCountWeights = {10, 14, 20, 18, 12, 8, 6, 4, 3, 5};

// Summed from the table each time, so a changed weight or a new row needs no second edit.
std::uint64_t total_weight() {
  std::uint64_t total = 0;
  for (const Category& category : kCategories) total += category.weight;
  return total;
}

// Walks the rows and takes each weight off the draw until the rest falls inside a row. A draw of
// 45 loses 22 for GAME and 20 for UTIL; the 3 left is below COMM's 9, so COMM is picked.
const Category& pick_category(Random& random) {
  std::uint64_t draw = random.below(total_weight());
  for (const Category& category : kCategories) {
    if (draw < category.weight) return category;
    draw -= category.weight;
  }
  // The draw is below the sum of the weights, so the loop has returned before this; the function
  // still needs a value on every path.
  return kCategories.back();
}

// The same walk as in pick_category(), over the line counts. The weights add up to 100, so a draw
// of 30 loses 10 and 14, and the 6 left is below 20: three lines. The result is a budget for
// describe(), which may use fewer lines.
std::size_t pick_line_count(Random& random) {
  std::uint64_t total = 0;
  for (const std::uint64_t weight : kLineCountWeights) total += weight;
  std::uint64_t draw = random.below(total);
  for (std::size_t lines = 0; lines < kLineCountWeights.size(); ++lines) {
    if (draw < kLineCountWeights[lines]) return lines + 1;
    draw -= kLineCountWeights[lines];
  }
  return 1;
}

// The parts one after another. GCC 12 at -O3 takes `"#" + std::to_string(n)` for an
// overlapping copy (-Wrestrict), which fails a build with warnings as errors.
std::string joined(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (const std::string_view part : parts) text.append(part.data(), part.size());
  return text;
}

// Exactly two digits, with a leading zero: 7 gives "07" and 23 gives "23". Higher digits are
// dropped, so 123 would also give "23".
std::string digits2(std::uint64_t value) {
  return {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
}

// Appends `sentence` to the flowing text in `lines`, wrapped at `width` columns.
void flow(std::vector<std::string>& lines, std::string_view sentence, std::size_t width) {
  // Goes word by word, splitting at single spaces. The first word may join the last line already
  // there, which is how one remark follows another without a break.
  std::size_t start = 0;
  while (start < sentence.size()) {
    std::size_t end = sentence.find(' ', start);
    if (end == std::string_view::npos) end = sentence.size();
    const std::string_view word = sentence.substr(start, end - start);
    // The 1 is the space before the word. A line may be filled to exactly `width`. A word longer
    // than that gets a line to itself and is not split.
    if (!lines.empty() && !lines.back().empty() && lines.back().size() + 1 + word.size() <= width) {
      lines.back() += ' ';
      lines.back() += word;
    } else {
      lines.emplace_back(word);
    }
    // Steps over the space. After the last word this lands one past the end of the sentence, which
    // ends the loop.
    start = end + 1;
  }
}

// The first line names the file; the remarks after it run on as one paragraph, as an
// uploader types them.
std::vector<std::string> describe(Random& random, const Category& category, const Title& title,
                                  std::string_view version_or_issue) {
  // The first line is built apart from the body because it is not wrapped. A tagline that does not
  // fit beside the title and version is kept for the body instead of being cut.
  std::string first;
  std::string_view spilled_tagline;
  // A Single file has no version, so `version_or_issue` is not looked at here; next() may leave an
  // old one in it.
  if (category.naming == Naming::Single) {
    first = title.title;
  } else {
    first = std::string(title.title) + " " + std::string(version_or_issue);
    const std::string with_tagline = first + " - " + std::string(title.tagline);
    if (with_tagline.size() <= kDescriptionLineSize) {
      first = with_tagline;
    } else {
      spilled_tagline = title.tagline;
    }
  }

  // A copy, as the shuffle must not touch the shared tables. Only the views are copied, not the
  // text.
  std::vector<std::string_view> remarks(category.remarks.begin(), category.remarks.end());
  if (category.software) {
    remarks.insert(remarks.end(), kSoftwareRemarks.begin(), kSoftwareRemarks.end());
  }
  // Shuffle, then take remarks in that order while they fit the line budget.
  for (std::size_t i = remarks.size(); i > 1; --i) {
    std::swap(remarks[i - 1], remarks[static_cast<std::size_t>(random.below(i))]);
  }
  // Three programs in four get a licence remark. It goes in after the shuffle, at one of the first
  // four places, so that it has a good chance of fitting the line budget. For a category without
  // licences the test stops before the draw.
  if (!category.licences.empty() && !random.one_in(4)) {
    const auto at =
        static_cast<std::ptrdiff_t>(random.below(std::min<std::size_t>(remarks.size(), 3) + 1));
    remarks.insert(remarks.begin() + at, random.pick(category.licences));
  }

  const std::size_t line_budget = pick_line_count(random);
  std::vector<std::string> body;
  std::string tagline_sentence;
  // The tagline was written to follow a dash, so it gets a capital and a full stop to stand as a
  // sentence. It goes in before the budget is looked at, so a description with a budget of one
  // line can still come out longer.
  if (!spilled_tagline.empty()) {
    tagline_sentence = std::string(spilled_tagline) + ".";
    char& initial = tagline_sentence[0];
    if (initial >= 'a' && initial <= 'z') initial = static_cast<char>(initial - 'a' + 'A');
    flow(body, tagline_sentence, kDescriptionLineSize);
  }
  for (const std::string_view remark : remarks) {
    // The 1 stands for the first line. With a budget of three, the search ends as soon as the body
    // has two lines, even if the second has room left.
    if (1 + body.size() >= line_budget) break;
    // The remark is tried on a copy, so one that would run over the budget is dropped whole rather
    // than cut off in mid-sentence. The loop goes on, as a shorter remark later in the order may
    // still fit.
    std::vector<std::string> attempt = body;
    flow(attempt, remark, kDescriptionLineSize);
    if (1 + attempt.size() <= line_budget) body = std::move(attempt);
  }

  // The test below draws before it looks at the number of lines, so the stream moves on by one
  // draw whatever the body's length. The empty line is added only when the title and the whole
  // body still fit after it.
  std::vector<std::string> lines;
  // Now and then an uploader leaves the first line empty.
  if (random.one_in(30) && 1 + body.size() < kDescriptionLineCount) lines.emplace_back();
  lines.push_back(std::move(first));
  // The line budget does not bind a spilled tagline, so this stops at the number of lines a record
  // can hold.
  for (std::string& line : body) {
    if (lines.size() == kDescriptionLineCount) break;
    lines.push_back(std::move(line));
  }
  return lines;
}

// Writes the low byte first, whatever the byte order of the host: 5000 is 0x1388 and is stored as
// 88 13. Bits above the lowest 16 are lost, so the caller has to keep the value in range.
void put_u16(std::span<char, kRecordSize> record, std::size_t offset, std::uint64_t value) {
  for (std::size_t i = 0; i < 2; ++i)
    record[offset + i] = static_cast<char>(value >> (8 * i) & 0xFF);
}

// Low byte first, like put_u16(). Sizes and times are 64-bit here and lose their upper half, so
// they must fit in 32 bits.
void put_u32(std::span<char, kRecordSize> record, std::size_t offset, std::uint64_t value) {
  for (std::size_t i = 0; i < 4; ++i)
    record[offset + i] = static_cast<char>(value >> (8 * i) & 0xFF);
}

// Copies `text` into the field and fills the rest of it with `fill`.
void put_text(std::span<char, kRecordSize> record, std::size_t offset, std::size_t size,
              std::string_view text, char fill) {
  // Longer text is cut at `size`, and text that fills the field exactly gets no terminator. A
  // caller that needs a closing NUL must pass a smaller size.
  for (std::size_t i = 0; i < size; ++i) record[offset + i] = i < text.size() ? text[i] : fill;
}

// A heavy tail: P(count > x) falls as popularity / x, so most files get a handful of
// downloads and a few get hundreds or thousands; the tail bends over towards
// kBusiestCount, as a board's callers can only download so much. Counts grow with the
// time the file was in demand; one file in fifteen nobody wanted at all.
constexpr std::uint64_t kBusiestCount = 5000;

std::uint64_t draw_download_count(Random& random, std::uint64_t popularity,
                                  std::uint64_t time_in_demand) {
  // Every other file ends with at least one download, so this is the only source of a count of
  // zero.
  if (random.one_in(15)) return 0;
  // The upper 32 bits of the draw, with the lowest bit set so that the division below never meets
  // a zero. The result lies between 1 and 2^32 - 1.
  const std::uint64_t uniform = (random.next() >> 32) | 1;
  // The largest `uniform` gives 1, the smallest roughly popularity times 2^32. For a popularity of
  // 90, a `uniform` of 2^31 + 1 gives 179 - 90 + 1 = 90. Even with a popularity of 150 the product
  // in the next step stays far below 2^64.
  const std::uint64_t heavy = (popularity << 32) / uniform - popularity + 1;
  // Small values hardly change and large ones level off below 5000: 90 becomes 88, 5000 becomes
  // 2500 and a million becomes 4975.
  std::uint64_t count = heavy * kBusiestCount / (heavy + kBusiestCount);
  // The grace keeps new files from all ending up at the minimum. A file with no time in demand
  // keeps about one part in 21, so 88 becomes 4, while one in demand for the whole span keeps all
  // 88.
  const std::uint64_t grace = kHistorySpan / 20;
  count = count * (time_in_demand + grace) / (kHistorySpan + grace);
  // A file that was scaled down to zero still counts as fetched once. The upper bound is what the
  // record's 16-bit counter can hold.
  return std::clamp<std::uint64_t>(count, 1, 0xFFFF);
}

// One day's downloads of a file that had `count` after `time_in_demand` seconds of
// demand, and is in demand still when `in_demand`. About one file in twenty-five is
// everyone's pick that day, whatever its past.
std::uint64_t draw_day_downloads(Random& random, std::uint64_t count, bool in_demand,
                                 std::uint64_t time_in_demand) {
  constexpr std::uint64_t kRecentDemand = 12;
  // A file that is no longer in demand and has no lucky draw keeps this zero, and next() then
  // leaves its record alone for that day.
  std::uint64_t downloads = 0;
  if (in_demand) {
    // Its everyday share in thousandths, the fraction rounded up or down at random.
    const std::uint64_t per_day_milli =
        count * 1000 * kSecondsPerDay * kRecentDemand / std::max(time_in_demand, kSecondsPerDay);
    // A file with 88 downloads in 1000 days comes to 88 * 12 / 1000 = 1.056 a day, or 1056
    // thousandths: one download, and a second one in 56 cases of 1000. The time is taken as one
    // day at least, which avoids a division by zero for a file uploaded at the snapshot.
    downloads = per_day_milli / 1000 + (random.below(1000) < per_day_milli % 1000 ? 1 : 0);
  } else if (random.one_in(12)) {
    downloads = 1;
  }
  // Adds 20 to 79 downloads on top of the everyday share. It applies to forgotten files and to
  // those with a count of zero as well.
  if (random.one_in(25)) downloads += 20 + random.below(60);
  return downloads;
}

}  // namespace

// Everything that carries over from one record to the next. The constructor fills it by position,
// so the order of the fields must match the list there.
struct ExampleFilebase::State {
  Random random;
  std::uint32_t record_count;
  // One stream for each day after the first, drawn in record order.
  std::vector<Random> later_days;
  // Decides the upload time, so files appear in the order of their upload. It may run past
  // `record_count`; next() handles that.
  std::uint64_t record_index = 0;
  // Grows by one entry for each distinct name, which is most of the memory that a large filebase
  // needs here.
  std::set<std::string> used_names;
};

// Days 0 and 1 both give the first day, as the loop starts at 2. A later day's stream depends on
// the seed and the number of that day, not on the day asked for, so day 3 contains exactly the
// downloads that day 2 shows and adds its own.
ExampleFilebase::ExampleFilebase(std::uint64_t seed, std::uint32_t record_count, unsigned day)
    : state_(new State{Random(seed ^ 0xF11E5DA7ULL), record_count, {}, 0, {}}) {
  for (std::uint64_t later = 2; later <= day; ++later) {
    state_->later_days.emplace_back(seed ^ 0xDA1DA7A5ULL ^ (later * 0x9E3779B97F4A7C15ULL));
  }
}

// Defaulted here and not in the header, because State is a complete type only from this point on,
// and deleting an object needs its complete type.
ExampleFilebase::~ExampleFilebase() = default;

// First chooses a name, then the times and the count that follow from each other, then the later
// days, and only then writes the record. Drawing goes on during the writing, for the size, the
// uploader and the description, so the order of those statements matters too.
void ExampleFilebase::next(std::span<char, kRecordSize> record) {
  Random& random = state_->random;
  const std::uint64_t index = state_->record_index++;

  // Pick a file no other record has, within a few tries; a huge filebase runs out of
  // names and then repeats some, as a careless BBS would.
  const Category* category = nullptr;
  const Title* title = nullptr;
  std::string name;
  std::string version_or_issue;
  // Each try draws everything afresh, the category included, so a category that has run out of
  // names gives way to others. After eight failures the last try is kept as it is, with a name
  // that is already taken.
  for (int attempt = 0; attempt < 8; ++attempt) {
    category = &pick_category(random);
    title = &random.pick(category->titles);
    std::string stem(title->stem);
    switch (category->naming) {
      case Naming::Versioned: {
        const std::uint64_t major = 1 + random.below(4);
        const std::uint64_t minor = random.below(10);
        // The two digits of the name are the version without its point: major 2 and minor 3 give
        // 23 in the name and v2.3 in the text.
        stem += digits2(major * 10 + minor);
        version_or_issue = joined({"v", std::to_string(major), ".", std::to_string(minor)});
        break;
      }
      case Naming::Numbered: {
        const std::uint64_t issue = 1 + random.below(24);
        stem += digits2(issue);
        version_or_issue = joined({"#", std::to_string(issue)});
        break;
      }
      // Leaves `version_or_issue` as an earlier try may have set it, which does no harm because
      // describe() ignores it for these files.
      case Naming::Single:
        break;
    }
    name = stem + "." + std::string(random.pick(category->extensions));
    // insert() reports whether the name was new. The extension is part of it, so one program may
    // appear both as ZIP and as ARJ in the same version.
    if (state_->used_names.insert(name).second) break;
  }

  // Each record gets an equal slice of the history and a random moment within it, both ends
  // included. The latest moment of one slice is the earliest of the next, so upload times never go
  // backwards. The maximum avoids a division by zero for a count of 0. Records past the count are
  // uploaded at the snapshot and take no draw for their time.
  const std::uint64_t slot = kHistorySpan / std::max<std::uint32_t>(state_->record_count, 1);
  const std::uint64_t upload_time =
      index < state_->record_count
          ? std::min(kFirstUploadTime + slot * index + random.below(slot + 1), kSnapshotTime)
          : kSnapshotTime;
  // A file is in demand for a while after its upload; about a third still are at the
  // snapshot, the others were superseded or forgotten and were last fetched long ago.
  const std::uint64_t age = kSnapshotTime - upload_time;
  // The draw runs to one and a half times the age and is cut off at the age. For a file 300 days
  // old it runs from 0 to 450 days, and the third of the draws that reach 300 mean that demand
  // lasts until the snapshot. An age of 0 gives 0.
  const std::uint64_t time_in_demand = std::min(age, random.below(age * 3 / 2 + 1));
  const std::uint64_t count = draw_download_count(random, category->popularity, time_in_demand);
  // Zero marks a file that was never fetched; it stays so unless a later day brings a download.
  std::uint64_t last_download_time = 0;
  if (count > 0) {
    // The more downloads, the closer the last one to the end of the demand.
    const std::uint64_t longest_gap = time_in_demand / (1 + count / 12);
    // With 88 downloads the gap is at most an eighth of the time in demand, since 88 / 12 is 7 in
    // whole numbers. The gap never exceeds that time, so the last download cannot come before the
    // upload.
    last_download_time = upload_time + time_in_demand - random.below(longest_gap + 1);
  }
  // The days after the first, each from its own stream: the first day's draws above stay
  // as they were.
  std::uint64_t grown = count;
  // Passes the first day's count to every later day, not the grown one, so the everyday share does
  // not feed on itself. Each stream is used for its own day only, in record order.
  for (std::size_t later = 0; later < state_->later_days.size(); ++later) {
    const std::uint64_t downloads =
        draw_day_downloads(state_->later_days[later], count, time_in_demand == age, time_in_demand);
    // Nothing was fetched that day, so the last download time of an earlier day stands.
    if (downloads == 0) continue;
    // A 16-bit counter would wrap; the example's stops, so that counts only grow.
    grown = std::min<std::uint64_t>(grown + downloads, 0xFFFF);
    // Day 2 is index 0 and ends one day after the first snapshot.
    const std::uint64_t day_end = kSnapshotTime + (later + 1) * kSecondsPerDay;
    // The more downloads, the closer the last one to the end of the day: with three it falls in
    // the last quarter. The bound stays above zero only while the downloads number fewer than the
    // seconds in a day.
    last_download_time =
        day_end - state_->later_days[later].below(kSecondsPerDay / (1 + downloads));
  }

  // The caller's buffer may hold an older record, and bytes that no field covers would otherwise
  // keep it.
  std::fill(record.begin(), record.end(), '\0');
  put_u16(record, kAreaOffset, category->area);
  put_text(record, kFileNameOffset, kFileNameSize, name, '\0');
  put_u16(record, kDownloadCountOffset, grown);
  // A size from 2,000 up to 1,999 above the category's figure, so a game has at most 1,401,999
  // bytes.
  put_u32(record, kFileSizeOffset, 2'000 + random.below(category->largest_size));
  put_u32(record, kUploadTimeOffset, upload_time);
  // One byte less than the field, so that its last byte stays the NUL written by the fill above.
  put_text(record, kUploaderOffset, kUploaderSize - 1, random.pick(kUploaders), '\0');
  put_u32(record, kLastDownloadTimeOffset, last_download_time);
  put_text(record, kIdCodeOffset, kIdCodeSize, category->id_code, '\0');
  const std::vector<std::string> lines = describe(random, *category, *title, version_or_issue);
  // Every description line is written, unused ones as blanks. These fields are padded with spaces,
  // while the other text fields are padded with NULs.
  for (std::size_t i = 0; i < kDescriptionLineCount; ++i) {
    put_text(record, kDescriptionOffset + i * kDescriptionLineSize, kDescriptionLineSize,
             i < lines.size() ? std::string_view(lines[i]) : std::string_view(), ' ');
  }
}

// Holds the whole filebase in memory. A count of 0 gives an empty string. For a filebase too large
// for that, an ExampleFilebase can be asked for the same records one at a time.
std::string make_example_filebase(std::uint64_t seed, std::uint32_t record_count, unsigned day) {
  ExampleFilebase records(seed, record_count, day);
  std::string filebase(static_cast<std::size_t>(record_count) * kRecordSize, '\0');
  for (std::uint32_t i = 0; i < record_count; ++i) {
    // The index is widened before it is multiplied, so the offset is not limited to 32 bits. The
    // records must be made from the first to the last, as each call moves the shared state on.
    records.next(
        std::span<char, kRecordSize>(filebase.data() + std::size_t{i} * kRecordSize, kRecordSize));
  }
  return filebase;
}

// ---------------------------------------------------------------------------------------
// The configuration file.

namespace {

// The number of names matters as well as their order: adding one changes the board's name for most
// seeds.
constexpr std::array<std::string_view, 8> kBbsNames = {
    "The Amber Lantern BBS", "Copper Kettle Online", "Night Heron BBS", "The Rusty Anchor",
    "Wandering Owl BBS",     "Midnight Orchard",     "Gravel Road BBS", "The Quiet Harbor BBS",
};
constexpr std::array<std::string_view, 6> kSysops = {
    "Walt Pemberton", "Donna Kessler",  "Ray Okafor",
    "Linda Marsh",    "Gus Tamberlane", "Irene Vollmer",
};
constexpr std::array<std::string_view, 4> kTowns = {
    "Millbrook, OH",
    "Sawyer Creek, MI",
    "Port Elmwood, ME",
    "Dunmore Flats, KS",
};
constexpr std::array<std::string_view, 20> kConferences = {
    "General Chat",  "Sysop Notices", "Programming",     "Games Talk",
    "Buy and Sell",  "Ham Radio",     "Writers' Corner", "Music Makers",
    "Help Desk",     "Local News",    "Gardening",       "Sci-Fi Corner",
    "Movies and TV", "Cooking",       "Cars and Trucks", "Current Events",
    "Pets",          "Computer Help", "Jokes",           "Adult Lounge",
};
constexpr std::array<std::string_view, 5> kDoors = {
    "EMPIRE", "CHESS", "TRIVIA", "POKER", "DICE",
};

// Shared by the two functions below, so that both start from the same point of the same stream.
Random config_random(std::uint64_t seed) { return Random(seed ^ 0xC0F16ULL); }

}  // namespace

// Gives the name that make_example_config() writes for the same seed, without making the file.
// This works because the name is the first draw in both; a draw put before it in only one of them
// would make them disagree.
std::string example_bbs_name(std::uint64_t seed) {
  Random random = config_random(seed);
  return std::string(random.pick(kBbsNames));
}

std::string make_example_config(std::uint64_t seed) {
  Random random = config_random(seed);
  // Has to stay the first draw, see example_bbs_name().
  const std::string bbs_name(random.pick(kBbsNames));
  const std::string sysop(random.pick(kSysops));
  const std::string town(random.pick(kTowns));
  // One draw per statement: the order of draws inside one expression is the compiler's
  // choice, and the committed example was made with the line number drawn first.
  const std::uint64_t line_number = 1000 + random.below(9000);
  // The line number drawn before it lies between 1000 and 9999, so the phone number always has its
  // full length without padding.
  const std::uint64_t exchange_digit = random.below(10);
  const std::string phone =
      "(555) 01" + std::to_string(exchange_digit) + "-" + std::to_string(line_number);
  const std::uint64_t nodes = 1 + random.below(4);

  std::vector<std::string> lines;
  // Stores a copy of the text, so a temporary string may be passed.
  auto add = [&](std::string_view line) { lines.emplace_back(line); };

  // The sysop and the board's folders.
  add(sysop);
  add("SYSOP");
  add(town);
  add(phone);
  for (std::string_view folder :
       {"C:\\BBS\\", "C:\\BBS\\MSGS\\", "C:\\BBS\\TEXT\\", "C:\\BBS\\MENUS\\", "C:\\BBS\\DOORS\\",
        "C:\\BBS\\LOGS\\CALLERS.LOG", "C:\\BBS\\TEMP\\", "C:\\BBS\\UPLOADS\\"}) {
    add(folder);
  }
  // The modem.
  for (std::string_view modem : {"2", "38400", "ATZ", "AT&C1&D2S0=0V1X4", "ATA", "ATH0", "ATH1",
                                 "RING", "CONNECT", "NO CARRIER", "Y", "N"}) {
    add(modem);
  }
  // New callers and limits.
  for (std::string_view limit : {"10", "60", "90", "5", "2048", "Y", "Y", "N", "3", "180",
                                 "NEWUSER", "WELCOME", "LOGOFF", "BULLETIN", "Y"}) {
    add(limit);
  }
  // The file areas. Line 41, the filebase, is set below.
  for (std::string_view files : {"C:\\BBS\\FILES\\",
                                 "FILEBASE",
                                 "FILEAREA",
                                 "C:\\BBS\\UPLOADS\\",
                                 "Y",
                                 "C:\\BBS\\TESTUP.BAT",
                                 "1000",
                                 "ZIP",
                                 "ARJ",
                                 "LZH",
                                 "Y",
                                 "200",
                                 "N",
                                 "Y",
                                 "10",
                                 "45",
                                 "DESCRIPT.TXT",
                                 "Y",
                                 "N",
                                 "3",
                                 "N"}) {
    add(files);
  }
  // Line 61, the board's name, is set below.
  add("BBSNAME");
  add("Est. 1991");
  add("24 hours, 7 days");
  add(std::to_string(nodes));
  add("1");
  // Message conferences: a name and a folder each.
  for (std::size_t i = 0; i < kConferences.size(); ++i) {
    add(kConferences[i]);
    add("C:\\BBS\\MSGS\\AREA" + digits2(i + 1) + "\\");
  }
  // Security levels: level, minutes per call, downloads per day, kilobytes per day.
  for (std::uint64_t level = 10; level <= 200; level += 10) {
    add(std::to_string(level) + " " + std::to_string(30 + level / 2) + " " +
        std::to_string(5 + level / 10) + " " + std::to_string(512 + level * 16));
  }
  // Menu colours.
  for (std::string_view colour : {"14", "11", "15", "9", "10", "12", "13", "7",  "3",  "1",
                                  "4",  "2",  "6",  "8", "5",  "0",  "14", "15", "11", "7"}) {
    add(colour);
  }
  // The nightly event.
  for (std::string_view event : {"03:30", "C:\\BBS\\NIGHTLY.BAT", "Y", "N", "15", "05:00",
                                 "C:\\BBS\\WEEKLY.BAT", "N", "Y", "60", "Y", "N", "0", "1", "Y"}) {
    add(event);
  }
  // Door games: how many, then a name and a batch file each.
  add(std::to_string(kDoors.size()));
  for (std::string_view door : kDoors) {
    add(door);
    add("C:\\BBS\\DOORS\\" + std::string(door) + "\\RUN.BAT");
  }
  // Chat, printer and logging; line 183, the date order, is set below.
  for (std::string_view rest : {"19:00",
                                "23:00",
                                "Y",
                                "The sysop is away, leave a message.",
                                "N",
                                "ENGLISH",
                                "N",
                                "2",
                                "C:\\BBS\\STATS\\",
                                "Y",
                                "N",
                                "DATEORDER",
                                "Y",
                                "N",
                                "30",
                                "Y",
                                "1",
                                "0",
                                "N",
                                "Y",
                                "C:\\BBS\\BACKUP\\",
                                "7",
                                "Y",
                                "N",
                                "N",
                                "Y",
                                "3",
                                "Y",
                                "N",
                                "END"}) {
    add(rest);
  }

  // The three lines the program reads. Placeholders mark them where they belong among
  // the others; the tests read the file back to check they landed on lines 41, 61, 183.
  for (std::string& line : lines) {
    if (line == "FILEBASE") line = "FILES";
    if (line == "BBSNAME") line = bbs_name;
    if (line == "DATEORDER") line = "0";
  }

  std::string config;
  // Every line ends in CR LF as in a DOS text file, the last one included.
  for (const std::string& line : lines) {
    config += line;
    config += "\r\n";
  }
  return config;
}

}  // namespace quorlix::example
