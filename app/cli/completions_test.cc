/*
 * Checks the four generated scripts as text, without running a shell. Both tests start from
 * TableWithNewOption, which extends the tool's own option table, so options added to that table
 * are covered too. One test looks for names that must or must not appear; the other pins value
 * marks and quoting for each shell.
 */
#include "app/cli/completions.h"

#include <gtest/gtest.h>

#include <string>

#include "app/cli/options.h"

namespace {

// The tool's table with one more option at its end, as a new option is added:
// every script offers it, and quotes in its description stay quoted.
std::vector<TClpOption> TableWithNewOption() {
  // A made-up argument list keeps the table independent of how the test program was started.
  TOxlCmdLineParser parser(TClpProcessArgs{{"vacora"}, "vacora"});
  RegisterOptionTable(parser);
  parser.RegisterLongOption("max-wait", vtRequired, false, false,
                            "Waits for AGE: it's [new]. Second sentence.", "AGE", "main");
  parser.RegisterLongOption("secret", vtNone, false, true, "Hidden.", "", "main");
  return parser.Options();
}

TEST(Completions, EveryShellOffersEveryShownOptionAndNoHiddenOne) {
  const std::vector<TClpOption> options = TableWithNewOption();
  const std::string scripts[] = {BashCompletion(options), ZshCompletion(options), FishCompletion(options),
                                 PowerShellCompletion(options)};
  for (const std::string& script : scripts) {
    for (const TClpOption& o : options) {
      if (o.Hidden) continue;
      if (!o.LongName.empty()) {
        // The bare name is searched because the fish script writes it after -l, without the
        // dashes.
        EXPECT_NE(script.find(o.LongName), std::string::npos) << o.LongName;
      }
    }
    EXPECT_EQ(script.find("secret"), std::string::npos);
    // The table's "?" option is hidden and has no long name, so its short form is checked here.
    EXPECT_EQ(script.find("-?"), std::string::npos);
    EXPECT_EQ(script.find("Second sentence"), std::string::npos);
  }
}

TEST(Completions, ValuesAndQuoting) {
  const std::vector<TClpOption> options = TableWithNewOption();
  const std::string bash = BashCompletion(options);
  EXPECT_NE(bash.find(" --exclude= "), std::string::npos);
  EXPECT_NE(bash.find(" --max-wait='"), std::string::npos);  // last word of the list
  EXPECT_NE(bash.find("|--max-wait) return 0"), std::string::npos);
  // Both zsh layers show here: backslashes before the colon and brackets, then '\'' for the quote.
  EXPECT_NE(ZshCompletion(options).find("'(--max-wait)'--max-wait='[Waits for AGE\\: "
                                        "it'\\''s \\[new\\]]:AGE: '"),
            std::string::npos);
  EXPECT_NE(ZshCompletion(options).find("'*'{-x=,--exclude=}"), std::string::npos);
  EXPECT_NE(FishCompletion(options).find("-l max-wait -x -d 'Waits for AGE: it\\'s [new]'"),
            std::string::npos);
  EXPECT_NE(PowerShellCompletion(options).find("Name = '--max-wait='; Tip = 'Waits for AGE: it''s [new]'"),
            std::string::npos);
}

}  // namespace
