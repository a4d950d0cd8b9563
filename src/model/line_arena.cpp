// Index: Chunks, Allocation, Release, The current arena.
#include "model/line_arena.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>

namespace quorvil {

namespace {
std::atomic<std::size_t> g_mapped{0};
thread_local LineArena* t_current = nullptr;
}  // namespace

// [SECTION] Chunks

struct LineArena::Chunk {
  // Pages are made ahead of the records in windows of this many bytes, in one system call
  // each, instead of one fault per page; so a worker's last, partly filled chunk holds
  // at most a window of pages it does not use.
  static constexpr std::size_t kPopulateBytes = std::size_t{256} << 10;

  std::atomic<uint64_t> live{1};  // records in it, plus one while an arena fills it
  std::size_t used = 0;           // bytes handed out, header included
  std::size_t populated = 0;      // bytes made ahead; kChunkBytes when left to faults

  // `populate`: pages are made ahead of the records (see kPopulateBytes).
  static Chunk* map(bool populate) {
    // Twice the size, then the unaligned ends cut off: the chunk starts at a multiple of
    // its size, which is how a record finds it.
    const std::size_t span = 2 * kChunkBytes;
    void* raw = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto begin = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (begin + kChunkBytes - 1) & ~(uintptr_t{kChunkBytes} - 1);
    if (aligned > begin) ::munmap(raw, aligned - begin);
    const uintptr_t end = begin + span;
    if (end > aligned + kChunkBytes) {
      ::munmap(reinterpret_cast<void*>(aligned + kChunkBytes), end - aligned - kChunkBytes);
    }
    void* mem = reinterpret_cast<void*>(aligned);
    // No huge pages: a tab with few lines would hold 2 MiB per worker for them, and the
    // kernel's compaction for them costs more than the page faults they save.
    g_mapped.fetch_add(kChunkBytes, std::memory_order_relaxed);
    auto* chunk = new (mem) Chunk;
    chunk->used = header_bytes();
    chunk->populated = populate ? 0 : kChunkBytes;
    return chunk;
  }

  // Makes the pages up to `end` (and a window beyond) when they are not made yet.
  void populate_to(std::size_t end) {
    if (end <= populated) return;
    const std::size_t to = std::min(kChunkBytes, end + kPopulateBytes);
    static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t from = populated - populated % page;
    (void)::madvise(reinterpret_cast<char*>(this) + from, to - from, MADV_POPULATE_WRITE);
    populated = to;
  }

  static constexpr std::size_t header_bytes() {
    return (sizeof(Chunk) + kAlign - 1) & ~(kAlign - 1);
  }

  static Chunk* of(const void* record) {
    return reinterpret_cast<Chunk*>(reinterpret_cast<uintptr_t>(record) &
                                    ~(uintptr_t{kChunkBytes} - 1));
  }

  void drop() noexcept {
    if (live.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    this->~Chunk();
    ::munmap(this, kChunkBytes);
    g_mapped.fetch_sub(kChunkBytes, std::memory_order_relaxed);
  }
};

LineArena::~LineArena() {
  if (chunk_ != nullptr) chunk_->drop();
}

std::size_t LineArena::mapped_bytes() {
  return g_mapped.load(std::memory_order_relaxed);
}

// [SECTION] Allocation

void* LineArena::allocate(std::size_t bytes) {
  if (bytes > kMaxRecordBytes) return nullptr;
  const std::size_t size = (bytes + kAlign - 1) & ~(kAlign - 1);
  if (chunk_ == nullptr || chunk_->used + size > kChunkBytes) {
    // An arena that has filled a chunk is taking in a large load: its further chunks
    // will be filled too. The first one fills page by page, so a tab of a few lines
    // holds little.
    Chunk* fresh = Chunk::map(chunk_ != nullptr);
    if (fresh == nullptr) return nullptr;
    if (chunk_ != nullptr) chunk_->drop();  // the arena's own count goes; its records stay
    chunk_ = fresh;
  }
  chunk_->populate_to(chunk_->used + size);
  void* out = reinterpret_cast<char*>(chunk_) + chunk_->used;
  chunk_->used += size;
  chunk_->live.fetch_add(1, std::memory_order_relaxed);
  return out;
}

// [SECTION] Release

void LineArena::release(void* record) noexcept {
  Chunk::of(record)->drop();
}

// [SECTION] The current arena

LineArena::Use::Use(LineArena* arena) : previous_(t_current) {
  t_current = arena;
}

LineArena::Use::~Use() {
  t_current = previous_;
}

LineArena* LineArena::current() {
  return t_current;
}

void* LineArena::allocate_current(std::size_t bytes, bool& in_arena) {
  void* p = t_current != nullptr ? t_current->allocate(bytes) : nullptr;
  in_arena = p != nullptr;
  return in_arena ? p : ::operator new(bytes);
}

void LineArena::deallocate(void* p, bool in_arena) noexcept {
  if (in_arena) {
    release(p);
  } else {
    ::operator delete(p);
  }
}

}  // namespace quorvil
