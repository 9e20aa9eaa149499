#include "platform/windows/person_zoom.h"

#include <cmath>
#include <utility>

namespace dorv::platform {
namespace {

// The runtime keeps zoom as a level and hands it back as a factor: the same
// zoom may differ in its last digits.
bool same(double one, double other) { return std::fabs(one - other) < 1e-4; }

}  // namespace

std::optional<double> PersonZoom::view_made(double factor) {
  default_ = factor;
  loading_ = false;
  key_ = false;
  if (same(person_, factor)) return std::nullopt;
  default_ = person_;
  return person_;
}

void PersonZoom::zoom_key() { key_ = true; }

double PersonZoom::actual_size() {
  person_ = 1.0;
  default_ = 1.0;
  key_ = false;
  return person_;
}

// A key whose zoom never came (already at the runtime's limit) must not make
// this page's reset count as the person's.
void PersonZoom::content_loading() {
  loading_ = true;
  key_ = false;
}

void PersonZoom::navigation_completed() { loading_ = false; }

// Only the first change after ContentLoading may be the reset, and only when
// it goes back to the default: the person may zoom as soon as the page shows,
// with the wheel too, which the program never sees.
std::optional<double> PersonZoom::changed(double factor) {
  const bool key = std::exchange(key_, false);
  const bool reset = std::exchange(loading_, false) && !key && same(factor, default_);
  if (!reset) {
    person_ = factor;
    return std::nullopt;
  }
  if (same(factor, person_)) return std::nullopt;
  default_ = person_;
  return person_;
}

}  // namespace dorv::platform
