#include "app/rules/kept_attributes.h"

#include "platform/platform.h"

uint16_t SpecialAttributesFlags(bool keep_special, uint32_t attr) {
  constexpr uint32_t kSpecial = platform::kAttrReadOnly | platform::kAttrHidden | platform::kAttrSystem;
  if (!keep_special || !platform::kHasSpecialAttributes || attr == platform::kInvalidAttributes) return 0;
  return (attr & kSpecial) != 0 ? kSpecialKept : 0;
}
