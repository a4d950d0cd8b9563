// Memory for line records in large chunks instead of one heap allocation per line.
//
// A tab takes in a million lines at a time. Allocated one by one from the heap they cost
// a malloc each, and the heap of a worker thread grows a page at a time (a system call
// and a page fault per 4 KiB). An arena hands out records from chunks of kChunkBytes,
// mapped from the system and aligned to their size, so a record finds its chunk from its
// own address. Each chunk counts the records living in it (plus one while it is the
// arena's current chunk); the last record to go unmaps it. So memory goes back to the
// system when a tab's lines go, whichever thread drops them last, and a record needs no
// pointer to its arena.
//
// An arena is used by one thread at a time (each worker of a processor has its own);
// records may be released from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

namespace quorvil {

class LineArena {
 public:
  static constexpr std::size_t kChunkBytes = std::size_t{2} << 20;
  // Larger records take memory of their own (the caller's heap allocation).
  static constexpr std::size_t kMaxRecordBytes = std::size_t{64} << 10;
  static constexpr std::size_t kAlign = 8;

  LineArena() = default;
  ~LineArena();
  LineArena(LineArena&& other) noexcept : chunk_(std::exchange(other.chunk_, nullptr)) {}
  LineArena& operator=(LineArena&& other) noexcept {
    LineArena(std::move(other)).swap(*this);
    return *this;
  }
  LineArena(const LineArena&) = delete;
  LineArena& operator=(const LineArena&) = delete;
  void swap(LineArena& other) noexcept { std::swap(chunk_, other.chunk_); }

  // Memory for one record of `bytes`, aligned to kAlign; nullptr when the record is
  // larger than kMaxRecordBytes or the system gives no memory.
  void* allocate(std::size_t bytes);

  // Gives back a record that allocate() handed out; any thread.
  static void release(void* record) noexcept;

  // Bytes of chunks mapped by every arena of the process and not yet unmapped.
  static std::size_t mapped_bytes();

  // Makes `arena` the one that small shared records built on this thread (custom field
  // values and sets) come from while the scope lasts; nullptr sends them to the heap.
  class Use {
   public:
    explicit Use(LineArena* arena);
    ~Use();
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

   private:
    LineArena* previous_;
  };
  static LineArena* current();

  // Memory from the current arena, else from the heap; `in_arena` tells which, for
  // deallocate.
  static void* allocate_current(std::size_t bytes, bool& in_arena);
  static void deallocate(void* p, bool in_arena) noexcept;

 private:
  struct Chunk;
  Chunk* chunk_ = nullptr;
};

}  // namespace quorvil
