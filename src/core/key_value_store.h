// The application's persistent key-value storage, as the model sees it: a map
// from key to text. The platform layer's storage file is the real one; the
// in-memory store serves tests and runs without a storage folder.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quorvil {

// How a write handed over by flush() ended.
enum class StoreWrite : std::uint8_t { Pending, Written, Failed };

class KeyValueStore {
 public:
  virtual ~KeyValueStore() = default;

  virtual std::optional<std::string> get_string(std::string_view key) const = 0;
  // Replaces the text under `key`. When it reaches the disk is the store's business.
  virtual void set_string(std::string_view key, std::string value) = 0;
  virtual void remove(std::string_view key) = 0;

  // Hands the entries to the disk without waiting; the returned ticket asks
  // write_state() later whether they got there. A store with nothing to write
  // keeps them as they are.
  virtual std::uint64_t flush() { return 0; }
  virtual StoreWrite write_state(std::uint64_t /*ticket*/) const { return StoreWrite::Written; }
};

class MemoryKeyValueStore final : public KeyValueStore {
 public:
  std::optional<std::string> get_string(std::string_view key) const override {
    auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
  }
  void set_string(std::string_view key, std::string value) override {
    entries_.insert_or_assign(std::string(key), std::move(value));
  }
  void remove(std::string_view key) override {
    auto it = entries_.find(key);
    if (it != entries_.end()) entries_.erase(it);
  }
  const std::map<std::string, std::string, std::less<>>& entries() const { return entries_; }

 private:
  std::map<std::string, std::string, std::less<>> entries_;
};

}  // namespace quorvil
