// Small text helpers shared by the tool, the enumeration library and the
// command-line parser. Texts are UTF-8 byte strings; lengths count bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A double quote, the text, a double quote; nothing inside is escaped.
std::string QuoteStr(std::string_view text);

// Decimal text of a signed 32-bit integer: "-" for negatives, no leading
// zeros, no grouping.
std::string IntToText(int32_t value);

// `text` filled with `fill` on the right up to `width` bytes; never shortened.
std::string PadRight(std::string_view text, int32_t width, char fill = ' ');

// Removes every byte with a code from 0 to 32 at both ends / at the end only.
std::string Trim(std::string_view text);
std::string TrimRight(std::string_view text);
std::string TrimLeft(std::string_view text);
