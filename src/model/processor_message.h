// The messages of a log tab's processor channel and the channel's types.
//
// Every message carries owned values: the processor keeps what it receives.
#pragma once

#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/channel.h"
#include "model/column_extraction.h"
#include "model/facets.h"
#include "model/log_line.h"

namespace quorvil {

// Names of the columns whose values a tab counts.
using FacetColumns = std::set<std::string, std::less<>>;

struct ProcessorMessage {
  struct AddSearch {
    std::shared_ptr<ActiveSearch> search;
  };
  // Identifies the search by its id; any record with that id will do.
  struct RemoveSearch {
    std::shared_ptr<ActiveSearch> search;
  };
  struct NewLine {
    IncomingLine line;
  };
  struct UpdateColumnConfig {
    ColumnExtraction extraction;
    FacetColumns facet_columns;
  };
  struct ApplyFacetFilters {
    FacetFilter filter;
  };
  struct InitializeFacets {
    FacetColumns facet_columns;
  };
  struct Close {};
  // "Clear log data": empties the tab's lines and everything that points at them; the
  // searches, facet columns and facet filter stay.
  struct Clear {};

  // The order is part of the message's meaning: never reorder.
  using Variant = std::variant<AddSearch, RemoveSearch, NewLine, UpdateColumnConfig,
                               ApplyFacetFilters, InitializeFacets, Close, Clear>;

  template <typename T>
  requires std::is_constructible_v<Variant, T&&> &&
      (!std::is_same_v<std::remove_cvref_t<T>, ProcessorMessage>)ProcessorMessage(T&& v)
      : value(std::forward<T>(v)) {}  // NOLINT: implicit by design

  Variant value;
};

using ProcessorSender = ChannelSender<ProcessorMessage>;
using ProcessorReceiver = ChannelReceiver<ProcessorMessage>;

// Room for ordinary messages (lines); control messages enter even when it is full.
inline constexpr std::size_t kProcessorChannelCapacity = 52'000;
// The most messages the processor takes in one batch.
inline constexpr std::size_t kProcessorBatchLimit = 5'000;

inline std::pair<ProcessorSender, ProcessorReceiver> make_processor_channel(
    std::size_t capacity = kProcessorChannelCapacity) {
  return make_channel<ProcessorMessage>(capacity);
}

}  // namespace quorvil
