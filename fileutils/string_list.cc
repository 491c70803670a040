/*
 * Sorts the items in place, so indexes taken earlier may change.
 */
#include "fileutils/string_list.h"

#include "platform/platform.h"

void StringList::Sort() { platform::SortTexts(items_); }
