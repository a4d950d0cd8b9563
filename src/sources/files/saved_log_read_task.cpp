// Index: Stop checks and sends, Blocks of text, One blocking batch, The start of the file,
// The task.
#include "sources/files/saved_log_read_task.h"

#include "model/log_processor.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/logging.h"

namespace quorvil {
namespace {

constexpr const char* kLog = "quorvil::kube_svc";

// [SECTION] Stop checks and sends

bool stop_seen(const WatchReceiver<bool>& stop) {
  return stop.has_changed() || stop.sender_gone();
}

// Sends one ordinary message, waiting while the channel is full; none when the
// stop signal came first (the message then never entered the channel).
boost::asio::awaitable<std::optional<Result<void>>> send_unless_stopped(ProcessorSender& tx,
                                                                        WatchReceiver<bool>& stop,
                                                                        ProcessorMessage message) {
  if (stop_seen(stop)) co_return std::nullopt;
  if (tx.queued() < tx.capacity()) {
    // Room now, and only this task sends lines: no wait to race, and racing
    // would cost a spawned coroutine per line. Should a control message take
    // the last place meanwhile, the wait lasts until the processor's next batch.
    auto op = tx.async_send(std::move(message));
    Result<void> sent = co_await std::move(op);
    co_return std::optional<Result<void>>(std::move(sent));
  }
  auto op = until_stopped(stop, tx.async_send(std::move(message)));
  std::optional<Result<void>> sent = co_await std::move(op);
  co_return sent;
}

// [SECTION] Blocks of text
//
// A batch's block of text lives until the processor has built its lines. Made on the
// blocking pool's threads and freed on the processor's, blocks freed by the allocator
// stay with the arena of the thread that made them, where another thread's next block
// does not find them: while the processor is behind the reader, the program then holds
// several times the text in flight. Blocks the processor is done with come back here
// instead, and the reader's next batch takes one: what the reader holds is what is in
// flight, and a few spare blocks.

class BlockPool : public std::enable_shared_from_this<BlockPool> {
 public:
  std::shared_ptr<std::string> take(std::size_t reserve) {
    std::unique_ptr<std::string> block;
    {
      std::lock_guard lock(mutex_);
      if (!spare_.empty()) {
        block = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    if (!block) block = std::make_unique<std::string>();
    block->clear();
    block->reserve(reserve);
    std::weak_ptr<BlockPool> pool = weak_from_this();
    return std::shared_ptr<std::string>(block.release(), [pool](std::string* done) {
      std::unique_ptr<std::string> owned(done);
      if (const auto p = pool.lock()) p->give_back(std::move(owned));
    });
  }

  // At the end of the file the spare blocks go: a tab that follows a quiet file keeps
  // none.
  void drop_spares() {
    std::vector<std::unique_ptr<std::string>> gone;
    std::lock_guard lock(mutex_);
    gone.swap(spare_);
  }

 private:
  static constexpr std::size_t kSpares = 8;

  void give_back(std::unique_ptr<std::string> block) {
    std::lock_guard lock(mutex_);
    if (spare_.size() < kSpares && block->capacity() <= 2 * kReadBatchBytes) {
      spare_.push_back(std::move(block));
    }
  }

  std::mutex mutex_;
  std::vector<std::unique_ptr<std::string>> spare_;
};

// [SECTION] One blocking batch

// What one hop on the blocking pool gives: the lines to send, converted, and
// whether the hop ended at the end of the file or at a read error.
struct ReadBatch {
  std::vector<IncomingLine> lines;
  bool pause = false;
  bool end_of_file = false;  // the pause is at the file's end, not after a read error
};

// The batch's lines are read into one block of text, which they then share: one
// allocation for the batch instead of one a line (made and freed on different threads).
// The block is sized by the batch before it, so that it seldom grows and holds little
// room it does not use.
ReadBatch read_batch(FileLineReader& reader, SavedLogLineLoop& loop, const BodyLineParser& parser,
                     std::size_t& block_hint, BlockPool& pool) {
  ReadBatch batch;
  std::shared_ptr<std::string> block = pool.take(block_hint);
  std::vector<std::pair<std::size_t, std::size_t>> spans;  // offset and size in the block
  spans.reserve(kReadBatchLines);
  for (std::size_t reads = 0; reads < kReadBatchLines && block->size() < kReadBatchBytes; ++reads) {
    const std::size_t at = block->size();
    LineRead read = reader.next_line_into(*block);
    const LineLoopStep step = loop.on_read(read);
    if (step == LineLoopStep::Send) spans.emplace_back(at, read.size);
    if (step != LineLoopStep::Send) block->resize(at);  // a dropped line leaves nothing
    if (step == LineLoopStep::Pause) {
      batch.pause = true;
      batch.end_of_file = read.kind == LineRead::Kind::EndOfFile;
      break;
    }
  }
  if (!batch.pause) block_hint = std::min(block->size() + block->size() / 8, kReadBatchBytes * 2);
  // The views are taken once the block has stopped growing.
  std::shared_ptr<const std::string> shared = std::move(block);
  const std::string_view all(*shared);
  batch.lines.reserve(spans.size());
  for (const auto& [offset, size] : spans) {
    batch.lines.push_back(parser.parse(shared, all.substr(offset, size)));
    // The reader has repaired the text; the processor need not scan it again.
    batch.lines.back().utf8_valid = true;
  }
  return batch;
}

// [SECTION] The start of the file

enum class Flow { Go, End };

template <typename Change>
void tell_status(SavedLogReadTask& task, Change change) {
  if (!task.status) return;
  change(*task.status);
  if (task.on_status) task.on_status();
}

// Sends a body line; a closed channel never opens again, so the task ends
// rather than read on into it.
boost::asio::awaitable<Flow> send_line(SavedLogReadTask& task, IncomingLine line) {
  ProcessorMessage message = ProcessorMessage::NewLine{std::move(line)};
  auto op = send_unless_stopped(task.line_tx, task.stop_rx, std::move(message));
  std::optional<Result<void>> sent = co_await std::move(op);
  if (!sent) co_return Flow::End;
  if (!sent->ok()) {
    QLOG_ERROR(kLog, "Could not send data: {}", sent->error().message());
    co_return Flow::End;
  }
  co_return Flow::Go;
}

// The header's facet columns, before any line, so every line is counted.
boost::asio::awaitable<Flow> initialize_facets(SavedLogReadTask& task,
                                               const LogFileMetadata& metadata) {
  const FacetColumns names = facet_columns(metadata.columns);
  if (names.empty()) co_return Flow::Go;
  QLOG_INFO(kLog, "Initializing facets for columns: {}", facet_set_text(names));
  ProcessorMessage message = ProcessorMessage::InitializeFacets{names};
  auto op = send_unless_stopped(task.line_tx, task.stop_rx, std::move(message));
  std::optional<Result<void>> sent = co_await std::move(op);
  if (!sent) co_return Flow::End;
  if (!sent->ok()) {
    QLOG_ERROR(kLog, "Could not send InitializeFacets: {}", sent->error().message());
  }
  co_return Flow::Go;
}

// Hands the opener what the header restores and, when the opener took it and
// has searches to put in place, waits until it has.
boost::asio::awaitable<Flow> hand_over(SavedLogReadTask& task, const SavedLogStart& start) {
  RestoredMetadata restored = restored_metadata(start);
  const bool restores_searches = restored.searches && !restored.searches->empty();
  // A refusal means the opener stopped waiting: it restores nothing then.
  if (!task.metadata_tx.send(std::move(restored)) || !restores_searches) co_return Flow::Go;
  auto op = until_stopped(task.stop_rx, task.restore_done.receive());
  std::optional<Result<bool>> done = co_await std::move(op);
  co_return done ? Flow::Go : Flow::End;
}

boost::asio::awaitable<Flow> read_start(Runtime& runtime, SavedLogReadTask& task,
                                        FileLineReader& reader,
                                        std::optional<BodyLineParser>& parser) {
  auto start_op = runtime.run_blocking([&reader] { return read_saved_log_start(reader); });
  SavedLogStart start = co_await std::move(start_op);
  parser.emplace(body_parser(start, task.separator_type, task.separator_count));
  if (start.metadata) {
    auto facets_op = initialize_facets(task, *start.metadata);
    if (co_await std::move(facets_op) == Flow::End) co_return Flow::End;
  }
  auto hand_over_op = hand_over(task, start);
  if (co_await std::move(hand_over_op) == Flow::End) co_return Flow::End;
  for (std::string& text : start.plain_lines) {
    IncomingLine line = parser->parse(std::move(text));
    line.utf8_valid = true;
    auto send_op = send_line(task, std::move(line));
    if (co_await std::move(send_op) == Flow::End) co_return Flow::End;
  }
  co_return Flow::Go;
}

}  // namespace

// [SECTION] The task

boost::asio::awaitable<Result<void>> read_saved_log_task(Runtime& runtime, SavedLogReadTask task) {
  QLOG_INFO(kLog, "Starting file stream");
  const std::filesystem::path& path = task.path;
  auto open_op = runtime.run_blocking([&path] { return FileLineReader::open(path); });
  Result<FileLineReader> opened = co_await std::move(open_op);
  if (!opened) {
    // The tab stays empty and says why.
    QLOG_WARN(kLog, "Failed to open file: {}", opened.error().full_text());
    tell_status(task, [&](SourceStatus& s) { s.set_failed(opened.error().full_text()); });
    co_return opened.error();
  }
  FileLineReader reader = std::move(opened).value();
  SavedLogLineLoop loop(std::chrono::steady_clock::now());
  std::optional<BodyLineParser> parser;

  auto start_op = read_start(runtime, task, reader, parser);
  Flow flow = co_await std::move(start_op);
  // The next batch is read while this one is sent: the file is read on the blocking
  // pool without waiting for the sends. A read still under way is awaited before the
  // task ends, as it uses the reader.
  std::size_t block_hint = 64 * 1024;
  const auto blocks = std::make_shared<BlockPool>();
  const auto start_read = [&runtime, &reader, &loop, &parser, &block_hint, &blocks] {
    return runtime.spawn(runtime.run_blocking([&reader, &loop, &parser, &block_hint, &blocks] {
      return read_batch(reader, loop, *parser, block_hint, *blocks);
    }));
  };
  std::optional<Promise<Result<ReadBatch>>> pending;
  while (flow == Flow::Go && !stop_seen(task.stop_rx)) {
    if (!pending) pending.emplace(start_read());
    auto read_op = pending->receive();
    Result<Result<ReadBatch>> read = co_await std::move(read_op);
    pending.reset();
    // Only a runtime that is shutting down refuses or cancels the read.
    if (!read || !*read) break;
    ReadBatch batch = std::move(*read).value();
    if (!batch.pause) pending.emplace(start_read());
    for (IncomingLine& line : batch.lines) {
      // While the channel has room a line goes in at once; a coroutine step per line
      // would cost more than the line's own work.
      if (stop_seen(task.stop_rx)) {
        flow = Flow::End;
        break;
      }
      ProcessorMessage message = ProcessorMessage::NewLine{std::move(line)};
      const TrySend tried = task.line_tx.try_send(message);
      if (tried == TrySend::Sent) continue;
      if (tried == TrySend::Closed) {
        QLOG_ERROR(kLog, "Could not send data: {}", kClosedChannelText);
        flow = Flow::End;
        break;
      }
      auto send_op =
          send_line(task, std::move(std::get<ProcessorMessage::NewLine>(message.value).line));
      flow = co_await std::move(send_op);
      if (flow == Flow::End) break;
    }
    // Told once the lines before the end are in the channel, so the tab turns from
    // a spinner into its table, empty or not.
    if (flow == Flow::Go && batch.end_of_file && task.status && !task.status->reached_end()) {
      tell_status(task, [](SourceStatus& s) { s.set_reached_end(); });
    }
    if (flow == Flow::Go && batch.pause) {
      blocks->drop_spares();
      auto pause_op = until_stopped(task.stop_rx, sleep_for(task.end_of_file_poll));
      if (!co_await std::move(pause_op)) flow = Flow::End;
    }
  }
  if (pending) {
    auto read_op = pending->receive();
    (void)co_await std::move(read_op);
  }
  QLOG_INFO(kLog, "Closing file stream");
  co_return Result<void>{};
}

}  // namespace quorvil
