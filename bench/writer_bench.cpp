// The writing of long-entry texts alone, on one thread: the texts of the
// large guides, stored as a guide stores them, written whole by the text
// writer again and again. It reports the best time per input byte; it
// never judges it.
//
//   ng2orv_writer_bench [--mb 64] [--runs 15] [--way baseline|wide]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "convert/text_writer.h"
#include "guide/layout.h"
#include "large_guide.h"

using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
  std::size_t mb = 64;
  int runs = 15;
  ng2orv::TextWriter::Way way = ng2orv::TextWriter::fastestWay();
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--mb") {
      mb = static_cast<std::size_t>(std::atoi(argv[i + 1]));
    } else if (a == "--runs") {
      runs = std::atoi(argv[i + 1]);
    } else if (a == "--way" && (std::string(argv[i + 1]) == "baseline" || std::string(argv[i + 1]) == "wide")) {
      way = std::string(argv[i + 1]) == "wide" ? ng2orv::TextWriter::Way::Wide
                                               : ng2orv::TextWriter::Way::Baseline;
    } else {
      std::fprintf(stderr, "usage: ng2orv_writer_bench [--mb N] [--runs N] [--way baseline|wide]\n");
      return 2;
    }
  }
  // Every text as stored, with the two bytes after it that a walk may take
  // and the slack that a block may read past them.
  const std::vector<std::string> texts = ng2orv::bench::longTexts(mb << 20);
  std::vector<std::uint8_t> stored;
  std::vector<std::pair<std::size_t, std::size_t>> at;
  std::size_t bytes = 0;
  for (const std::string& text : texts) {
    at.emplace_back(stored.size(), text.size());
    for (const char c : text) stored.push_back(static_cast<std::uint8_t>(c) ^ ng2orv::kEntryKey);
    stored.insert(stored.end(), 2 + ng2orv::kStoredSlack, ng2orv::kEntryKey);
    bytes += text.size();
  }

  ng2orv::TextBuffer out;
  out.reserve(std::size_t{4} << 20);
  std::vector<double> times;
  std::size_t written = 0;
  for (int r = 0; r <= runs; ++r) {
    ng2orv::CaretFilter filter;
    bool lineEmpty = true;
    written = 0;
    const auto start = Clock::now();
    for (const auto& [offset, t] : at) {
      {
        ng2orv::TextWriter w(filter, false, lineEmpty, out, t);
        w.writeWholeText(ng2orv::StoredBytes{stored.data() + offset, t + 2}, t, way);
        w.done();
      }
      if (out.size() > (std::size_t{2} << 20)) {
        written += out.size();
        out.clear();
      }
    }
    written += out.size();
    out.clear();
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    if (r > 0) times.push_back(s);
  }
  std::sort(times.begin(), times.end());
  // Without the wide way the writer takes the baseline.
  const bool wide = way == ng2orv::TextWriter::Way::Wide && ng2orv::TextWriter::canUse(way);
  std::printf("%s way: %.1f MB of text in %zu texts, %.1f MB written; best %.3f ns/byte, median %.3f ns/byte\n",
              wide ? "wide" : "baseline", static_cast<double>(bytes) / 1e6,
              at.size(), static_cast<double>(written) / 1e6,
              times.front() * 1e9 / static_cast<double>(bytes),
              times[times.size() / 2] * 1e9 / static_cast<double>(bytes));
  return 0;
}
