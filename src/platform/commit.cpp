#include "platform/commit.h"

#include <utility>
#include <vector>

namespace ng2orv {

namespace {

// The digits N of a name "FILE.~N~" beside `file`, "" when it is no
// numbered backup of it. N has no leading 0 and any number of digits.
std::string backupNumber(const std::string& file, const std::string& name) {
  const std::string head = file + ".~";
  if (name.size() < head.size() + 2 || name.compare(0, head.size(), head) != 0) return {};
  if (name.compare(name.size() - 1, 1, "~") != 0) return {};
  std::string digits = name.substr(head.size(), name.size() - head.size() - 1);
  if (digits.empty() || digits[0] == '0') return {};
  for (const char c : digits) {
    if (c < '0' || c > '9') return {};
  }
  return digits;
}

// Whether the number `a` is below `b`, both digits with no leading 0.
bool below(const std::string& a, const std::string& b) {
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// One more than the number `digits` ("" for 0).
std::string oneMore(std::string digits) {
  for (std::size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return digits;
    }
    digits[i] = '0';
  }
  return "1" + digits;
}

std::string keptAsText(OutputFile& file) {
  const std::string kept = file.earlierKeptAs();
  return kept.empty() ? std::string() : "; it is kept as '" + kept + "'";
}

}  // namespace

std::string OutputCommit::nextNumbered(const std::string& entry,
                                       const std::vector<std::string>& names) {
  const std::string file = entry.substr(fileNameStart(entry));
  std::string highest;
  for (const std::string& name : names) {
    std::string n = backupNumber(file, name);
    if (below(highest, n)) highest = std::move(n);
  }
  return entry + ".~" + oneMore(highest) + "~";
}

CommitFailure OutputCommit::run(OutputFile& first, const std::string& firstName,
                                const Backup& firstBackup, OutputFile& second,
                                const std::string& secondName, const Backup& secondBackup,
                                bool mayReplace) {
  CommitFailure result;
  auto fail = [&](OutputFile& file) {
    result.failed = &file;
    result.reason = file.failure();
    return result;
  };
  // Before any name changes: the earlier first file is kept while the
  // second is still to come, and each earlier file that is to be backed
  // up. Only the first may need taking back; without a backup the earlier
  // second file is simply replaced. The second is made ready first, as
  // its write-back may take a while to start, and the earlier first file
  // is linked last: a kill that nothing can hold then finds it under a
  // hidden name for as short a time as can be. Without backups a first
  // file that cannot be kept (no hard links) is no failure: it just cannot
  // be taken back.
  const bool backups = !firstBackup.name.empty() || !secondBackup.name.empty();
  if (!second.prepare(!secondBackup.name.empty())) return fail(second);
  if (!first.prepare(mayReplace) && backups) {
    second.dropEarlier();
    return fail(first);
  }
  if (!first.putInPlace(mayReplace)) {
    first.dropEarlier();
    second.dropEarlier();
    return fail(first);
  }
  if (!second.putInPlace(mayReplace)) {
    fail(second);
    second.dropEarlier();
    if (!first.takeBack()) {
      const std::string kept = first.earlierKeptAs();
      result.also.push_back(kept.empty()
                                ? "cannot remove '" + firstName + "': " + first.failure()
                                : "cannot put back '" + firstName + "': " + first.failure() +
                                      "; the earlier one is kept as '" + kept + "'");
    }
    return result;
  }
  // Both are in place: the earlier files take their backup names, or go.
  const std::pair<OutputFile*, const Backup*> kept[] = {{&first, &firstBackup},
                                                        {&second, &secondBackup}};
  const std::string* names[] = {&firstName, &secondName};
  for (int i = 0; i < 2; ++i) {
    OutputFile& file = *kept[i].first;
    const Backup& backup = *kept[i].second;
    if (backup.name.empty() || file.earlierKeptAs().empty()) {
      file.dropEarlier();
      continue;
    }
    bool done = false;
    std::string name = backup.name;
    if (!backup.numbered) {
      done = file.keepEarlierAs(name, true);
    } else {
      const std::string directory = name.substr(0, fileNameStart(name));
      // A number taken meanwhile gives way to the next; any other failure
      // is told.
      for (int attempt = 0; attempt < 100 && !done; ++attempt) {
        done = file.keepEarlierAs(name, false);
        if (done || !files_.hasEntry(name)) break;
        name = nextNumbered(*names[i], files_.entryNames(directory));
      }
    }
    if (done) continue;
    if (!result.placed) {
      result.placed = true;
      result.failed = &file;
      result.reason = file.failure();
    }
    result.also.push_back("cannot keep '" + *names[i] + "' as '" + name + "': " +
                          file.failure() + keptAsText(file));
  }
  return result;
}

}  // namespace ng2orv
