/*
 * Keeps a running cost for each way and picks the next window's way from them. measured() adds to
 * the current window's totals, and start_window() files those totals, clears them and then
 * decides, so it must be called once before each window.
 */
#include "platform/cheaper_way.h"

#include <algorithm>

namespace quorlix::platform {

void CheaperWay::Figure::add(const Cost& window) {
  before = last;
  last = window;
  ++windows;
}

CheaperWay::Cost CheaperWay::Figure::lower() const {
  // After a single window, the older figure is still all zeros and must not be compared.
  return windows < 2 || no_dearer(last, before) ? last : before;
}

bool CheaperWay::no_dearer(const Cost& a, const Cost& b, double times) {
  // a.ns / a.bytes <= times x b.ns / b.bytes, in doubles: the products of whole figures
  // could pass 64 bits on a stalled disk.
  return static_cast<double>(a.nanoseconds) * static_cast<double>(b.bytes) <=
         times * static_cast<double>(b.nanoseconds) * static_cast<double>(a.bytes);
}

CheaperWay::Way CheaperWay::start_window() {
  if (window_copy_.bytes >= kLeastMeasuredBytes) copy_.add(window_copy_);
  if (window_in_place_.bytes >= kLeastMeasuredBytes) in_place_.add(window_in_place_);
  window_copy_ = {};
  window_in_place_ = {};

  if (in_place_ruled_out_ || rule_ == Rule::Copy) return Way::Copy;
  if (rule_ == Rule::InPlace) return Way::InPlace;
  // Two windows each way first, in turn.
  if (copy_.windows < 2 || in_place_.windows < 2) {
    // A tie goes to copying, so full windows run copy, in place, copy, in place.
    return in_place_.windows < copy_.windows ? Way::InPlace : Way::Copy;
  }
  const Cost copy = copy_.lower();
  const Cost in_place = in_place_.lower();
  const Way cheaper = no_dearer(in_place, copy) ? Way::InPlace : Way::Copy;
  if (cheaper != cheaper_) {
    cheaper_ = cheaper;
    cheaper_windows_ = 0;
    retry_after_ = 1;
  }
  // With retry_after_ at 1, one window goes the cheaper way and the next tries the other; the wait
  // then doubles to 2.
  if (no_dearer(in_place, copy, 0.5) || ++cheaper_windows_ <= retry_after_) return cheaper;
  cheaper_windows_ = 0;
  retry_after_ = std::min(2 * retry_after_, kLongestRetry);
  return cheaper == Way::Copy ? Way::InPlace : Way::Copy;
}

void CheaperWay::measured(Way way, std::uint64_t bytes, std::uint64_t nanoseconds) {
  Cost& cost = way == Way::Copy ? window_copy_ : window_in_place_;
  cost.bytes += bytes;
  cost.nanoseconds += nanoseconds;
}

}  // namespace quorlix::platform
