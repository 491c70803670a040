// Small text helpers shared by the tool, the enumeration library and the
// command-line parser. Texts are UTF-8 byte strings; lengths count bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A double quote, the text, a double quote; nothing inside is escaped.
std::string QuoteStr(std::string_view text);

// `text` with its control characters written as escapes, so that a name can
// neither break a line nor drive a terminal: TAB, LF and CR as "\t", "\n",
// "\r", every other byte of U+0000 to U+001F, U+007F and U+0080 to U+009F
// (C2 80 to C2 9F) as "\xHH"; so is a byte 0x80 to 0x9F that is not part
// of a valid UTF-8 sequence, a C1 control on a terminal that reads 8-bit
// codes. Every other byte, the backslash included, stays as it is.
std::string EscapeControls(std::string_view text);

// A path as the report shows it: control characters escaped, then quoted.
std::string QuotePath(std::string_view path);

// Decimal text of a signed 32-bit integer: "-" for negatives, no leading
// zeros, no grouping.
std::string IntToText(int32_t value);

// `text` filled with `fill` on the right up to `width` bytes; never shortened.
std::string PadRight(std::string_view text, int32_t width, char fill = ' ');

// Removes every byte with a code from 0 to 32 at both ends / at the end only.
std::string Trim(std::string_view text);
std::string TrimRight(std::string_view text);
std::string TrimLeft(std::string_view text);
