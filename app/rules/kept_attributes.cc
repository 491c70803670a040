/*
 * Yields kSpecialKept or 0; the invalid value is ruled out before its bits are tested.
 */
#include "app/rules/kept_attributes.h"

#include "platform/platform.h"

uint16_t SpecialAttributesFlags(bool keep_special, uint32_t attr) {
  if (!keep_special || !platform::kHasSpecialAttributes || attr == platform::kInvalidAttributes) return 0;
  return (attr & kSpecialAttributes) != 0 ? kSpecialKept : 0;
}
