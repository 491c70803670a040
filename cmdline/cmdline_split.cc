// The parser's own splitter for a raw command line.
#include "cmdline/cmdline_parser.h"

namespace {

enum { kOrdinary = 0, kQuoted = 1, kWordEnded = 2 };

// The state after the character `C` (between `Before` and `After`) of a
// raw command line, with `C` added to the word `Cur` where it belongs;
// `Skip` set when the character after it belongs to no word.
int StateAfter(int State, char Before, char C, char After, std::string& Cur, bool& Skip) {
  if (C == '"') {
    Cur += C;
    if (State == kQuoted) {
      if (After != ' ') return State;
      Skip = true;
      return kWordEnded;
    }
    return Before == ' ' || Before == '=' ? kQuoted : State;
  }
  if (C == ' ') {
    if (State != kQuoted) return kWordEnded;
    Cur += ' ';
    return State;
  }
  Cur += C;
  return State == kQuoted ? kQuoted : kOrdinary;
}

}  // namespace

void SplitCommandLine(const std::string& S, TArgv& A) {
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
    state = StateAfter(state, at(i - 1), at(i), at(i + 1), cur, skip);
    if (state == kWordEnded) {
      if (!cur.empty()) A.push_back(cur);
      cur.clear();
      state = kOrdinary;
    }
  }
  if (!cur.empty()) A.push_back(cur);
}
