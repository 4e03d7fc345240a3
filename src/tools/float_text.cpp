/*
 * Reads decimal numbers independently of the user's locale. A hand-written grammar check first
 * narrows what strtod would accept, and strtod_l then reads the value under a C locale that is
 * created once.
 */
#include "tools/float_text.hpp"

#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace velq {
namespace {

// Only a is lower-cased, so b must already be lower case.
bool ieq(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Decimal grammar check; strtod then reads the value (it accepts more, hex among it).
bool well_formed(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  const std::string_view rest = t.substr(i);
  // "-Inf" passes, but "infin" does not.
  if (ieq(rest, "inf") || ieq(rest, "infinity") || ieq(rest, "nan")) return true;
  std::size_t digits = 0;
  while (i < t.size() && is_digit(t[i])) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && is_digit(t[i])) ++i, ++digits;
  }
  // "1." and ".5" pass; "." and "" fail here.
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < t.size() && is_digit(t[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  // Anything left over fails, so hex such as "0x1p3" stops at the 'x' and is refused.
  return i == t.size();
}

locale_t c_locale() {
  // A function-local static is initialized once, even with concurrent first callers, and is kept
  // for the process's life.
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return loc;
}

}  // namespace

std::optional<double> parse_decimal(std::string_view text) {
  if (!well_formed(text)) return std::nullopt;
  // A string_view need not end in NUL, so a terminated copy is passed to strtod_l.
  const std::string s(text);
  // The C locale keeps "." the decimal point whatever the user's locale says.
  return strtod_l(s.c_str(), nullptr, c_locale());
}

}  // namespace velq
