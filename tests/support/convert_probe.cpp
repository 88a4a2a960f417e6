/*
 * Runs the converter in memory and cuts the banner and the closing batch line from the results,
 * each only where it stands exactly as expected.
 */
#include "support/convert_probe.h"

#include "run/driver.h"
#include "support/memory_io.h"

namespace ng2orv::testing {

ConvertProbe convertWhole(const std::string& database, const std::string& baseName) {
  const RunOutcome r = runInMemory(database, baseName, baseName + ".ng");
  ConvertProbe p;
  const std::string banner = bannerText();
  p.out = r.out.compare(0, banner.size(), banner) == 0 ? r.out.substr(banner.size()) : r.out;
  p.echo = r.echo;
  p.output = r.file(baseName);
  p.batch = r.file(baseName + ".bat");
  const std::string closing = "ngml " + baseName + "\r\n";
  if (p.batch.size() >= closing.size() &&
      p.batch.compare(p.batch.size() - closing.size(), closing.size(), closing) == 0) {
    p.batch.resize(p.batch.size() - closing.size());
  }
  const std::size_t error = p.out.find("\n\nERROR ");
  // The marker is 8 characters long, so stoi starts at the number: "ERROR 12" gives 12. Without
  // digits there it throws.
  if (error != std::string::npos) p.failure = std::stoi(p.out.substr(error + 8));
  return p;
}

}  // namespace ng2orv::testing
