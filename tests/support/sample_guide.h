#pragma once

#include <string>

namespace ng2orv::testing {

// The small guide bundled with the project as sample/sample.ng.
std::string sampleGuide();

}  // namespace ng2orv::testing
