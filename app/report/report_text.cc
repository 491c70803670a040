#include "app/report/report_text.h"

#include "fileutils/text_utils.h"

std::string FailureText(const RunOutcome& outcome) {
  switch (outcome.kind) {
    case Outcome::Changed:
      return "The directory changed during the run and was left in place.";
    case Outcome::StillThere:
      return "The directory is still there after its removal.";
    case Outcome::Refused:
      return FailureText(outcome.error);
    case Outcome::Removed:
    case Outcome::GoneAlready:
      break;
  }
  return std::string();
}

std::string FileFailureText(const RunOutcome& outcome) {
  switch (outcome.kind) {
    case Outcome::Changed:
      return "The file changed during the run and was left in place.";
    case Outcome::StillThere:
      return "The file is still there after its removal.";
    default:
      return FailureText(outcome);
  }
}

std::string FailureText(platform::OsError e) { return e > 0 ? platform::OsErrorMessage(e) : std::string(); }

std::string ListingFailureLine(const std::string& path) {
  return "Reading directory: " + QuotePath(path) + " ... FAILED";
}
