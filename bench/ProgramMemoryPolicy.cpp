// Every benchmark runs under the program's allocator limits, as the code it
// measures does in the program.
#include "uMemoryPolicy.h"

namespace {

const bool kApplied = [] {
    ApplyProgramMemoryPolicy();
    return true;
}();

} // namespace
