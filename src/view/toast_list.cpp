#include "view/toast_list.h"

#include <algorithm>

namespace quorvil {

void ToastList::add(ToastKind kind, std::string text, UiDuration duration) {
  toasts_.push_back(Toast{kind, std::move(text), clock_(), duration});
}

const std::vector<Toast>& ToastList::current() {
  const UiTime now = clock_();
  std::erase_if(toasts_, [&](const Toast& t) { return now >= t.ends_at(); });
  return toasts_;
}

std::optional<UiTime> ToastList::next_end() const {
  std::optional<UiTime> first;
  for (const Toast& t : toasts_) {
    if (!first || t.ends_at() < *first) first = t.ends_at();
  }
  return first;
}

}  // namespace quorvil
