#include "convert/parallel_conversion.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "convert/caret_filter.h"
#include "guide/block_source.h"
#include "guide/reader.h"
#include "guide/section_table.h"
#include "util/text_buffer.h"

namespace ng2orv {

namespace {

// Chunks converted or being converted ahead of the one the main thread
// takes, per thread.
constexpr std::size_t kChunksPerWorker = 2;
// A worker's stack: the walk, the writer and a failure's unwinding.
constexpr std::size_t kWorkerStackBytes = std::size_t{512} << 10;

// The most text a chunk keeps: a few times what its bytes come to in a
// usual guide. A chunk of longer text (runs of spaces, a title as long as
// the file) is converted by the main thread, whose text passes on as it
// grows.
std::size_t chunkTextBytes(std::int64_t cutBytes) {
  return 4 * static_cast<std::size_t>(cutBytes) + (std::size_t{1} << 20);
}

// The progress lines and warnings of a chunk, kept for the main thread to
// print in order. The walk writes nothing else to the console.
class ConsoleLines final : public Console {
 public:
  void out(std::string_view text) override { lines += text; }
  void flushOut() override {}
  void echo(std::string_view) override {}
  void err(std::string_view) override {}
  int streamsOnFile(const std::string&) const override { return 0; }
  std::string lines;
};

// A chunk as a worker made it.
struct Chunk {
  TextBuffer text;
  TextBuffer batch;
  ConsoleLines console;
  WalkPoint end;
  CaretFilter filter;
  std::exception_ptr failed;
  ParallelWork work;
  bool done = false;  // under the lock
};

class Orchestra {
 public:
  Orchestra(ConvertTarget& t, InputFile& database, std::span<const WalkPoint> cuts,
            std::int64_t cutBytes, unsigned workers)
      : t_(t),
        database_(database),
        cuts_(cuts),
        workers_(workers),
        threads_(std::make_unique<HelperThread[]>(workers)),
        chunks_(std::make_unique<Chunk[]>(workers * kChunksPerWorker)),
        window_(workers * kChunksPerWorker),
        keepAtMost_(chunkTextBytes(cutBytes)),
        textRoom_(static_cast<std::size_t>(cutBytes + cutBytes / 4) + (std::size_t{1} << 16)) {}
  Orchestra(const Orchestra&) = delete;
  Orchestra& operator=(const Orchestra&) = delete;
  ~Orchestra() {
    {
      const std::lock_guard<std::mutex> lock(m_);
      stop_ = true;
    }
    freed_.notify_all();
    for (unsigned i = 0; i < workers_; ++i) threads_[i].join();
  }

  // Gives each worker a table of its own, whose counts it keeps, and
  // starts it; false when not one can start.
  bool start() {
    try {
      tables_ = std::make_unique<SectionTable[]>(workers_);
      for (unsigned i = 0; i < workers_; ++i) tables_[i] = t_.table.lookupCopy();
    } catch (const std::bad_alloc&) {
      return false;
    }
    unsigned started = 0;
    for (unsigned i = 0; i < workers_; ++i) {
      if (threads_[i].start([this, i] { run(tables_[i]); }, kWorkerStackBytes)) ++started;
    }
    return started != 0;
  }

  void convert(ParallelWork& work) {
    WalkPoint at = convertHead(t_);
    shown_ = shownBaseName(t_);
    {
      const std::lock_guard<std::mutex> lock(m_);
      start_ = at;
      startFilter_ = t_.filter;
      go_ = true;
    }
    freed_.notify_all();
    const std::size_t count = cuts_.size() + 1;
    for (std::size_t j = 0; j < count; ++j) {
      Chunk& c = chunks_[j % window_];
      {
        std::unique_lock<std::mutex> lock(m_);
        made_.wait(lock, [&] { return c.done; });
      }
      const bool fits = !c.failed && (j == 0 || (at == cuts_[j - 1] &&
                                                 t_.filter.actsBetweenTopicsAs(CaretFilter{})));
      if (fits) {
        take(c, work);
        at = c.end;
      } else {
        at = convertHere(j, at, work);
      }
      work.endedAt = at.position;
      {
        const std::lock_guard<std::mutex> lock(m_);
        c.done = false;
        ++taken_;
      }
      freed_.notify_all();
    }
  }

 private:
  WalkPoint until(std::size_t j) const { return j < cuts_.size() ? cuts_[j] : kWalkEnd; }
  // Where the reads of chunk j may end: at the cut after it, past which
  // its walk reads little.
  std::int64_t readsEndAt(std::size_t j) const { return j < cuts_.size() ? cuts_[j].position + 1 : -1; }

