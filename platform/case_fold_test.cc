// The case fold of the POSIX order, on pairs from several scripts.
#include "platform/case_fold.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

// One expectation; `what` is only printed when the row fails.
struct FoldCase {
  uint32_t in;
  uint32_t folded;
  const char* what;
};

TEST(FoldCodePoint, CapitalsAndSmallFormsMeet) {
  // Folding is not lowercasing: final sigma, already small, moves to the ordinary sigma, and the
  // Cherokee row goes from small to capital. The multiplication sign lies among capitals that
  // shift by 32, so a single unbroken range over them would wrongly move it.
  const FoldCase cases[] = {
      {'A', 'a', "ASCII"},
      {'z', 'z', "ASCII small"},
      {0x00C0, 0x00E0, "Latin-1 A grave"},
      {0x00D7, 0x00D7, "multiplication sign between the Latin-1 capitals"},
      {0x0178, 0x00FF, "Y diaeresis, whose small form is in Latin-1"},
      {0x01CD, 0x01CE, "Latin Extended-B A caron"},
      {0x01C4, 0x01C6, "DZ caron, title case Dz caron folds alike"},
      {0x01C5, 0x01C6, "Dz caron"},
      {0x0218, 0x0219, "Romanian S comma"},
      {0x021A, 0x021B, "Romanian T comma"},
      {0x0386, 0x03AC, "Greek alpha tonos"},
      {0x038F, 0x03CE, "Greek omega tonos"},
      {0x03A3, 0x03C3, "Greek sigma"},
      {0x03C2, 0x03C3, "Greek final sigma"},
      {0x0401, 0x0451, "Cyrillic IO"},
      {0x04C1, 0x04C2, "Cyrillic supplement zhe breve"},
      {0x0531, 0x0561, "Armenian ayb"},
      {0x10A0, 0x2D00, "Georgian an"},
      {0x1E9E, 0x00DF, "capital sharp s"},
      {0x1F08, 0x1F00, "Greek extended alpha psili"},
      {0x2C00, 0x2C30, "Glagolitic az"},
      {0xFF21, 0xFF41, "fullwidth A"},
      {0x10400, 0x10428, "Deseret long I, outside the BMP"},
      {0xAB70, 0x13A0, "Cherokee small a folds to its capital"},
  };
  for (const FoldCase& c : cases) EXPECT_EQ(platform::FoldCodePoint(c.in), c.folded) << c.what;
}

TEST(FoldCodePoint, LettersWithoutASimpleFoldStay) {
  // Every row expects its own input back. Sharp s has only a full fold, "ss", which a single
  // returned code point cannot hold. The last code point exercises the search's far end, where the
  // range found must still be rejected by its upper bound.
  const FoldCase cases[] = {
      {0x0130, 0x0130, "capital I with dot: only a Turkic or a full fold"},
      {0x0131, 0x0131, "dotless i"},
      {0x00DF, 0x00DF, "sharp s"},
      {0x1E9F, 0x1E9F, "small delta"},
      {0x4E2D, 0x4E2D, "a CJK ideograph"},
      {0x10FFFF, 0x10FFFF, "the last code point"},
  };
  for (const FoldCase& c : cases) EXPECT_EQ(platform::FoldCodePoint(c.in), c.folded) << c.what;
}

// Each pair differs only in the case of its first letter; the second letter
// decides, which it can only when the first letters compare equal.
TEST(SortTexts, IgnoresCaseBeyondAscii) {
  // Each row is in the expected order, small form first. Unfolded, every capital here has the
  // lower code point, so U+01CD with "z" would sort before U+01CE with "a"; only folding lets the
  // second letter put "a" first.
  const std::vector<std::vector<std::string>> sorted = {
      {"\u01CEa", "\u01CDz"},  // Latin Extended-B
      {"\u03ACa", "\u0386z"},  // Greek with tonos
      {"\u03C3a", "\u03A3z"},  // sigma
      {"\u04C2a", "\u04C1z"},  // Cyrillic supplement
      {"\u0219a", "\u0218z"},  // Romanian
      {"\u00E0a", "\u00C0z"},  // Latin-1
  };
  for (const auto& want : sorted) {
    // Starts in the reverse of the wanted order, so a sort that leaves its input alone fails.
    std::vector<std::string> texts = {want[1], want[0]};
    platform::SortTexts(texts);
    EXPECT_EQ(texts, want);
  }
}

}  // namespace
