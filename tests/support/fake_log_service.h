// A log source for tests of the panes and the application: it records what it
// was asked and answers from a script. Listing and update promises stay
// pending until the test sends a value through the kept senders.
//
// The file opener and the update checker that stand beside a source answer from
// the same state.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/oneshot.h"
#include "sources/files/log_file_service.h"
#include "sources/log_service.h"
#include "sources/update/update_checker.h"

namespace quorvil::testing {

// Shared with the test, which keeps it after handing the service over.
struct FakeLogServiceState {
  Result<std::vector<std::string>> contexts = std::vector<std::string>{"fake-context"};
  int list_contexts_calls = 0;
  std::vector<std::string> namespace_loads;  // the contexts asked for
  int pod_loads = 0;
  std::vector<std::string> opened_files;
  int started_streams = 0;
  int update_checks = 0;
  std::optional<Uuid> update_device_id;
  std::vector<OneshotSender<Result<std::vector<NamespaceItem>>>> namespace_senders;
  std::vector<OneshotSender<Result<std::vector<PodData>>>> pod_senders;
  std::vector<OneshotSender<Result<UpdateCheckResponse>>> update_senders;
  bool destroyed = false;
  std::function<void()> on_destroy;  // called when the service goes
  // What start_log_stream and open_log_file give when set; an error otherwise.
  std::function<Result<LogStream>()> make_stream;
  int blocking_posts = 0;
};

class FakeLogService final : public LogService {
 public:
  explicit FakeLogService(
      std::shared_ptr<FakeLogServiceState> state = std::make_shared<FakeLogServiceState>())
      : state_(std::move(state)) {}
  ~FakeLogService() override {
    state_->destroyed = true;
    if (state_->on_destroy) state_->on_destroy();
  }

  const std::shared_ptr<FakeLogServiceState>& state() const { return state_; }

  Result<std::vector<std::string>> list_contexts() override {
    ++state_->list_contexts_calls;
    return state_->contexts;
  }
  Promise<Result<std::vector<NamespaceItem>>> load_namespaces(
      const std::string& context, const std::optional<ProxyConfig>&) override {
    state_->namespace_loads.push_back(context);
    auto [tx, rx] = make_oneshot<Result<std::vector<NamespaceItem>>>();
    state_->namespace_senders.push_back(std::move(tx));
    return std::move(rx);
  }
  Promise<Result<std::vector<PodData>>> load_pods(const std::vector<NamespaceItem>&,
                                                  const std::string&,
                                                  const std::optional<ProxyConfig>&) override {
    ++state_->pod_loads;
    auto [tx, rx] = make_oneshot<Result<std::vector<PodData>>>();
    state_->pod_senders.push_back(std::move(tx));
    return std::move(rx);
  }
  Result<LogStream> start_log_stream(const std::string&, const std::vector<PodData>&, std::int64_t,
                                     std::vector<SavedSearch>, bool, OnUpdate,
                                     const std::optional<ProxyConfig>&) override {
    ++state_->started_streams;
    if (state_->make_stream) return state_->make_stream();
    return Error("the fake log source has no streams");
  }
  // Each on a thread of its own, joined when the service goes, as a runtime's
  // pool would be.
  bool post_blocking(std::function<void()> work) override {
    ++state_->blocking_posts;
    blocking_.emplace_back(std::move(work));
    return true;
  }

 private:
  std::shared_ptr<FakeLogServiceState> state_;
  std::vector<std::jthread> blocking_;
};

class FakeFileOpener final : public FileOpener {
 public:
  explicit FakeFileOpener(std::shared_ptr<FakeLogServiceState> state) : state_(std::move(state)) {}

  Result<LogStream> open_log_file(std::vector<SavedSearch>, OnUpdate, const std::string& path,
                                  SeparatorType, std::uint8_t) override {
    state_->opened_files.push_back(path);
    if (state_->make_stream) return state_->make_stream();
    return Error("the fake log source has no streams");
  }

 private:
  std::shared_ptr<FakeLogServiceState> state_;
};

class FakeUpdateChecker final : public UpdateCheckService {
 public:
  explicit FakeUpdateChecker(std::shared_ptr<FakeLogServiceState> state)
      : state_(std::move(state)) {}

  Promise<Result<UpdateCheckResponse>> check_for_update(OnUpdate,
                                                        std::optional<Uuid> device_id) override {
    ++state_->update_checks;
    state_->update_device_id = device_id;
    auto [tx, rx] = make_oneshot<Result<UpdateCheckResponse>>();
    state_->update_senders.push_back(std::move(tx));
    return std::move(rx);
  }

 private:
  std::shared_ptr<FakeLogServiceState> state_;
};

}  // namespace quorvil::testing
