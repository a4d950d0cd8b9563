// The application's persistent key-value storage, as the model sees it: a map
// from key to text. The platform layer's storage file is the real one; the
// in-memory store serves tests and runs without a storage folder.
//
// Index: KeyValueStore (interface), MemoryKeyValueStore.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quorvil {

class KeyValueStore {
 public:
  virtual ~KeyValueStore() = default;

  virtual std::optional<std::string> get_string(std::string_view key) const = 0;
  // Replaces the text under `key`. When it reaches the disk is the store's business.
  virtual void set_string(std::string_view key, std::string value) = 0;
  virtual void remove(std::string_view key) = 0;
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
