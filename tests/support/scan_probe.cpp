/*
 * Scans a database held in memory and records how it went, turning a RunFailure into data that a
 * test can inspect.
 */
#include "support/scan_probe.h"

#include "guide/reader.h"
#include "run/error_report.h"
#include "scan/scan_pass.h"
#include "support/bytes_reader.h"
#include "support/memory_io.h"

namespace ng2orv::testing {

ScanProbe scanOnly(const std::string& database) {
  ScanProbe p;
  BytesReader reader(database, {.started = false});
  GuideReader& r = *reader;
  MemoryConsole console;
  const auto length = static_cast<std::int64_t>(database.size());
  try {
    scanPass(r, p.table, length, console);
  } catch (const RunFailure& f) {
    p.failure = f;
    // A console of its own keeps the report out of what the scan itself printed.
    MemoryConsole report;
    printErrorReport(report, f, r.position(), p.table, length);
    p.report = report.stdoutText();
  }
  p.console = console.stdoutText();
  p.position = r.position();
  p.atEnd = r.atEnd();
  return p;
}

std::vector<std::int64_t> slots(const SectionTable& t) {
  std::vector<std::int64_t> v;
  // The bound is inclusive to take in the sentinel: a count of 3 gives four values.
  for (int i = 0; i <= t.count(); ++i) v.push_back(t.slot(i));
  return v;
}

}  // namespace ng2orv::testing
