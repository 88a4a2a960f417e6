#!/usr/bin/env python3
"""Plants faults in the converter one at a time and runs the test suite on
each: a fault that no test notices survives. Prints one line per fault and
the survivors at the end.

    tools/mutation_check.py [--jobs N] [--only NAME,...] [--keep DIR]

The tree is copied (as committed in HEAD, with the working tree's changes)
into a scratch directory, configured once, and built again after each
fault; the checkout itself is never touched. A full run takes some
minutes. Add a fault below when a test is written to catch one: each is a
file, a piece of code that occurs there exactly once, and what it becomes.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

FAULTS = [
    ("flush-no-op", "src/util/file_writer.h",
     "    if (!buf_.empty()) pass();\n    if (behind_) behind_->wait();",
     "    if (false) pass();\n    if (behind_) behind_->wait();",
     "a writer's flush passes nothing on"),
    ("writer-behind-without-memory", "src/util/write_behind.h",
     "    } catch (const std::bad_alloc&) {\n      return nullptr;\n    }",
     "    } catch (const std::bad_alloc&) {\n      throw;\n    }",
     "a writer that cannot have the buffers to write behind ends the run out of memory"),
    ("helper-threads-on-large-stacks", "src/platform/platform.h",
     "inline constexpr std::size_t kHelperStackBytes = std::size_t{64} << 10;",
     "inline constexpr std::size_t kHelperStackBytes = std::size_t{8} << 20;",
     "each helper thread reserves the system's usual stack, against the data limit"),
    ("sticky-error-cleared", "src/util/file_writer.h",
     "    if (!failed_ && !closed_ && !file_->write(bytes.view())) fail();",
     "    if (!closed_ && !file_->write(bytes.view())) { fail(); } else { failed_ = false; }",
     "a writer forgets a failed write once a later one succeeds"),
    ("fast-text-too-short", "src/guide/long_text.h",
     "      if (b.size >= need) {",
     "      if (b.size + 2 >= need) {",
     "a whole text is taken without the two bytes after it"),
    ("read-ahead-drops-a-byte", "src/guide/blocks_in_place.cpp",
     "  return {front, have + filled, nullptr};",
     "  return {front + (have > 0 ? 1 : 0), have + filled - (have > 0 ? 1 : 0), nullptr};",
     "reading ahead loses the first byte left in the buffer"),
    ("read-ahead-on-threads-drops-a-byte", "src/guide/blocks_read_ahead.cpp",
     "  return {front, size, size < n && next->last ? &next->end : nullptr};",
     "  return {front + (have > 0 ? 1 : 0), size - (have > 0 ? 1 : 0),\n"
     "          size < n && next->last ? &next->end : nullptr};",
     "reading ahead across blocks read on threads loses the first byte left"),
    ("blocks-out-of-order", "src/guide/blocks_read_ahead.cpp",
     "    while (!ended_ && produced_ < claimed_ && blocks_[produced_ % blockCount_].ready) {",
     "    while (!ended_ && produced_ < claimed_) {",
     "a block read on a thread is handed out before it is read"),
    ("read-ahead-takes-the-last-memory", "src/guide/reader.cpp",
     "      if (ahead->start() && memoryLeft(ahead->memoryBytes())) return ahead;",
     "      if (ahead->start()) return ahead;",
     "the blocks read ahead take memory that the rest of the run needs in place"),
    ("text-writer-taken-in-turns", "src/convert/text_block.h",
     "  const std::uint64_t taken = code ^ (would | first);",
     "  const std::uint64_t taken = ((would << 1) | first) | (code & 0);",
     "every byte that would take the next takes it, also when it is taken"),
    ("text-writer-empty-line-missed", "src/convert/text_steps.h",
     "      steps[offsetOf(shape, kind, 1) / sizeof(Step)] = stepOf(shape & ~1u, kind);",
     "      steps[offsetOf(shape, kind, 1) / sizeof(Step)] = stepOf(shape, kind);",
     "a line with text before its end is written as an empty one"),
    ("scan-end-parity", "src/scan/skipped_text.h",
     "  return (t - from) % 2 == 1 ? t + 1 : t;",
     "  return (t - from) % 2 == 0 && from != t ? t + 1 : t;",
     "the scan takes the wrong markers of a stretch of 0xFF for counts"),
    ("scan-end-last-byte-only", "src/scan/skipped_text.h",
     "  while (from > 0 && b.data[from - 1] == kStoredSpaceRun) --from;",
     "  if (from > 0 && b.data[from - 1] == kStoredSpaceRun) --from;",
     "the scan looks only at the text's last byte"),
    ("run-count-not-skipped", "src/convert/text_steps.h",
     "        kindOf(next == 0 ? kRunThenLineEnd : next <= 32 ? kSpaces : kLongSpaces, true);",
     "        kindOf(next == 0 ? kRunThenLineEnd : next <= 32 ? kSpaces : kLongSpaces, false);",
     "the conversion's whole texts do not skip a run's count byte"),
    ("caret-takes-a-line-end", "src/convert/text_block.h",
     "  return nextInText && *next != kStoredTextEnd && *next != kStoredSpaceRun;",
     "  return nextInText && *next != kStoredSpaceRun;",
     "a caret takes the line end after it as the character of an escape"),
    ("zero-run-no-line-end", "src/guide/long_text.h",
     "    spaces(1);\n    lineEnd();",
     "    spaces(1);\n    (void)lineEnd;",
     "a run of count 0 does not end its line"),
    ("plain-text-ignores-pending-caret", "src/convert/text_writer.cpp",
     "  if (rules_.filter.caretPending()) {\n    rules_.put(text.decoded(0), out_);",
     "  if (false) {\n    rules_.put(text.decoded(0), out_);",
     "the text writer's plain stretches ignore a caret left pending"),
    ("bold-left-open-at-line-end", "src/convert/caret_filter.h",
     "    if (phraseOpen<Phrases::Autotype>()) {\n      markPhrase<Phrases::Autotype>(false, out);",
     "    if (false) {\n      markPhrase<Phrases::Autotype>(false, out);",
     "a bold phrase runs on across the end of its line"),
    ("all-prompts-linked", "src/guide/entries.h",
     "          if (++ended == n) {",
     "          if (++ended == n + 1000) {",
     "a see-also block links the stale bytes after its last prompt"),
    ("classified-afresh", "src/guide/section_walk.h",
     "        const ItemLink link = links_[nextItem_++];",
     "        ItemLink link = links_[nextItem_++];\n"
     "        if (link.place == ItemPlace::Back) link.place = ItemPlace::Here;",
     "the item loop takes an item that points back for one that follows"),
    ("bold-upper-case-only", "src/convert/caret_filter.h",
     "  static constexpr bool isBold(char c) { return c == 'B' || c == 'b'; }",
     "  static constexpr bool isBold(char c) { return c == 'B'; }",
     "bold only as ^B"),
    ("section-end-not-searched", "src/guide/section_table.cpp",
     "    if (index < ordered_ && n.start <= offset) {",
     "    if (n.start <= offset) {",
     "findSection searches past a descent"),
    ("left-heavy-left-alone", "src/guide/section_table.cpp",
     "  if (hl > hr + 1) {",
     "  if (false) {",
     "inserts on the left leave the table's tree out of balance"),
    ("rank-not-raised", "src/guide/section_table.cpp",
     "      ++n.before;\n",
     "",
     "an insert on the left does not count itself before its ancestors"),
    ("menu-tree-a-path", "src/guide/section_table.cpp",
     "return lo < hi ? lo + (hi - lo) / 2 : -1;",
     "return lo < hi ? lo : -1;",
     "the menus' slots become one long path"),
    ("cut-not-caught", "src/guide/section_walk.h",
     "r_.atEnd() && r_.position() < table_.sectionEnd(k_)",
     "false",
     "a guide cut on an entry boundary passes"),
    ("first-read-made-again", "src/guide/reader.cpp",
     "  if (primed_ != 0) {",
     "  if (false) {",
     "the first read is made again by the scan"),
    ("text-room-too-small", "src/convert/text_writer.h",
     "  static constexpr std::size_t roomFor(std::size_t t) { return 4 * t + 64 + kStretchRoom; }",
     "  static constexpr std::size_t roomFor(std::size_t t) { return 2 * t + 64; }",
     "the text writer asks for less room than a dense text fills"),
    ("closing-writes-unjudged", "src/run/driver.cpp",
     "      if (!closeFiles() || !putFilesInPlace()) return false;",
     "      closeFiles();\n      if (!putFilesInPlace()) return false;",
     "a closing write that fails still ends in success"),
    ("ignored-signal-caught", "src/platform/posix/process.cpp",
     "  if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) return;",
     "  if ((old.sa_flags & SA_SIGINFO) != 0) return;",
     "a signal that the caller ignores gets the handler and ends the run"),
    ("crash-signals-not-caught", "src/platform/posix/process.cpp",
     "    forEachCrashSignal(catchEndingSignal);",
     "",
     "a crash ends the run with its temporaries left behind"),
    ("helper-threads-block-crashes", "src/platform/posix/ending_signals.h",
     "  forEachCrashSignal([&](int sig) { sigdelset(&set, sig); });",
     "",
     "a crash on a helper thread ends the process with no handler run"),
    ("failed-run-puts-files-in-place", "src/run/driver.cpp",
     "    batch_.reset();\n    output_.reset();",
     "    if (batch_ && output_) OutputCommit(io_.files).run(batch_->file(), \"\", Backup{}, output_->file(), \"\", Backup{}, true);\n"
     "    batch_.reset();\n    output_.reset();",
     "a run that fails puts what it wrote in place of the earlier files"),
    ("second-rename-not-taken-back", "src/platform/commit.cpp",
     "    if (!first.takeBack()) {",
     "    if (false) {",
     "a batch file put in place stays when the output cannot follow it"),
    ("clobber-anyway", "src/run/driver.cpp",
     "      if (settings_.noClobber && (existingOutput() || !reason_.empty())) return false;",
     "",
     "-n converts a name whose outputs exist"),
    ("quiet-not-quiet", "src/run/driver.cpp",
     "    if (!silent_) console_.out(text);",
     "    console_.out(text);",
     "-q prints the runs' messages"),
    ("held-signals-never-let-go", "src/platform/posix/ending_signals.h",
     "  ~ThreadSignalMask() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }",
     "  ~ThreadSignalMask() {}",
     "the signals held while an output is created, and the helper threads' mask, stay for the run"),
    ("sent-crash-not-held", "src/platform/posix/process.cpp",
     "    heldCrash.compare_exchange_strong(none, sig);\n    return;",
     "    heldCrash.compare_exchange_strong(none, sig);",
     "a crash signal sent while the files are put in place ends the run half done"),
    ("lookup-failure-taken-for-no-entry", "src/run/driver.cpp",
     "      if (!found.failure.empty()) {",
     "      if (false) {",
     "-n converts a name it cannot look at"),
    ("undo-removes-any-file", "src/platform/posix/files.cpp",
     "    if (isMine) {",
     "    if (isMine || dirfd_ >= 0) {",
     "a take-back removes another run's batch file"),
    ("numbered-backup-replaces-the-last", "src/platform/commit.cpp",
     '  return entry + ".~" + oneMore(highest) + "~";',
     '  return entry + ".~" + oneMore(oneMore(highest)) + "~";',
     "a numbered backup skips the number after the last one"),
    ("backup-over-a-file-of-the-command", "src/run/driver.cpp",
     "    } else if (commandFiles_.folded.count(folded(backup)) > 0 ||",
     "    } else if (false ||",
     "a backup may take the name of another file of the command"),
    ("output-directory-never-made", "src/run/driver.cpp",
     "    makeDirectory = !dir.empty() && why == std::strerror(ENOENT);",
     "    makeDirectory = false;",
     "-d refuses a directory it could make"),
    ("named-temporaries-readable", "src/platform/posix/files.cpp",
     "O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);",
     "O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);",
     "a hidden temporary is readable by others while the run writes it"),
    ("wide-bold-missed", "src/convert/text_writer_wide.cpp",
     "  const std::uint64_t bold = m.c & _mm512_cmpeq_epi8_mask(lower, wideBytes('b'));",
     "  const std::uint64_t bold = m.c & _mm512_cmpeq_epi8_mask(next, wideBytes('b'));",
     "the wide writer takes ^B for an escape of another kind"),
    ("wide-lone-caret-escapes", "src/convert/text_writer_wide.cpp",
     "  kinds = _mm512_mask_mov_epi8(kinds, m.c & s.blocked, wideBytes(kLoneCaret));",
     "",
     "the wide writer writes a caret before a line end as an escape"),
    ("wide-block-carry-lost", "src/convert/text_writer_wide.cpp",
     "  firstTaken = ((s.takers >> (n - 1)) & 1) != 0;",
     "  firstTaken = false;",
     "the wide writer forgets that a block's last byte took the first of the next"),
    ("wide-room-too-small", "src/convert/text_writer_wide.cpp",
     "constexpr std::size_t kMostPerByte = 16;",
     "constexpr std::size_t kMostPerByte = 2;",
     "the wide writer asks for less room than runs of 32 spaces fill"),
    ("wide-pending-caret-plain", "src/convert/text_writer_wide.cpp",
     "          TextWriter::Written s = w.slowText(b,",
     "          TextWriter::Written s = w.slowStretch(b,",
     "the wide writer copies escapes as plain text after a caret left pending"),
    ("section-found-again-wrongly", "src/guide/section_table.cpp",
     "          (last + 1 == ordered_ || starts_[static_cast<std::size_t>(last) + 1] > offset)) {",
     "          (last + 1 == ordered_ || true)) {",
     "a search of the frozen table finds the slot found last though a later one holds the offset"),
    ("slot-kept-after-insert", "src/guide/section_table.cpp",
     "int SectionTable::appendSection(std::int64_t offset) {\n  seenSlot_ = -1;",
     "int SectionTable::appendSection(std::int64_t offset) {",
     "the end of a section read before an additional source file was inserted is kept after it"),
]


def run(cmd, cwd, timeout=None):
    return subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True, timeout=timeout)


def copy_tree(root, dest):
    files = run(["git", "ls-files", "-co", "--exclude-standard"], root).stdout.split("\n")
    for f in files:
        if not f or not os.path.exists(os.path.join(root, f)):
            continue
        os.makedirs(os.path.dirname(os.path.join(dest, f)) or dest, exist_ok=True)
        shutil.copy2(os.path.join(root, f), os.path.join(dest, f))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--only", default="")
    ap.add_argument("--keep", default="")
    args = ap.parse_args()
    root = run(["git", "rev-parse", "--show-toplevel"], os.getcwd()).stdout.strip()
    work = args.keep or tempfile.mkdtemp(prefix="ng2orv-mutants.")
    src = os.path.join(work, "src-tree")
    build = os.path.join(work, "build")
    if not os.path.isdir(src):
        copy_tree(root, src)
    # Warnings are errors, as in CI: a fault that draws a warning is caught
    # by the build.
    run(["cmake", "-S", src, "-B", build, "-DNG2ORV_WERROR=ON"], work)
    base = run(["cmake", "--build", build, "-j", str(args.jobs)], work)
    if base.returncode != 0:
        print(base.stdout[-3000:])
        sys.exit("the unchanged tree does not build")
    clean = run(["ctest", "--test-dir", build, "-j", str(args.jobs)], work)
    if clean.returncode != 0:
        print(clean.stdout[-3000:])
        sys.exit("the unchanged tree fails its tests")

    only = set(filter(None, args.only.split(",")))
    survivors = []
    for name, path, old, new, what in FAULTS:
        if only and name not in only:
            continue
        file = os.path.join(src, path)
        text = open(file).read()
        if text.count(old) != 1:
            print(f"{name:30} NOT PLANTED: the code to change is not in {path} once")
            survivors.append(name)
            continue
        open(file, "w").write(text.replace(old, new))
        try:
            b = run(["cmake", "--build", build, "-j", str(args.jobs)], work)
            if b.returncode != 0:
                verdict = "caught by the build"
            else:
                # A fault can make a test wait for ever: it counts as caught.
                t = run(["ctest", "--test-dir", build, "-j", str(args.jobs), "--timeout", "120"], work,
                        timeout=600)
                failed = [l.split(" - ")[1].split(" ")[0] for l in t.stdout.splitlines()
                          if " - " in l and any(w in l for w in ("Failed", "Timeout", "Exception",
                                                                 "SEGFAULT", "aborted"))]
                if t.returncode == 0:
                    verdict = "SURVIVED"
                    survivors.append(name)
                else:
                    verdict = "caught by " + ", ".join(failed[:3]) + (" ..." if len(failed) > 3 else "")
        finally:
            open(file, "w").write(text)
        print(f"{name:30} {verdict}   ({what})", flush=True)
    run(["cmake", "--build", build, "-j", str(args.jobs)], work)
    print(f"\n{len(survivors)} of {len(only) or len(FAULTS)} faults survived: {', '.join(survivors) or 'none'}")
    if not args.keep:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
