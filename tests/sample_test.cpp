/*
 * Ties the checked-in sample to the code at both ends: its guide must equal the bytes built in
 * memory, and its expected outputs must equal what converting those built bytes in memory gives.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/disk_files.h"
#include "support/memory_io.h"
#include "support/sample_guide.h"

namespace ng2orv::testing {
namespace {

// The checked-in sample is what the builder writes, and it converts.
TEST(Sample, BundledGuideMatchesTheBuilderAndConverts) {
  EXPECT_EQ(slurp(NG2ORV_SAMPLE_DIR "/sample.ng"), sampleGuide());
  // The input is the built guide, not the file on disk, so a stale sample.ng fails only the
  // comparison above.
  const RunOutcome r =
      runInMemory(sampleGuide(), {.args = {"sample"}, .databaseName = "sample.ng"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.file("sample"), slurp(NG2ORV_SAMPLE_DIR "/expected/sample"));
  EXPECT_EQ(r.file("sample.bat"), slurp(NG2ORV_SAMPLE_DIR "/expected/sample.bat"));
  EXPECT_EQ(r.out, slurp(NG2ORV_SAMPLE_DIR "/expected/stdout.txt"));
  // The echo stands for standard error here, held apart from the report in out.
  EXPECT_EQ(r.echo, slurp(NG2ORV_SAMPLE_DIR "/expected/stderr.txt"));
}

}  // namespace
}  // namespace ng2orv::testing
