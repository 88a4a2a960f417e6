// A guide of chapters long enough that a run meets the ends of the reader's
// blocks and of the writer's buffer many times, with the texts of a real
// guide: lines of prose with bold phrases and other escapes, columns of
// space runs, empty lines and see-also links. Built with the fixture
// builder, the same for the same arguments.
#pragma once

#include <cstdint>
#include <string>

namespace ng2orv::testing {

// `chapters` sections, each a short entry whose items lead to the long
// entries after it, about `textBytes` of text in each. Every fifth chapter
// is an additional source file, reached only from the last item of the
// chapter before. The bytes come from `seed`.
std::string bookGuide(int chapters, int itemsPerChapter, int textBytes, std::uint32_t seed);

}  // namespace ng2orv::testing
