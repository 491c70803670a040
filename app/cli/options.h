// The tool's command line: options, their validation, and the settings they
// give.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/cli/app_params.h"
#include "app/cli/screens.h"

class TOxlCmdLineParser;

// What a command line asks for: a run with these settings, or a screen to
// show instead (help, version, the home page opened, an argument refused).
using CommandLineResult = std::variant<TAppParams, Screen>;

// Reads the command line `args` (entry 0 the program's path): every value
// is validated and bounded here, once, and the defaults filled in.
CommandLineResult ProcessParams(const std::vector<std::string>& args);

// Registers the tool's options on `parser`: the one table that the help
// screen, the usage line and the shell completions are made from.
void RegisterOptionTable(TOxlCmdLineParser& parser);

// The usage line's option tokens, one per option the help table shows, in
// table order: "[-d]", "[-r=X]", "[--home]", "[-x=MASK]..." for an option
// that may be repeated.
std::vector<std::string> UsageTokens(const TOxlCmdLineParser& parser);

// The integer that `text` denotes, or nothing when it is not an integer that
// fits a signed 32-bit value. Notation: an optional "+" or "-", then decimal
// digits, or "$", "x", "X", "0x", "0X" and hexadecimal digits, or "&" and
// octal digits, or "%" and binary digits; leading zeros allowed, at least one
// digit, nothing after the digits.
std::optional<int32_t> ParseIntegerValue(std::string_view text);

// Why a minimum age was refused.
enum class AgeRefusal { Form, TooLarge, Fraction };

// The seconds that `text` denotes as a minimum age, or nothing when it is not
// one (with the reason in `why`, when given): decimal digits alone
// (seconds), or one or more numbers, each followed by its unit, "s"
// (seconds), "m" (minutes), "h" (hours), "d" (days), "w" (weeks), "M"
// (months of 30 days) or "y" (years of 365 days), summed ("1h30m"). A
// number may have a fraction ("1.5h") when the age stays a whole number of
// seconds. At most 2147483647 seconds in all.
std::optional<int32_t> ParseAgeValue(std::string_view text, AgeRefusal* why = nullptr);
