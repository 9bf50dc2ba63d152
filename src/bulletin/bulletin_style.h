#pragma once
// The two looks of the bulletin, side by side, so that one writer serves both.
//
// `Plain` is text with code page 437 box drawing; `Ansi` is the same lines with ANSI SGR
// colour sequences at the head of each piece. Every literal here is written as it stands
// except that each LF becomes CR LF in the file.

#include <string>
#include <string_view>

namespace quorlix {

enum class BulletinStyle { Plain, Ansi };

// A pair of bulletins, plain and colour, of one ranking: its files' names, by style, names
// that DOS can show as they are. A new pair is one more of these, with its title.
struct BulletinPair {
  std::string_view plain_name;
  std::string_view colour_name;

  std::string_view file_name(BulletinStyle style) const {
    return style == BulletinStyle::Plain ? plain_name : colour_name;
  }
};

// The files downloaded most of all, and the title's words after the BBS's name and a space.
inline constexpr BulletinPair kTopDownloads{"Pelmos", "PelmosG"};
inline constexpr std::string_view kTopDownloadsTitle = "Top Downloaded bulletin";

// When the run keeps the download history: the files downloaded most within its window.
inline constexpr BulletinPair kWindow{"PelmosW", "PelmosWG"};

// The span of the window bulletins, "in the last 7 days" ("in the last day" for one), or
// "since 12/17/26" when the window does not span exactly its days; their title words,
// "Top Downloaded <span>"; and the line that stands for an empty list, "No downloads
// <span>".
std::string window_span(unsigned window_days);
std::string window_span_since(std::string_view date);
std::string window_title(std::string_view span);
std::string window_empty_list(std::string_view span);

// The code page 437 double horizontal line.
inline constexpr char kRuleByte = '\xCD';
inline constexpr std::size_t kBulletinWidth = 78;

struct BulletinLiterals {
  std::string_view title_before_name;
  std::string_view title_name_end;  // after the name's space, before the title's words
  std::string_view column_header;
  std::string_view header_rule_start;  // then 78 rule bytes and "\n\n"
  std::string_view rank_start;
  std::string_view file_name_start;
  std::string_view count_start;
  std::string_view date_start;
  std::string_view description_start;
  std::string_view footer_rule_start;  // then 78 rule bytes and "\n"
  std::string_view credit_line;
  // Around the centred line that stands for an empty window list.
  std::string_view empty_list_start;
  std::string_view empty_list_end;
};

const BulletinLiterals& literals_for(BulletinStyle style);

}  // namespace quorlix
