// The two reports word the same events: each event gives its text lines and
// its JSON record, and a failure keeps its kind and the OS's code.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/report/report.h"
#include "fileutils/text_utils.h"
#include "platform/platform.h"
#include "tests/support/capture_sink.h"

namespace {

using testing_support::CaptureSink;

// Each line gets the platform's own line break, so the expectations hold on either build. An empty
// vector gives an empty string, which is how a case says that nothing is written, while an empty
// element gives a blank line.
std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out.append(l).append(platform::kLineBreak);
  return out;
}

// Leaves `uncertain` false, so a case that needs it sets it on the returned event. Without a
// `failure` argument the kind is None.
AttemptEvent Attempt(std::string path, Subject subject, AttemptResult result, Failure failure = {}) {
  AttemptEvent e;
  e.path = std::move(path);
  e.subject = subject;
  e.result = result;
  e.failure = std::move(failure);
  return e;
}

// The JSON report's first record. The table expects it together with a case's own record, since
// each case starts a new report.
constexpr char kHeader[] = "{\"type\": \"header\", \"version\": 1}";

// Tells every case's event to a fresh text report and a fresh JSON report, then compares all four
// sinks whole, so a stray line on the wrong stream fails as well as a wrong word.
TEST(Report, EachEventInTextAndJson) {
  // A real code of the OS on either build, and the OS's words for it.
  const platform::OsError code = platform::NotDirectoryError();
  // Taken from the function the reports' wording also uses, so the comparison doesn't depend on
  // the system's language or phrasing.
  const std::string os_text = platform::OsErrorMessage(code);
  // An empty message would make the cases below expect a blank reason line and an empty "reason",
  // so the test ends here instead of failing in each of them.
  ASSERT_FALSE(os_text.empty());
  const std::string code_text = IntToText(code);
  using R = AttemptResult;
  // One event with all that it should produce. `preview` reaches only the text report, because
  // MakeJsonReport takes no such argument.
  struct Case {
    const char* what;
    bool preview;
    // Called twice, once for each report, so it must build its event anew and keep nothing between
    // calls. A std::function lets some lambdas capture `code` and others capture nothing.
    std::function<void(Report&)> tell;
    std::vector<std::string> text;  // standard output of the text report
    std::string err;                // standard error, of either report
    std::string json;               // the JSON record after the header; none when empty
  };
  // The OS's words and code are spliced between raw string pieces. "code" goes with the os-error
  // records only, and "link" or "kind" appears only where the subject isn't a plain directory.
  const Case cases[] = {
      {"removed",
       false,
       [](Report& r) { r.Attempted(Attempt("d", Subject::Directory, R::Removed)); },
       {"Removing directory: \"d\" ... OK"},
       "",
       R"({"type": "attempt", "path": "d", "result": "removed"})"},
      {"the OS refused a link",
       false,
       [&](Report& r) { r.Attempted(Attempt("l", Subject::Link, R::Failed, Failure::Os(code))); },
       {"Removing directory: \"l\" ... FAILED", os_text},
       "",
       R"({"type": "attempt", "path": "l", "result": "failed", "reason": ")" + os_text +
           R"(", "reason_key": "os-error", "code": )" + code_text + R"(, "link": true})"},
      {"changed",
       false,
       [](Report& r) {
         // The code stays 0 here, and the record has no "code" member: the kind alone chooses both
         // the sentence and the "reason_key".
         r.Attempted(Attempt("d", Subject::Directory, R::Failed, Failure(FailureKind::Changed)));
       },
       {"Removing directory: \"d\" ... FAILED",
        "The directory changed during the run and was left in place."},
       "",
       R"({"type": "attempt", "path": "d", "result": "failed", "reason": "The directory changed during the run and was left in place.", "reason_key": "changed"})"},
      {"still there",
       false,
       [](Report& r) {
         r.Attempted(Attempt("d", Subject::Directory, R::Failed, Failure(FailureKind::StillThere)));
       },
       {"Removing directory: \"d\" ... FAILED", "The directory is still there after its removal."},
       "",
       R"({"type": "attempt", "path": "d", "result": "failed", "reason": "The directory is still there after its removal.", "reason_key": "still-there"})"},
      {"a file changed",
       false,
       [](Report& r) { r.Attempted(Attempt("f", Subject::File, R::Failed, Failure(FailureKind::Changed))); },
       {"Removing file: \"f\" ... FAILED", "The file changed during the run and was left in place."},
       "",
       R"({"type": "attempt", "path": "f", "result": "failed", "reason": "The file changed during the run and was left in place.", "reason_key": "changed", "kind": "file"})"},
      {"a file the OS kept",
       false,
       [&](Report& r) { r.Attempted(Attempt("f", Subject::File, R::Failed, Failure::Os(code))); },
       {"Removing file: \"f\" ... FAILED", os_text},
       "",
       R"({"type": "attempt", "path": "f", "result": "failed", "reason": ")" + os_text +
           R"(", "reason_key": "os-error", "code": )" + code_text + R"(, "kind": "file"})"},
      {"a file left",
       false,
       [](Report& r) {
         // The directory's own event, told here without the file's attempt that comes before it in
         // a run.
         r.Attempted(Attempt("d", Subject::Directory, R::Failed, Failure(FailureKind::FileLeft)));
       },
       {"Removing directory: \"d\" ... FAILED",
        "A file in the directory could not be removed, so the directory was left in place."},
       "",
       R"({"type": "attempt", "path": "d", "result": "failed", "reason": "A file in the directory could not be removed, so the directory was left in place.", "reason_key": "file-left"})"},
      {"an error of the run",
       false,
       [](Report& r) {
         // The message becomes the reason word for word. With an empty message, as in the next
         // case, the reason line and the "reason" member both disappear, but "reason_key" still
         // tells the kind.
         r.Attempted(Attempt("d", Subject::Directory, R::Failed, Failure::Unexpected("boom")));
       },
       {"Removing directory: \"d\" ... FAILED", "boom"},
       "",
       R"({"type": "attempt", "path": "d", "result": "failed", "reason": "boom", "reason_key": "unexpected-error"})"},
      {"an error without words",
       false,
       [](Report& r) { r.Attempted(Attempt("d", Subject::Directory, R::Failed, Failure::Unexpected(""))); },
       {"Removing directory: \"d\" ... FAILED"},
       "",
       R"({"type": "attempt", "path": "d", "result": "failed", "reason_key": "unexpected-error"})"},
      {"would remove, uncertain",
       true,
       [](Report& r) {
         AttemptEvent e = Attempt("d", Subject::Directory, R::WouldRemove);
         // Adds the second text line and the "uncertain" member. The file preview in the next case
         // leaves it false and gets neither.
         e.uncertain = true;
         r.Attempted(e);
       },
       {"Would remove directory: \"d\"",
        "Not all of its content could be read: the outcome depends on what the OS finds."},
       "",
       R"({"type": "attempt", "path": "d", "result": "would-remove", "uncertain": true})"},
      {"would remove a file",
       true,
       [](Report& r) { r.Attempted(Attempt("f", Subject::File, R::WouldRemove)); },
       {"Would remove file: \"f\""},
       "",
       R"({"type": "attempt", "path": "f", "result": "would-remove", "kind": "file"})"},
      {"a failed listing",
       false,
       [&](Report& r) {
         // The omitted kind defaults to OsRefused. The text report's output stays empty, for a
         // failed listing goes to the error sink, while the JSON report writes there and also
         // keeps a record.
         r.ListingFailed({"d", code});
       },
       {},
       Lines({"Reading directory: \"d\" ... FAILED", os_text}),
       R"({"type": "listing-failure", "path": "d", "reason": ")" + os_text +
           R"(", "reason_key": "os-error", "code": )" + code_text + "}"},
      {"a named link of another user",
       false,
       [](Report& r) {
         r.ListingFailed({"l", 0, ListingFailureKind::UntrustedLink});
       },
       {},
       Lines({"Reading directory: \"l\" ... FAILED", "A directory link of another user: not followed."}),
       R"({"type": "listing-failure", "path": "l", "reason": "A directory link of another user: not followed.", "reason_key": "untrusted-link"})"},
      {"a named directory changed before it was read",
       false,
       [](Report& r) {
         // Shares the key "changed" with a failed attempt, so a reader of the records needs "type"
         // to tell the two apart. The sentence differs too, as nothing was tried yet.
         r.ListingFailed({"d", 0, ListingFailureKind::Changed});
       },
       {},
       Lines({"Reading directory: \"d\" ... FAILED", "The directory changed before it was read."}),
       R"({"type": "listing-failure", "path": "d", "reason": "The directory changed before it was read.", "reason_key": "changed"})"},
      {"a named directory gone before its turn",
       true,
       [](Report& r) { r.Gone({"d\x01"}); },
       {},
       Lines({"Gone before its turn: \"d\\x01\""}),
       R"({"type": "gone", "path": "d\u0001"})"},
      {"kept by a rule, in a preview",
       true,
       [](Report& r) {
         // The members are path, link and reason in that order. `link` being true adds the "link"
         // member to the record.
         r.Kept({"g", true, KeepReason::GitMetadata});
       },
       {"Kept: \"g\" (Git repository metadata)"},
       "",
       R"({"type": "kept", "path": "g", "result": "kept", "reason": "git-metadata", "reason_text": "Git repository metadata", "link": true})"},
      {"kept by a rule, in a run",
       false,
       [](Report& r) {
         // Outside a preview the text report says nothing of a kept directory, but the JSON record
         // is written all the same.
         r.Kept({"g", false, KeepReason::GitMetadata});
       },
       {},
       "",
       R"({"type": "kept", "path": "g", "result": "kept", "reason": "git-metadata", "reason_text": "Git repository metadata"})"},
      {"the summary",
       false,
       [](Report& r) {
         RunCounts counts;
         counts.All = 5;
         counts.Empty = 3;
         counts.Removed = 2;
         counts.Errors = 1;
         // `true` is the interrupt: it adds a line ahead of the counts and the last member of the
         // record. FilesRemoved isn't shown in either form, as both reports are made without
         // `files`.
         r.Summary({counts, true});
       },
       {"", "Interrupted: the run stopped before its end.", "All directories: 5", "Empty directories: 3",
        "Removed directories: 2", "Errors: 1"},
       "",
       R"({"type": "summary", "all": 5, "empty": 3, "removed": 2, "errors": 1, "interrupted": true})"},
  };
  for (const Case& c : cases) {
    // New sinks for each case, so one case's text can't leak into the next. They are declared
    // before the reports because ReportSinks holds references to them.
    CaptureSink out, err, json_out, json_err;
    // The temporary report lives until the end of this statement, so it is already destroyed when
    // the sinks are compared.
    c.tell(*MakeTextReport({out, err}, c.preview, false));
    c.tell(*MakeJsonReport({json_out, json_err}, false));
    EXPECT_EQ(out.text, Lines(c.text)) << c.what;
    EXPECT_EQ(err.text, c.err) << c.what;
    // An empty `json` would demand an empty sink, with no header either.
    EXPECT_EQ(json_out.text, c.json.empty() ? "" : Lines({kHeader, c.json})) << c.what;
    // Both reports must tell standard error the same words, hence the one expected string.
    EXPECT_EQ(json_err.text, c.err) << c.what;
  }
}

