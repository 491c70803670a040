// How the protections compare an entry's name with a marker name they know
// (all ASCII): exactly, or with ASCII case ignored where the file systems
// take names in any case.
#pragma once

#include <string_view>

#include "platform/conventions.h"

inline bool IsMarkerName(std::string_view name, std::string_view marker) {
  if (name.size() != marker.size()) return false;
  if (!platform::kNamesIgnoreCase) return name == marker;
  for (size_t k = 0; k < name.size(); ++k) {
    char a = name[k], b = marker[k];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}
