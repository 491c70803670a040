// Unicode's simple case folding, for the POSIX build's case-insensitive
// order. Fixed data (generated from CaseFolding.txt), independent of any
// locale or environment variable.
#pragma once

#include <cstdint>

namespace platform {

// The simple case fold of code point `c` (statuses C and S): capitals and
// their small forms give the same code point; one that has no folding comes
// back unchanged.
uint32_t FoldCodePoint(uint32_t c);

}  // namespace platform
