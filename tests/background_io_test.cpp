// Reading ahead and writing behind on threads of their own must change
// nothing that a run shows: every run here is made twice, with the reads
// and writes made in place and with both on threads, and must come out the
// same in every byte and count, whatever fails on the way.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#ifdef __linux__
#include <pthread.h>
#include <signal.h>
#endif

#include "guide/reader.h"
#include "support/book_guide.h"
#include "support/guide_builder.h"
#include "support/bytes_reader.h"
#include "support/memory_io.h"
#include "platform/platform.h"
#ifdef __linux__
#include "platform/posix/ending_signals.h"
#endif

namespace ng2orv::testing {
namespace {

// The blocks read ahead in these runs: the least the reader takes, so that
// the runs meet many of their ends. The program's own are larger.
constexpr std::size_t kBlock = std::size_t{1} << 16;

// Four times the blocks that the reader keeps ahead, and more than the
// buffer that each output passes on at once.
const std::string& book() {
  static const std::string bytes = bookGuide(60, 8, 2600, 1);
  return bytes;
}

// A run with the reads and writes in place (block 0), or on threads with
// blocks of that size, read by that many threads.
RunOutcome runWith(const std::string& database,
                   const std::function<void(MemoryFileSystem&)>& faults, std::size_t block,
                   unsigned readers = 2) {
  RunSetup setup;
  faults(setup.files);
  setup.files.readPlan = block != 0 ? ReadPlan::aheadOnThreads(block, readers) : ReadPlan::inPlace();
  setup.files.backgroundWrites = block != 0;
  return runInMemory(database, std::move(setup));
}

void expectSameRun(const RunOutcome& a, const RunOutcome& b) {
  EXPECT_EQ(runDifference(a, b), "") << b.out.substr(0, 2000);
}

TEST(BackgroundIo, TheBookConvertsAcrossManyBlocksAndBuffers) {
  const RunOutcome r = runWith(book(), [](MemoryFileSystem&) {}, kBlock);
  ASSERT_EQ(r.status, 0) << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
  EXPECT_GT(book().size(), 16 * kBlock);
  EXPECT_GT(r.file("guide").size(), std::size_t{1} << 20);
  EXPECT_NE(r.file("guide.bat").find("ngc guid_"), std::string::npos);
  EXPECT_NE(r.out.find("SUCCESSFUL - Created 60 source files !"), std::string::npos);
}

TEST(BackgroundIo, SameRunAsReadsAndWritesInPlace) {
  const std::string& db = book();
  const std::size_t block = kBlock;
  const auto failAt = [](std::size_t at) {
    return [at](MemoryFileSystem& fs) { fs.failReadsAt["guide.ng"] = at; };
  };
  GuideBuilder small;
  small.menu("Guide", {{"One", Target::entry(1)}, {"Two", Target::entry(3)}});
  small.shortEntry({{"a", Target::entry(2)}, {"b", Target::entry(4)}});
  small.longEntry({"a"});
  small.longEntry({"two"});
  small.longEntry({"b"});
  const struct {
    const char* name;
    std::string database;
    std::function<void(MemoryFileSystem&)> faults;
  } cases[] = {
      {"the book", db, [](MemoryFileSystem&) {}},
      {"a small guide", small.bytes(), [](MemoryFileSystem&) {}},
      {"an empty file", "", [](MemoryFileSystem&) {}},
      {"the header alone", db.substr(0, 378), [](MemoryFileSystem&) {}},
      {"cut in the middle", db.substr(0, db.size() / 2), [](MemoryFileSystem&) {}},
      {"handed out in odd pieces", db, [](MemoryFileSystem& fs) { fs.readPiece = 4093; }},
      {"handed out a byte less than a block", db, [](MemoryFileSystem& fs) { fs.readPiece = block - 1; }},
      {"the first read fails", db, [](MemoryFileSystem& fs) { fs.failFirstRead.insert("guide.ng"); }},
      {"reads fail in the header", db, failAt(100)},
      {"reads fail at a block's last byte", db, failAt(block - 1)},
      {"reads fail at a block's start", db, failAt(block)},
      {"reads fail past the blocks read ahead", db, failAt(5 * block + 17)},
      {"reads fail at the last byte", db, failAt(db.size() - 1)},
      {"reads fail at the end", db, failAt(db.size())},
      {"the file shrinks before the conversion", db,
       [&](MemoryFileSystem& fs) { fs.shrinkAt["guide.ng"] = db.size() / 3; }},
      {"memory runs out in the scan", db,
       [&](MemoryFileSystem& fs) { fs.outOfMemoryAt["guide.ng"] = {1, 3 * block + 5}; }},
      {"memory runs out in the conversion", db,
       [&](MemoryFileSystem& fs) { fs.outOfMemoryAt["guide.ng"] = {2, db.size() - 10}; }},
      {"the output's writes fail", db, [](MemoryFileSystem& fs) { fs.failWrites.insert("guide"); }},
      {"the batch file's writes fail", db, [](MemoryFileSystem& fs) { fs.failWrites.insert("guide.bat"); }},
      {"the output's first write fails", db,
       [](MemoryFileSystem& fs) { fs.failFirstWrite.insert("guide"); }},
      {"the output's close fails", db, [](MemoryFileSystem& fs) { fs.failClose.insert("guide"); }},
      {"the output cannot be put in place", db,
       [](MemoryFileSystem& fs) { fs.failReplace.insert("guide"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunOutcome inPlace = runWith(c.database, c.faults, 0);
    // Blocks of a size that is no power of two are made one.
    for (const std::size_t blockBytes : {kBlock, kBlock + 1, kDiskBlockBytes}) {
      SCOPED_TRACE(std::to_string(blockBytes) + " bytes");
      expectSameRun(inPlace, runWith(c.database, c.faults, blockBytes));
    }
    // One thread, and the most the plan gives.
    for (const unsigned readers : {1U, ReadPlan::kMostReadThreads}) {
      SCOPED_TRACE(std::to_string(readers) + " threads");
      expectSameRun(inPlace, runWith(c.database, c.faults, kBlock, readers));
    }
  }
}

// The reader alone, on a file of several blocks: the same calls give the
// same bytes, places and failures with the blocks read ahead as with reads
// made when they are needed, in random sequences that cross the blocks'
// ends, look ahead into the blocks on their way and beyond them, and
// rewind.
TEST(BackgroundIo, TheReaderMatchesReadsInPlace) {
  const std::size_t block = kBlock;
  std::string bytes(6 * block + 1234, '\0');
  std::mt19937 fill(4);
  for (char& c : bytes) c = static_cast<char>(fill() % 7 == 0 ? 0x1A : fill() % 256);

  // One sequence of calls, from `seed`, on a reader over `fs`; what it saw.
  auto trace = [&](const MemoryFileSystem& fs, bool ahead, std::uint32_t seed) {
    BytesReader reader(bytes,
                       {.piece = fs.readPiece, .blocksAhead = ahead ? block : 0, .started = false},
                       fs);
    GuideReader& r = *reader;
    std::mt19937 rng(seed);
    std::string seen;
    auto place = [&] {
      seen += "@" + std::to_string(r.position()) + (r.atEnd() ? "e" : "") +
              (r.exhausted() ? "x" : "") + " ";
    };
    try {
      r.prime();
      r.rewind();
      for (int op = 0; op < 300; ++op) {
        const auto what = rng() % 100;
        if (what < 30) {
          seen += std::to_string(r.readByte());
        } else if (what < 40) {
          seen += std::to_string(r.readLong());
        } else if (what < 55) {
          // To just before, on or after a block's end, or anywhere.
          const std::int64_t next = r.position() + 1;
          const std::int64_t edge = (next / static_cast<std::int64_t>(block) + 1) * static_cast<std::int64_t>(block);
          const int n = rng() % 2 ? static_cast<int>(edge - next) + static_cast<int>(rng() % 5) - 2
                                  : static_cast<int>(rng() % 300000);
          r.skip(n);
        } else if (what < 75) {
          const std::size_t n = 1 + rng() % kMaxEnsure;
          r.ensure(n);
          const StoredBytes b = r.buffered();
          const std::size_t have = std::min(b.size, n);
          const std::size_t left = bytes.size() - static_cast<std::size_t>(r.position() + 1);
          seen += have >= std::min(n, left) ? "ok" : "short";
          std::uint32_t sum = 0;
          for (std::size_t i = 0; i < have; ++i) sum = sum * 31 + static_cast<std::uint32_t>(b.decoded(i));
          seen += std::to_string(sum);
          r.advance(have == 0 ? 0 : rng() % (have + 1));
        } else if (what < 95) {
          const std::int64_t next = r.position() + 1;
          const std::int64_t deltas[] = {-3, 0, 1, static_cast<std::int64_t>(block),
                                         static_cast<std::int64_t>(block) - next % static_cast<std::int64_t>(block),
                                         static_cast<std::int64_t>(rng() % (5 * block)),
                                         static_cast<std::int64_t>(rng() % (8 * block))};
          seen += "[" + std::to_string(r.byteAt(next + deltas[rng() % 7])) + "]";
        } else {
          r.rewind();
          seen += "rewound";
        }
        place();
      }
    } catch (const ReadFailure& failure) {
      seen += "failed: " + failure.reason;
      place();
    } catch (const std::bad_alloc&) {
      seen += "out of memory";
      place();
    }
    return seen;
  };

  for (std::uint32_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE(seed);
    MemoryFileSystem fs;
    std::mt19937 pick(seed * 7919);
    switch (seed % 6) {
      case 0: fs.readPiece = 1 + pick() % 70000; break;
      case 1: fs.failReadsAt["db"] = pick() % bytes.size(); break;
      case 2: fs.failReadsAt["db"] = (1 + pick() % 6) * block + pick() % 3 - 1; break;
      case 3: fs.outOfMemoryAt["db"] = {1 + static_cast<int>(pick() % 2), pick() % bytes.size()}; break;
      case 4: fs.shrinkAt["db"] = pick() % bytes.size(); break;
      default: break;
    }
    const std::string inPlace = trace(fs, false, seed);
    const std::string ahead = trace(fs, true, seed);
    EXPECT_TRUE(inPlace == ahead) << "in place: " << inPlace.substr(0, 3000)
                                  << "\nahead:    " << ahead.substr(0, 3000);
  }
}

#ifdef __linux__
// A helper thread runs on a stack of its own size, not the system's 8 MiB,
// which would count against a limit on the process's data, and takes no
// signal but those of its own faults; the thread that starts it keeps its
// mask.
TEST(BackgroundIo, HelperThreadsHaveSmallStacksAndTakeOnlyTheirFaults) {
  sigset_t before;
  pthread_sigmask(SIG_SETMASK, nullptr, &before);
  std::size_t stack = 0;
  sigset_t mask;
  sigemptyset(&mask);
  HelperThread t;
  ASSERT_TRUE(t.start([&] {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstacksize(&attr, &stack);
      pthread_attr_destroy(&attr);
    }
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  }));
  t.join();
  EXPECT_GE(stack, kHelperStackBytes);
  EXPECT_LE(stack, std::size_t{128} << 10);
  forEachCrashSignal([&](int sig) { EXPECT_FALSE(sigismember(&mask, sig)) << sig; });
  forEachAsyncEndingSignal([&](int sig) { EXPECT_TRUE(sigismember(&mask, sig)) << sig; });
  sigset_t after;
  pthread_sigmask(SIG_SETMASK, nullptr, &after);
  for (int sig = 1; sig < NSIG; ++sig) {
    EXPECT_EQ(sigismember(&after, sig), sigismember(&before, sig)) << sig;
  }
}
#endif

}  // namespace
}  // namespace ng2orv::testing
