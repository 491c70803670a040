// The rule of -k (--keep-special-dirs): a directory with the read-only,
// hidden or system attribute is kept whatever it holds, as a directory too
// young for --min-age is: never attempted, content of its parent, so every
// directory above it stays. Builds without these attributes never keep one.
#pragma once

#include <cstdint>

#include "app/engine/listed_tree.h"
#include "platform/platform.h"

// The attributes -k keeps a directory for (and a junk file: it stays).
inline constexpr uint32_t kSpecialAttributes =
    platform::kAttrReadOnly | platform::kAttrHidden | platform::kAttrSystem;

// The node flags the rule sets on a directory (or directory link) whose
// attributes, as its listing or an attribute query gave them, are `attr`:
// kSpecialKept when `keep_special` (-k) is on and it carries a special
// attribute, else none.
uint16_t SpecialAttributesFlags(bool keep_special, uint32_t attr);
