// Short notices in the window's top right corner ("Failed to load namespaces",
// "Regex copied to clipboard"): the list, their kinds and when they end. The
// drawing is ui/toasts; the time comes from an injected clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "view/ui_clock.h"

namespace quorvil {

enum class ToastKind : std::uint8_t { Info, Success, Warning, Error };

inline constexpr UiDuration kDefaultToastDuration = std::chrono::milliseconds(3500);

struct Toast {
  ToastKind kind = ToastKind::Info;
  std::string text;
  UiTime shown_at{};
  UiDuration duration = kDefaultToastDuration;
  UiTime ends_at() const { return shown_at + duration; }
};

class ToastList {
 public:
  explicit ToastList(UiClock clock = steady_ui_clock()) : clock_(std::move(clock)) {}

  // Adds a toast that shows from now for `duration`; newest last.
  void add(ToastKind kind, std::string text, UiDuration duration = kDefaultToastDuration);
  void info(std::string text, UiDuration d = kDefaultToastDuration) {
    add(ToastKind::Info, std::move(text), d);
  }
  void success(std::string text, UiDuration d = kDefaultToastDuration) {
    add(ToastKind::Success, std::move(text), d);
  }
  void warning(std::string text, UiDuration d = kDefaultToastDuration) {
    add(ToastKind::Warning, std::move(text), d);
  }
  void error(std::string text, UiDuration d = kDefaultToastDuration) {
    add(ToastKind::Error, std::move(text), d);
  }

  // Drops the toasts whose time is over; returns the ones still shown, oldest first.
  const std::vector<Toast>& current();
  // The end of the first toast to go, for a frame at that moment.
  std::optional<UiTime> next_end() const;
  bool empty() const { return toasts_.empty(); }
  UiTime now() const { return clock_(); }

 private:
  UiClock clock_;
  std::vector<Toast> toasts_;
};

}  // namespace quorvil
