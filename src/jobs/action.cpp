/*
 * Decodes an Action from the page's JSON, which comes in one of two forms. The first is an object
 * with a kind member and named fields. The second is an array whose first element is the kind and
 * whose other elements are the fields in order. decode_action_kind turns the kind into an index,
 * by_kind picks that variant's Field table, and read_record or read_list runs each field's decode
 * function. Each decode function stores its value in the variant record through assign.
 */
#include "jobs/action.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "ipc/args.hpp"

namespace velq {
namespace {

// The three tables share one index: kind i names variant kVariantNames[i] with kMemberCounts[i]
// fields. These counts must match the Field tables' sizes and the case order in by_kind.
constexpr std::array<std::string_view, 5> kKinds{"denoise", "convert", "cut", "split", "enhance"};
constexpr std::array<std::string_view, 5> kVariantNames{"Denoise", "Convert", "Cut", "Split", "Enhance"};
constexpr std::array<int, 5> kMemberCounts{1, 2, 2, 1, 1};

Error missing_field(std::string_view name) { return fail("missing field `" + std::string(name) + "`"); }
Error invalid_type(const Json& v, std::string_view expected) { return fail(invalid_type_text(v, expected)); }

std::string expecting(std::size_t kind) { return "struct variant Action::" + std::string(kVariantNames[kind]); }

// For convert this gives: struct variant Action::Convert with 2 elements.
std::string shortage_text(std::size_t kind) {
  const int n = kMemberCounts[kind];
  return expecting(kind) + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
}

Error invalid_length(std::size_t got, std::string_view expected) {
  return fail("invalid length " + std::to_string(got) + ", expected " + std::string(expected));
}

Result<double> decode_f64(const Json& v) {
  if (!v.is_number()) return invalid_type(v, "f64");
  return v.get<double>();
}

Result<std::string> decode_text(const Json& v) {
  if (!v.is_string()) return invalid_type(v, "a string");
  return v.get<std::string>();
}

// null, or what `decode` makes of the value.
template <class T>
Result<std::optional<T>> decode_optional(const Json& v, Result<T> (*decode)(const Json&)) {
  if (v.is_null()) return std::optional<T>{};
  auto r = decode(v);
  if (!r) return std::move(r).take_error();
  return std::optional<T>(std::move(r).value());
}

using Members = std::vector<std::pair<std::string, const Json*>>;

// One member of a variant: its name and how to decode it into the record.
template <class V>
struct Field {
  std::string_view name;
  bool required;
  Status (*decode)(const Json&, V&);
};

template <class R, class V, class T>
Status assign(R r, T V::*member, V& out) {
  if (!r) return std::move(r).take_error();
  out.*member = std::move(r).value();
  return ok_status();
}

const std::array<Field<Denoise>, 1> kDenoise{{
    {"strength", true, [](const Json& v, Denoise& d) { return assign(decode_strength(v), &Denoise::strength, d); }},
}};
// In the array form an optional field still takes a position, so ["convert","mp3"] is too short
// and bitrate may be given as null.
const std::array<Field<Convert>, 2> kConvert{{
    {"format", true, [](const Json& v, Convert& c) { return assign(decode_text(v), &Convert::format, c); }},
    {"bitrate", false,
     [](const Json& v, Convert& c) { return assign(decode_optional(v, decode_text), &Convert::bitrate, c); }},
}};
const std::array<Field<Cut>, 2> kCut{{
    {"start", true, [](const Json& v, Cut& c) { return assign(decode_f64(v), &Cut::start, c); }},
    {"end", false, [](const Json& v, Cut& c) { return assign(decode_cut_end(v), &Cut::end, c); }},
}};
const std::array<Field<Split>, 1> kSplit{{
    {"points", true, [](const Json& v, Split& s) { return assign(decode_points(v), &Split::points, s); }},
}};
const std::array<Field<Enhance>, 1> kEnhance{{
    {"target_lufs", true, [](const Json& v, Enhance& e) { return assign(decode_f64(v), &Enhance::target_lufs, e); }},
}};

// Object form: members in ascending name order; unknown names ignored; missing required last.
template <class V, std::size_t N>
Result<Action> read_record(const std::array<Field<V>, N>& fields, const Members& members) {
  // Fields that are not given keep V's value-initialised defaults, so an absent optional field
  // stays empty.
  V out{};
  std::array<bool, N> seen{};
  for (const auto& [name, value] : members) {
    for (std::size_t f = 0; f < N; ++f) {
      if (fields[f].name != name) continue;
      if (seen[f]) return fail("duplicate field `" + name + "`");
      seen[f] = true;
      if (auto st = fields[f].decode(*value, out); !st) return std::move(st).take_error();
    }
  }
  // Missing required fields are reported only after all given fields decode, in table order. So
  // {"kind":"cut","end":"x"} fails on end's type before start is found missing.
  for (std::size_t f = 0; f < N; ++f)
    if (!seen[f] && fields[f].required) return missing_field(fields[f].name);
  return Action(std::move(out));
}

// Array form: one element per member in declaration order, then the length check.
template <class V, std::size_t N>
Result<Action> read_list(std::size_t kind, const std::array<Field<V>, N>& fields, const Json& array) {
  V out{};
  // The kind occupies element 0, so given counts only the field elements. decode_action rejects an
  // empty array before this runs.
  const std::size_t given = array.size() - 1;
  for (std::size_t f = 0; f < N; ++f) {
    // Too few elements: ["cut"] gives invalid length 0, expected struct variant Action::Cut with 2
    // elements. Any earlier fields decode before this check.
    if (f >= given) return invalid_length(given, shortage_text(kind));
    if (auto st = fields[f].decode(array[f + 1], out); !st) return std::move(st).take_error();
  }
  // Too many elements are checked last, so ["split",[1],2] gives invalid length 2, expected 1
  // element in sequence.
  if (given > N)
    return invalid_length(given, N == 1 ? std::string("1 element in sequence")
                                        : std::to_string(N) + " elements in sequence");
  return Action(std::move(out));
}

template <class Reader>
Result<Action> by_kind(std::size_t kind, Reader&& read) {
  // The index comes from decode_action_kind, which yields 0 to 4, so the default case is enhance.
  switch (kind) {
    case 0: return read(kDenoise);
    case 1: return read(kConvert);
    case 2: return read(kCut);
    case 3: return read(kSplit);
    default: return read(kEnhance);
  }
}

}  // namespace

Result<std::size_t> decode_action_kind(const Json& value) {
  if (!value.is_string()) return invalid_type(value, "variant identifier");
  const std::string& s = value.get_ref<const std::string&>();
  for (std::size_t i = 0; i < kKinds.size(); ++i)
    if (s == kKinds[i]) return i;
  // For example: unknown variant `trim`, expected one of `denoise`, `convert`, `cut`, `split`,
  // `enhance`.
  std::string text = "unknown variant `" + s + "`, expected one of ";
  for (std::size_t i = 0; i < kKinds.size(); ++i) {
    if (i) text += ", ";
    text += "`" + std::string(kKinds[i]) + "`";
  }
  return fail(std::move(text));
}

Result<std::uint8_t> decode_strength(const Json& value) {
  // Only numbers written without fraction or exponent are integers here; 50.0 stays a float.
  if (value.is_number_integer()) {
    // An unsigned value above the signed range reads as negative here: out of range all the same.
    const auto n = value.get<std::int64_t>();
    if (n < 0 || n > 255) return fail("invalid value: " + describe_value(value) + ", expected u8");
    return static_cast<std::uint8_t>(n);
  }
  return invalid_type(value, "u8");
}

Result<std::optional<double>> decode_cut_end(const Json& value) { return decode_optional(value, decode_f64); }

Result<std::vector<double>> decode_points(const Json& value) {
  if (!value.is_array()) return invalid_type(value, "a sequence");
  std::vector<double> out;
  // Every element must be a number, and an empty array gives no points.
  out.reserve(value.size());
  for (const Json& item : value) {
    auto v = decode_f64(item);
    if (!v) return std::move(v).take_error();
    out.push_back(*v);
  }
  return out;
}

Result<Action> decode_action(const Json& value) {
  if (value.is_object()) {
    Members members;
    const Json* kind_value = nullptr;
    for (auto it = value.begin(); it != value.end(); ++it) {
      // kind is set aside, and every other member, known or not, goes to members.
      if (it.key() == "kind") kind_value = &it.value();
      else members.emplace_back(it.key(), &it.value());
    }
    // Byte order of the names, whatever order the object keeps them in.
    std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // kind is checked after the scan, so an object without it fails with missing field `kind`
    // whatever else it holds.
    if (!kind_value) return missing_field("kind");
    auto kind = decode_action_kind(*kind_value);
    if (!kind) return std::move(kind).take_error();
    return by_kind(*kind, [&](const auto& fields) { return read_record(fields, members); });
  }
  if (value.is_array()) {
    if (value.empty()) return missing_field("kind");
    auto kind = decode_action_kind(value[0]);
    if (!kind) return std::move(kind).take_error();
    return by_kind(*kind, [&](const auto& fields) { return read_list(*kind, fields, value); });
  }
  // Strings, numbers, null and booleans fit neither form.
  return invalid_type(value, "internally tagged enum Action");
}

}  // namespace velq
