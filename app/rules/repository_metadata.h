// Repository metadata: the directories in which version control systems keep
// their history and state. An empty one may be load-bearing (Git needs
// refs/ to exist, and an empty objects/pack after `git gc`), so a directory
// of such a name is kept whole.
#pragma once

#include <string_view>

#include "app/rules/keep_reason.h"

// The reason a directory named `name` is kept whole, or None.
KeepReason RepositoryMetadataName(std::string_view name);
