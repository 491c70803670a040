/*
 * Maps each kind of failure to an English sentence and builds the finished lines for directories
 * that were not listed or are gone. The functions keep no state and write nothing; they return
 * strings and leave the choice of sink to the caller. ListingFailureLines joins the results of the
 * other two listing functions, and both kinds of failure get the OS's words through OsReason.
 */
#include "app/report/report_text.h"

#include "fileutils/text_utils.h"

namespace {

// The OS's reason alone (none for 0).
std::string OsReason(platform::OsError e) { return e > 0 ? platform::OsErrorMessage(e) : std::string(); }

}  // namespace

std::string FailureText(const Failure& failure, Subject subject) {
  // A link takes the directory's wording.
  const bool file = subject == Subject::File;
  switch (failure.kind) {
    case FailureKind::OsRefused:
      return OsReason(failure.code);
    case FailureKind::Changed:
      return file ? "The file changed during the run and was left in place."
                  : "The directory changed during the run and was left in place.";
    case FailureKind::StillThere:
      return file ? "The file is still there after its removal."
                  : "The directory is still there after its removal.";
    case FailureKind::FileLeft:
      return "A file in the directory could not be removed, so the directory was left in place.";
    case FailureKind::UnexpectedError:
      return failure.message;
    case FailureKind::None:
      // None leaves the switch and gives the empty string, as a success has no reason.
      break;
  }
  return std::string();
}

std::string ListingFailureLine(const std::string& path) {
  return "Reading directory: " + QuotePath(path) + " ... FAILED";
}

std::string ListingFailureText(const ListingFailureEvent& event) {
  switch (event.kind) {
    case ListingFailureKind::OsRefused:
      return OsReason(event.code);
    case ListingFailureKind::UntrustedLink:
      return "A directory link of another user: not followed.";
    case ListingFailureKind::Changed:
      return "The directory changed before it was read.";
  }
  return std::string();
}

std::string ListingFailureLines(const ListingFailureEvent& event) {
  std::string text = ListingFailureLine(event.path);
  text += platform::kLineBreak;
  const std::string reason = ListingFailureText(event);
  // An OS refusal with code 0 has no reason, so only the FAILED line is returned, without a blank
  // line after it.
  if (!reason.empty()) text.append(reason).append(platform::kLineBreak);
  return text;
}

std::string GoneLine(const GoneEvent& event) {
  return "Gone before its turn: " + QuotePath(event.path) + std::string(platform::kLineBreak);
}