  // The chunk's lines and bytes, in their order.
  void take(Chunk& c, ParallelWork& work) {
    if (!c.console.lines.empty()) t_.console.out(c.console.lines);
    if (!c.batch.empty()) {
      t_.batch.put(c.batch.view());
      t_.batch.spill();
    }
    t_.output.passOn(c.text);
    t_.filter = c.filter;
    work.linksToNoSection += c.work.linksToNoSection;
    work.bytesRead += c.work.bytesRead;
    work.tableProbes += c.work.tableProbes;
    work.tableSteps += c.work.tableSteps;
    work.tableOperations += c.work.tableOperations;
  }

  // Chunk j converted on the main thread, from where the one before it
  // stopped, straight into the files and the console.
  WalkPoint convertHere(std::size_t j, const WalkPoint& from, ParallelWork& work) {
    GuideReader reader(database_, from.position, readsEndAt(j));
    ChunkTarget here{reader,         t_.table,       t_.length, t_.baseName, shown_,
                     t_.output.text(), &t_.output,   t_.batch.text(), &t_.batch, t_.console,
                     t_.filter};
    try {
      const WalkPoint end = convertChunk(here, from, j == 0, until(j));
      work.bytesRead += reader.steps();
      work.linksToNoSection += here.linksToNoSection;
      return end;
    } catch (...) {
      work.bytesRead += reader.steps();
      work.endedAt = reader.position();
      throw;
    }
  }

  // What each worker does: takes the next chunk while there is room for
  // it, and converts it.
  void run(SectionTable& table) {
    for (;;) {
      std::size_t j = 0;
      {
        std::unique_lock<std::mutex> lock(m_);
        freed_.wait(lock, [&] {
          return stop_ || (go_ && (next_ > cuts_.size() || next_ < taken_ + window_));
        });
        if (stop_ || next_ > cuts_.size()) return;
        j = next_++;
      }
      Chunk& c = chunks_[j % window_];
      try {
        make(j, c, table);
      } catch (...) {
        c.failed = std::current_exception();
      }
      {
        const std::lock_guard<std::mutex> lock(m_);
        c.done = true;
      }
      made_.notify_all();
    }
  }

  void make(std::size_t j, Chunk& c, SectionTable& table) {
    // Room for the text of a usual chunk at once: it is not grown by
    // copies on the way.
    c.text.reserve(textRoom_);
    c.text.clear();
    c.batch.clear();
    c.console.lines.clear();
    c.failed = nullptr;
    const WalkPoint from = j == 0 ? start_ : cuts_[j - 1];
    c.filter = j == 0 ? startFilter_ : CaretFilter{};
    const std::uint64_t probes = table.probes();
    const std::uint64_t steps = table.steps();
    const std::uint64_t operations = table.operations();
    GuideReader reader(database_, from.position, readsEndAt(j));
    ChunkTarget target{reader,  table,   t_.length, t_.baseName, shown_,        c.text,
                       nullptr, c.batch, nullptr,   c.console,   c.filter, keepAtMost_};
    c.end = convertChunk(target, from, j == 0, until(j));
    c.work.linksToNoSection = target.linksToNoSection;
    c.work.bytesRead = reader.steps();
    c.work.tableProbes = table.probes() - probes;
    c.work.tableSteps = table.steps() - steps;
    c.work.tableOperations = table.operations() - operations;
  }

  ConvertTarget& t_;
  InputFile& database_;
  const std::span<const WalkPoint> cuts_;
  const unsigned workers_;
  std::unique_ptr<SectionTable[]> tables_;  // one for each worker
  std::unique_ptr<HelperThread[]> threads_;
  std::unique_ptr<Chunk[]> chunks_;  // chunk j in chunks_[j % window_]
  const std::size_t window_;
  const std::size_t keepAtMost_;
  const std::size_t textRoom_;
  // Set before go_, read by the workers after it.
  WalkPoint start_;
  CaretFilter startFilter_;
  std::string shown_;
  std::mutex m_;
  std::condition_variable made_;   // a chunk made
  std::condition_variable freed_;  // a chunk taken, the start, or the end
  std::size_t next_ = 0;   // the next chunk to make
  std::size_t taken_ = 0;  // chunks taken by the main thread
  bool go_ = false;
  bool stop_ = false;
};

}  // namespace

std::size_t parallelMemoryBytes(unsigned workers, std::int64_t cutBytes) {
  // Each chunk's text, at its longest, and each worker's stack and reader.
  const std::size_t chunk = chunkTextBytes(cutBytes);
  return workers * (kChunksPerWorker * chunk + kWorkerStackBytes + roomForBlock(std::size_t{1} << 18));
}

bool convertInParallel(ConvertTarget& target, InputFile& database,
                       std::span<const WalkPoint> cuts, std::int64_t cutBytes, unsigned workers,
                       ParallelWork& work) {
  // What only makes the run faster must not make it fail: without the
  // memory for it the pass runs on one thread.
  std::unique_ptr<Orchestra> orchestra;
  try {
    orchestra = std::make_unique<Orchestra>(target, database, cuts, cutBytes, workers);
    if (!orchestra->start()) return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  orchestra->convert(work);
  return true;
}

}  // namespace ng2orv
