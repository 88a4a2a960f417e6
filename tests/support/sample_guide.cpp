/*
 * Builds a small, fixed guide in memory and returns its database bytes. Links name entries by
 * their place in the order of the calls, counted from 0 at the menu, and may point ahead to
 * entries not added yet. Adding, removing or moving an entry therefore means renumbering every
 * Target::entry after it.
 */
#include "support/sample_guide.h"

#include "support/guide_builder.h"

namespace ng2orv::testing {

std::string sampleGuide() {
  GuideBuilder g;
  g.title("ng2orv ^BSample^B Guide");
  g.credit(0, "A small guide made for trying ng2orv");
  g.credit(1, "Written with the project's own fixture builder");
  // Index 2 gets no call, so the credits set here are 0, 1 and 3.
  g.credit(3, "Free to copy and change");

  // Entries, in database order:
  //  0 menu        1 short (Basics)   2-3 its long entries
  //  4 long (Reference, on its own)   5 long (reached only from an item)
  g.menu("Sample Guide", {{"Basics", Target::entry(1)}, {"Reference", Target::entry(4)}});
  // Three items lead to long entries, and the last has no target, so the sample covers both kinds
  // of item.
  g.shortEntry({{"Getting started", Target::entry(2)},
                {"Running the tool", Target::entry(3)},
                {"Glossary", Target::entry(5)},
                {"^BNote:^B no topic", Target::none()}});
  g.longEntry({"^BGetting started^B",
               "",
               "Run " + spaces(1) + "ng2orv sample" + spaces(1) + "in a directory that holds",
               "sample.ng. It writes two files:",
               spaces(4) + "sample" + spaces(6) + "the help source",
               spaces(4) + "sample.bat" + spaces(2) + "the build commands"},
              {{"Running the tool", Target::entry(3)}, {"Reference", Target::entry(4)}});
  g.longEntry({"Type ^Bng2orv NAME^B at the prompt.", "", "Example:",
               spaces(4) + "ng2orv sample.ng"},
              {{"Getting started", Target::entry(2)}, {"Glossary", Target::entry(5)}});
  g.longEntry({"^BReference^B", "Every numbered error stops the run and prints",
               "the section table, so the damage can be found.", "",
               "Caret escapes such as ^^ and ^U pass through."},
              {{"Basics", Target::entry(1)}});
  // The only long entry given no links.
  g.longEntry({"^BGlossary^B", "Section" + spaces(3) + "one source file of the guide.",
               "Item" + spaces(6) + "one line of a short entry."});
  return g.bytes();
}

}  // namespace ng2orv::testing
