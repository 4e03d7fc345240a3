#pragma once
// Reading decimal numbers as the converter writes them.
#include <optional>
#include <string_view>

namespace velq {

// The whole text as a decimal number: optional sign, digits with at most one point and at least
// one digit, optional exponent ("e"/"E", optional sign, digits); or, after the optional sign,
// inf / infinity / nan in any letter case. No white space. Too large gives infinity.
std::optional<double> parse_decimal(std::string_view text);

}  // namespace velq
