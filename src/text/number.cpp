/*
 * Turns floating-point values into shortest round-trip text, either always positional or in the
 * layout JSON writers use. shortest_digits lets std::to_chars choose the shortest scientific form
 * and splits it into sign, significant digits and a point position. positional and json_text then
 * only place those digits, zeros and a point or an exponent. The float overload goes through the
 * float instantiation, so its digits are the shortest for a float.
 */
#include "text/number.hpp"

#include <charconv>
#include <cmath>
#include <string>

namespace velq {
namespace {

// Shortest round-trip digits of a finite nonzero magnitude and its decimal exponent:
// value = 0.d1d2d3... * 10^point, i.e. `point` digits stand before the decimal point.
struct Digits {
  bool negative = false;
  std::string digits;  // no leading or trailing zeros
  int point = 0;
};

template <class F>
Digits shortest_digits(F v) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string s(buf, res.ptr);
  Digits d;
  size_t i = 0;
  if (s[i] == '-') {
    d.negative = true;
    ++i;
  }
  const size_t e = s.find('e');
  for (size_t j = i; j < e; ++j)
    if (s[j] != '.') d.digits += s[j];
  const int exp = std::stoi(s.substr(e + 1));
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  // Example: 1.25e-07 gives digits "125", exp -7 and point -6, that is 0.125 * 10^-6.
  d.point = exp + 1;
  return d;
}

template <class F>
std::string positional(F v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  if (v == 0) return std::signbit(v) ? "-0" : "0";
  Digits d = shortest_digits(v);
  std::string out = d.negative ? "-" : "";
  const int n = static_cast<int>(d.digits.size());
  // Example: 1e-7 has point -6, so six zeros follow "0." before the "1".
  if (d.point <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-d.point), '0');
    out += d.digits;
  } else if (d.point >= n) {
    out += d.digits;
    out.append(static_cast<size_t>(d.point - n), '0');
  } else {
    out += d.digits.substr(0, static_cast<size_t>(d.point));
    out += '.';
    out += d.digits.substr(static_cast<size_t>(d.point));
  }
  return out;
}

template <class F>
std::string with_fraction(F v) {
  std::string s = positional(v);
  if (std::isfinite(v) && s.find('.') == std::string::npos) s += ".0";
  return s;
}

// The layout common JSON writers use: positional within a window, exponent outside it.
template <class F>
std::string json_text(F v, int max_point) {
  if (!std::isfinite(v)) return "null";
  if (v == 0) return std::signbit(v) ? "-0.0" : "0.0";
  Digits d = shortest_digits(v);
  const int n = static_cast<int>(d.digits.size());
  const int kk = d.point;
  std::string out = d.negative ? "-" : "";
  // Example: 42.0 has digits "42" and point 2, giving "42.0"; a double 1e16 has point 17 and falls
  // through to the exponent branch.
  if (kk >= n && kk <= max_point) {
    out += d.digits;
    out.append(static_cast<size_t>(kk - n), '0');
    out += ".0";
  } else if (kk > 0 && kk <= max_point) {
    out += d.digits.substr(0, static_cast<size_t>(kk)) + "." + d.digits.substr(static_cast<size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-kk), '0');
    out += d.digits;
  } else {
    out += d.digits.substr(0, 1);
    if (n > 1) out += "." + d.digits.substr(1);
    // The digits are written as d1.d2d3..., hence point minus one: 1.5e21 has point 22 and gives
    // "1.5e21".
    out += "e" + std::to_string(kk - 1);
  }
  return out;
}

}  // namespace

std::string decimal_text(double v) { return positional(v); }
std::string decimal_with_fraction(double v) { return with_fraction(v); }
std::string json_number(double v) { return json_text(v, 16); }
std::string json_number(float v) { return json_text(v, 13); }

}  // namespace velq
