/*
 * Supplies the fixed text and colour codes for both looks of a bulletin, and the words that depend
 * on a window's span. The two literal tables are filled from the same macros, so a change to the
 * heading or the credit reaches both. A span made by window_span or window_span_since is meant for
 * window_title and window_empty_list, which put their own words before it.
 */
#include "bulletin/bulletin_style.h"

namespace quorlix {

namespace {

#define QUORLIX_CREDIT "Quorlix Top Downloaded bulletin: the files callers download most, by count"
// Lines up with the entry line: rank 4, stop and space 2, name 12, count 5, space, date 8, space,
// so Description starts after 33 columns.
#define QUORLIX_HEADER "   #  Filename      #DL Last DL  Description"

constexpr BulletinLiterals kPlain{
    .title_before_name = "",
    .title_name_end = "",
    .column_header = QUORLIX_HEADER "\n",
    .header_rule_start = "",
    .rank_start = "",
    .file_name_start = "",
    .count_start = "",
    .date_start = "",
    .description_start = "",
    .footer_rule_start = "\n",
    .credit_line = "  " QUORLIX_CREDIT "\n",
    .empty_list_start = "",
    .empty_list_end = "",
};

// Bold blue from the header rule on stays in effect, so the entries show bright; each
// piece of an entry line changes only the foreground colour.
constexpr BulletinLiterals kAnsi{
    .title_before_name = "\x1b[0;1m",
    .title_name_end = "\x1b[0m",
    .column_header = "\x1b[1;44m" QUORLIX_HEADER "                                  \x1b[0m\n",
    .header_rule_start = "\x1b[1;34m",
    .rank_start = "\x1b[32m",
    .file_name_start = "\x1b[36m",
    .count_start = "\x1b[31m",
    .date_start = "\x1b[35m",
    .description_start = "\x1b[33m",
    .footer_rule_start = "\n\x1b[1;34m",
    .credit_line = "\x1b[0;1;44m  " QUORLIX_CREDIT "  \x1b[0m\n",
    // The column header's colours, which end before the line does.
    .empty_list_start = "\x1b[1;44m",
    .empty_list_end = "\x1b[0m",
};

#undef QUORLIX_CREDIT
#undef QUORLIX_HEADER

static_assert(kPlain.column_header.size() == 44 + 1);
// Seven bytes of colour, 44 of heading, 34 spaces that carry the background to column 78, four of
// reset, and the LF.
static_assert(kAnsi.column_header.size() == 7 + 44 + 34 + 4 + 1);
static_assert(kPlain.credit_line.size() == 2 + 74 + 1);

}  // namespace

const BulletinLiterals& literals_for(BulletinStyle style) {
  return style == BulletinStyle::Plain ? kPlain : kAnsi;
}

std::string window_span(unsigned window_days) {
  if (window_days == 1) return "in the last day";
  return "in the last " + std::to_string(window_days) + " days";
}

std::string window_span_since(std::string_view date) { return "since " + std::string(date); }

std::string window_title(std::string_view span) { return "Top Downloaded " + std::string(span); }

std::string window_empty_list(std::string_view span) { return "No downloads " + std::string(span); }

}  // namespace quorlix
