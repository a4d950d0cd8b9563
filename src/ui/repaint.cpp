#include "ui/repaint.h"

namespace quorvil::ui {

void RepaintSignal::request() {
  // A raised flag means a wake-up is on its way already.
  if (requested_.exchange(true, std::memory_order_acq_rel)) return;
  std::lock_guard lock(mutex_);
  if (wake_) wake_();
}

void RepaintSignal::attach(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  wake_ = std::move(wake);
}

void RepaintSignal::detach() {
  std::lock_guard lock(mutex_);
  wake_ = nullptr;
}

}  // namespace quorvil::ui