// Quiet reports keep the failures (a refused named directory's too) and the
// summary; a real run's text report joins an attempt's first piece and its
// end into one line.
TEST(Report, QuietKeepsFailuresAndPiecesJoinTheirEnd) {
  const AttemptEvent removed = Attempt("a", Subject::Directory, AttemptResult::Removed);
  const AttemptEvent failed =
      Attempt("b", Subject::Directory, AttemptResult::Failed, Failure(FailureKind::StillThere));
  CaptureSink out, err;
  const auto text = MakeTextReport({out, err}, false, true);
  text->Attempted(removed);
  text->Attempted(failed);
  // All counts are zero, though a failed attempt was just told: the report prints the counts it is
  // handed and doesn't tally events. So no "Errors" line is expected.
  text->Summary({});
  EXPECT_EQ(out.text,
            Lines({"Removing directory: \"b\" ... FAILED", "The directory is still there after its removal.",
                   "All directories: 0", "Empty directories: 0", "Removed directories: 0"}));
  CaptureSink json;
  const auto quiet_json = MakeJsonReport({json, err}, true);
  quiet_json->Attempted(removed);
  quiet_json->Attempted(Attempt("w", Subject::Directory, AttemptResult::WouldRemove));
  // Neither a success nor a preview's finding gets a record in quiet form, and the header isn't
  // written for them either.
  EXPECT_EQ(json.text, "");
  // A gone named directory is a note: standard error still tells of it, a
  // quiet stream has no record; a refused one is an error, and has its record.
  CaptureSink note_out, note_err, note_json, note_json_err;
  MakeTextReport({note_out, note_err}, false, true)->Gone({"g"});
  const auto noted = MakeJsonReport({note_json, note_json_err}, true);
  noted->Gone({"g"});
  // Checked before the refused listing is told, since that one does write to this sink.
  EXPECT_EQ(note_json.text, "");
  noted->ListingFailed({"l", 0, ListingFailureKind::UntrustedLink});
  EXPECT_EQ(note_out.text, "");
  EXPECT_EQ(note_err.text, Lines({"Gone before its turn: \"g\""}));
  EXPECT_EQ(note_json_err.text, Lines({"Gone before its turn: \"g\"", "Reading directory: \"l\" ... FAILED",
                                       "A directory link of another user: not followed."}));
  // Looks only for the start of the record; the table above compares the same record in full.
  EXPECT_NE(note_json.text.find(R"("type": "listing-failure", "path": "l")"), std::string::npos);

  CaptureSink watched;
  const auto full = MakeTextReport({watched, err}, false, false);
  full->AttemptStarted("a");
  // The started piece has no outcome and no line break yet, so the line stays open for the event
  // that ends it.
  EXPECT_EQ(watched.text, "Removing directory: \"a\"");
  // Completes the open line for "a" with " ... OK" and does not repeat the path.
  full->Attempted(removed);
  full->Attempted(failed);  // no piece of its own was written
  EXPECT_EQ(watched.text, Lines({"Removing directory: \"a\" ... OK", "Removing directory: \"b\" ... FAILED",
                                 "The directory is still there after its removal."}));
  // Shared by the two text reports and the first quiet JSON report: failed attempts and their
  // reasons belong to the output sink, so nothing may arrive here.
  EXPECT_EQ(err.text, "");
}

}  // namespace
