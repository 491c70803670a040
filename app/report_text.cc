/*
 * Turns error codes into the report's wording; the run's own two codes are matched first, and zero
 * or any other negative code gives an empty string.
 */
#include "app/report_text.h"

#include "app/listed_tree.h"
#include "fileutils/text_utils.h"

std::string FailureText(platform::OsError e) {
  if (e == kChangedError) return "The directory changed during the run and was left in place.";
  if (e == kStillThereError) return "The directory is still there after its removal.";
  return e > 0 ? platform::OsErrorMessage(e) : std::string();
}

std::string ListingFailureLine(const std::string& path) {
  return "Reading directory: " + QuotePath(path) + " ... FAILED";
}
