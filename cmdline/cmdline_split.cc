// The parser's own splitter for a raw command line.
#include "cmdline/cmdline_parser.h"

void SplitCommandLine(const std::string& S, TArgv& A) {
  enum { kOrdinary = 0, kQuoted = 1, kWordEnded = 2 };
  const size_t n = S.size();
  // The bytes around S, as the rules see them: "[" before, "]" after.
  auto at = [&](size_t Pos) -> char {  // Pos 0 is before S, Pos n+1 after it
    if (Pos == 0) return '[';
    if (Pos > n) return ']';
    return S[Pos - 1];
  };
  std::string cur;
  int state = kOrdinary;
  bool skip = false;
  for (size_t i = 1; i <= n; ++i) {
    if (skip) {
      skip = false;
      continue;
    }
    const char c = at(i);
    if (c == '"') {
      cur += c;
      if (state == kQuoted) {
        if (at(i + 1) == ' ') {
          state = kWordEnded;
          skip = true;
        }
      } else if (at(i - 1) == ' ' || at(i - 1) == '=') {
        state = kQuoted;
      }
    } else if (c == ' ') {
      if (state == kQuoted)
        cur += ' ';
      else
        state = kWordEnded;
    } else {
      if (state != kQuoted) state = kOrdinary;
      cur += c;
    }
    if (state == kWordEnded) {
      if (!cur.empty()) A.push_back(cur);
      cur.clear();
      state = kOrdinary;
    }
  }
  if (!cur.empty()) A.push_back(cur);
}
