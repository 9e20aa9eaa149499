// Which zoom changes are the person's and which the runtime's reset after a
// navigation, and what the window sets again so that the person's zoom lasts.
#include "platform/windows/person_zoom.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace dorv::platform {
namespace {

// One of the runtime's events or the person's keys, and the zoom the window
// is to set in answer (none when nothing).
struct Step {
  enum Kind { made, zoom_key, actual_size, content_loading, completed, changed } kind;
  double factor = 0;
  std::optional<double> set = std::nullopt;
};

std::optional<double> run(PersonZoom& zoom, const Step& step) {
  switch (step.kind) {
    case Step::made:
      return zoom.view_made(step.factor);
    case Step::zoom_key:
      zoom.zoom_key();
      return std::nullopt;
    case Step::actual_size:
      return zoom.actual_size();
    case Step::content_loading:
      zoom.content_loading();
      return std::nullopt;
    case Step::completed:
      zoom.navigation_completed();
      return std::nullopt;
    case Step::changed:
      return zoom.changed(step.factor);
  }
  return std::nullopt;
}

TEST(PersonZoom, KeepsThePersonsZoomAcrossNavigations) {
  using S = Step;
  struct Case {
    std::string name;
    std::vector<Step> steps;
    double person;
  };
  const std::vector<Case> cases = {
      {"the runtime's reset after a navigation is undone",
       {{S::made, 1.0}, {S::changed, 1.1}, {S::content_loading}, {S::changed, 1.0, 1.1}, {S::completed}},
       1.1},
      {"the zoom set again is the runtime's default: the next page raises nothing, a later zoom is reset to "
       "it",
       {{S::made, 1.0},
        {S::changed, 1.1},
        {S::content_loading},
        {S::changed, 1.0, 1.1},
        {S::completed},
        {S::content_loading},
        {S::completed},
        {S::changed, 1.25},
        {S::content_loading},
        {S::changed, 1.1, 1.25},
        {S::completed}},
       1.25},
      {"a page that loads at another zoom than the default was not reset",
       {{S::made, 1.0}, {S::content_loading}, {S::changed, 1.5}, {S::completed}},
       1.5},
      {"only the first change after ContentLoading may be the reset",
       {{S::made, 1.0}, {S::changed, 1.1}, {S::content_loading}, {S::changed, 1.25}, {S::changed, 1.0}},
       1.0},
      {"after the load, a change back to the default is the person's",
       {{S::made, 1.0},
        {S::changed, 1.1},
        {S::content_loading},
        {S::changed, 1.0, 1.1},
        {S::completed},
        {S::changed, 1.25},
        {S::content_loading},
        {S::completed},
        {S::changed, 1.1}},
       1.1},
      {"a zoom key while a page loads: its change is the person's, even back to the default",
       {{S::made, 1.0}, {S::changed, 1.1}, {S::content_loading}, {S::zoom_key}, {S::changed, 1.0}},
       1.0},
      {"a zoom key whose change never came does not outlive the next page",
       {{S::made, 1.0}, {S::changed, 1.1}, {S::zoom_key}, {S::content_loading}, {S::changed, 1.0, 1.1}},
       1.1},
      {"Ctrl+0 is 100 %, though the runtime's default is the person's zoom by then",
       {{S::made, 1.0},
        {S::changed, 1.5},
        {S::content_loading},
        {S::changed, 1.0, 1.5},
        {S::completed},
        {S::actual_size, 0, 1.0},
        {S::content_loading},
        {S::completed}},
       1.0},
      {"after Ctrl+0, a zoom is reset to 100 % on the next page and set again",
       {{S::made, 1.0},
        {S::changed, 1.5},
        {S::content_loading},
        {S::changed, 1.0, 1.5},
        {S::actual_size, 0, 1.0},
        {S::changed, 1.1},
        {S::content_loading},
        {S::changed, 1.0, 1.1}},
       1.1},
      {"the same zoom in other last digits is the same",
       {{S::made, 1.0}, {S::changed, 1.1}, {S::content_loading}, {S::changed, 1.0000001, 1.1}},
       1.1},
      {"a web view built again gets the person's zoom, its start its default until then",
       {{S::made, 1.0},
        {S::changed, 1.25},
        {S::made, 1.0, 1.25},
        {S::changed, 1.5},
        {S::content_loading},
        {S::changed, 1.25, 1.5}},
       1.5},
      {"a web view built again at the person's zoom needs nothing",
       {{S::made, 1.0}, {S::made, 1.0}, {S::content_loading}, {S::completed}},
       1.0},
  };
  for (const auto& c : cases) {
    PersonZoom zoom;
    for (size_t at = 0; at < c.steps.size(); ++at) {
      const std::optional<double> set = run(zoom, c.steps[at]);
      ASSERT_EQ(set.has_value(), c.steps[at].set.has_value()) << c.name << ", step " << at;
      if (set) {
        EXPECT_DOUBLE_EQ(*set, *c.steps[at].set) << c.name << ", step " << at;
      }
    }
    EXPECT_DOUBLE_EQ(zoom.person(), c.person) << c.name;
  }
}

}  // namespace
}  // namespace dorv::platform
