// The putting in place of a run's two outputs, both or neither: the one
// home of that protocol, its signal hold, the take-back of the first file
// when the second cannot follow, the backups of the earlier files, and the
// letting go of what the take-back would have needed.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace ng2orv {

// The names under which the earlier files are kept, once both new ones are
// in place; "" for an entry that is not to be kept. A backup name that is
// numbered is taken only where no entry has it (the commit then tries the
// next number); a simple one replaces an earlier backup.
struct Backup {
  std::string name;
  bool numbered = false;
};

// What the commit of one output came to, for its message.
struct CommitFailure {
  // The output whose step failed, and the system's reason; null when both
  // files are in place.
  OutputFile* failed = nullptr;
  std::string reason;
  // The lines that must follow the first: the take-back that failed, or
  // each backup that could not be made; none for none.
  std::vector<std::string> also;
  // True when both new files are in place, but an earlier one could not
  // be kept under its backup name (`also` says where each is).
  bool placed = false;
};

// The signals that end a run are held from the start of the commit until
// it is destroyed: a signal that arrives meanwhile takes effect once the
// owner has told the outcome (the success message, flushed), so that the
// files are either both the earlier ones or both the new ones. The helper
// threads must be done before it begins.
class OutputCommit {
 public:
  explicit OutputCommit(FileSystem& files) : files_(files) { files_.holdSignals(true); }
  ~OutputCommit() { files_.holdSignals(false); }
  OutputCommit(const OutputCommit&) = delete;
  OutputCommit& operator=(const OutputCommit&) = delete;

  // Puts `first` in place, then `second`: when `first` cannot be put in
  // place, `second` is not tried, and when `second` cannot, `first` is
  // taken back. Without `mayReplace` no entry is replaced, even one that
  // appears meanwhile. Where backup names are given, the earlier entries
  // take them once both files are in place.
  CommitFailure run(OutputFile& first, const std::string& firstName, const Backup& firstBackup,
                    OutputFile& second, const std::string& secondName,
                    const Backup& secondBackup, bool mayReplace);

  // The next numbered backup name of `entry` among the names of its
  // directory: ENTRY.~N~ with N one more than the highest there (N in
  // digits with no leading 0), 1 when there is none.
  static std::string nextNumbered(const std::string& entry, const std::vector<std::string>& names);

 private:
  FileSystem& files_;
};

}  // namespace ng2orv
