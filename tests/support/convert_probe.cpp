#include "support/convert_probe.h"

#include "convert/convert_pass.h"
#include "guide/reader.h"
#include "util/file_writer.h"
#include "scan/scan_pass.h"
#include "support/memory_io.h"

namespace ng2orv::testing {

ConvertProbe convertOnly(const std::string& database, const std::string& baseName) {
  ConvertProbe p;
  MemoryFileSystem fs;
  fs.files["db"] = database;
  auto file = fs.openRead("db");
  GuideReader r(*file);
  MemoryConsole console;
  FileWriter output(fs.openWrite("out"));
  FileWriter batch(fs.openWrite("bat"));
  CaretFilter filter;
  ItemScratch scratch;
  const auto length = static_cast<std::int64_t>(database.size());
  try {
    ScanState state;
    scanMenus(r, p.table, length, console, state);
    scanSections(r, p.table, console, state);
    ConvertTarget target{r, p.table, length, baseName, output, batch, console, filter, {}};
    convertPass(target, &scratch);
  } catch (const RunFailure& f) {
    p.failure = f;
  }
  output.flush();
  batch.flush();
  p.out = console.stdoutText();
  p.echo = console.stderrText();
  p.output = fs.files["out"];
  p.batch = fs.files["bat"];
  p.itemLines = scratch.itemLines();
  return p;
}

}  // namespace ng2orv::testing
