// Which of the runtime's zoom changes are the person's and which are its own
// reset after a navigation, so that the zoom the person chose lasts the whole
// run. The runtime keeps a zoom the person chooses "only for the current
// page", sets its default zoom again on the next page, right after that
// page's ContentLoading, and takes any zoom the program sets as its new
// default from then on. Pure: the runtime's events in, the zoom to set out.
#pragma once

#include <optional>

namespace dorv::platform {

class PersonZoom {
 public:
  // A web view starts at `factor`, its default; one built again after the
  // person chose a zoom gets theirs: the zoom to set, if any.
  std::optional<double> view_made(double factor);
  // A zoom key reached the runtime, which zooms with it: the next change is
  // the person's, even when it comes while a page loads.
  void zoom_key();
  // Ctrl+0, done by the program: 100 %. The runtime's own would go back to
  // its default, which is the person's last zoom once the program has set
  // it again. The zoom to set.
  double actual_size();
  // A new document is loading: the runtime may now set its default again.
  void content_loading();
  // The page has loaded: the runtime's reset, if any, has come.
  void navigation_completed();
  // ZoomFactorChanged, now at `factor`: the zoom to set again when the
  // change was the runtime's reset.
  std::optional<double> changed(double factor);

  double person() const { return person_; }

 private:
  double person_ = 1.0;  // 100 % until the person chooses
  double default_ = 1.0;  // the runtime's: a view's start, then the last the program set
  bool loading_ = false;  // from ContentLoading to the first change or the load's end
  bool key_ = false;  // a zoom key reached the runtime, its change not come yet
};

}  // namespace dorv::platform
