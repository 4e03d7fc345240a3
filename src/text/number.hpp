#pragma once
// Shortest round-trip texts of numbers, as users and JSON readers see them.
#include <string>

namespace velq {

// Shortest digits that read back to the same double, written positionally (never an exponent):
// 1e-7 -> "0.0000001", 1e21 -> "1000000000000000000000", 2.0 -> "2", -0.5 -> "-0.5".
// NaN -> "NaN", infinities -> "inf" / "-inf".
std::string decimal_text(double v);

// decimal_text with ".0" appended to whole values: 50.0 -> "50.0", 0.25 -> "0.25".
std::string decimal_with_fraction(double v);

// A JSON number in the shortest round-trip form with a fraction part or exponent as a typical
// JSON writer prints it (0.0, 42.0, 1e-7, 1e+21 -> "1e21"); non-finite values give "null".
std::string json_number(double v);
std::string json_number(float v);

}  // namespace velq
