/*
 * Tests the JSON decoder for job actions. decode_action turns one of two input shapes into one
 * alternative of a variant (Denoise, Convert, Cut, Split, Enhance), or returns an error text. The
 * first shape is an object tagged by `kind`; the second is an array whose first element names the
 * kind. Each test compares either decoded fields or the exact refusal text, so any change to
 * wording or to the order of checks shows up here. A seeded random generator also pushes thousands
 * of values through the decoder and checks that every refusal opens with a known prefix.
 */
#include "jobs/action.hpp"

#include <gtest/gtest.h>

#include <random>

namespace velq {
namespace {

// Every literal passed here is well-formed JSON, so parsing itself is not what these tests
// exercise.
Json J(const char* text) { return Json::parse(text); }

// Collapses a result to one string so a table of cases can compare it. A success becomes the
// marker `<decoded>`, which matches no expected error, so an input that wrongly decodes still
// fails its case.
std::string err(const char* json) {
  auto r = decode_action(J(json));
  return r.ok() ? "<decoded>" : r.error();
}

// Appended to every unknown-variant refusal. The order matches the kind index that
// decode_action_kind returns, where `split` is 3.
const char* kKindList = "one of `denoise`, `convert`, `cut`, `split`, `enhance`";

TEST(DecodeAction, AcceptedForms) {
  auto d = decode_action(J(R"({"kind":"denoise","strength":50})"));
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(std::get<Denoise>(*d).strength, 50);
  // 255 is the largest strength accepted, and 256 is refused in RefusalTexts, so strength is
  // bounded as an unsigned byte.
  EXPECT_EQ(std::get<Denoise>(*decode_action(J(R"({"kind":"denoise","strength":255})"))).strength, 255);

  // An unknown key such as `extra` is ignored whatever its value, even an array holding an object.
  auto c = decode_action(J(R"({"kind":"convert","format":"mp3","bitrate":"320k","extra":[1,{}]})"));
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(std::get<Convert>(*c).format, "mp3");
  EXPECT_EQ(std::get<Convert>(*c).bitrate, "320k");
  // An empty format is kept as is, and a null bitrate decodes to no bitrate rather than to an
  // error.
  auto c2 = decode_action(J(R"({"kind":"convert","format":"","bitrate":null})"));
  EXPECT_EQ(std::get<Convert>(*c2).format, "");
  EXPECT_EQ(std::get<Convert>(*c2).bitrate, std::nullopt);

  // Key order does not matter, and an absent `end` and a null `end` both give no end. The integer
  // 2 and the exponent form 1e1 both land as doubles (2.0 and 10.0).
  auto cut = decode_action(J(R"({"start":2,"kind":"cut"})"));
  ASSERT_TRUE(cut.ok());
  EXPECT_EQ(std::get<Cut>(*cut).start, 2.0);
  EXPECT_EQ(std::get<Cut>(*cut).end, std::nullopt);
  EXPECT_EQ(std::get<Cut>(*decode_action(J(R"({"kind":"cut","start":-1.5,"end":null})"))).end, std::nullopt);
  EXPECT_EQ(std::get<Cut>(*decode_action(J(R"({"kind":"cut","start":3,"end":1e1})"))).end, 10.0);

  // Split takes an empty list and negative or unordered points: decoding checks only that each
  // point is a number.
  EXPECT_TRUE(std::get<Split>(*decode_action(J(R"({"kind":"split","points":[]})"))).points.empty());
  EXPECT_EQ(std::get<Split>(*decode_action(J(R"({"kind":"split","points":[1,2.5,-3]})"))).points,
            (std::vector<double>{1, 2.5, -3}));
  EXPECT_EQ(std::get<Enhance>(*decode_action(J(R"({"kind":"enhance","target_lufs":-14.5})"))).target_lufs, -14.5);

  // In the array form the fields follow the kind by position: Cut is start then end, Convert is
  // format then bitrate. A null still fills a slot, and the length refusals below show that a slot
  // cannot simply be left out.
  auto arr = decode_action(J(R"(["cut",1.5,null])"));
  ASSERT_TRUE(arr.ok());
  EXPECT_EQ(std::get<Cut>(*arr).start, 1.5);
  EXPECT_EQ(std::get<Cut>(*arr).end, std::nullopt);
  EXPECT_EQ(std::get<Denoise>(*decode_action(J(R"(["denoise",7])"))).strength, 7);
  EXPECT_EQ(std::get<Convert>(*decode_action(J(R"(["convert","wav","1k"])"))).bitrate, "1k");
  EXPECT_EQ(std::get<Split>(*decode_action(J(R"(["split",[4]])"))).points, std::vector<double>{4});
  EXPECT_EQ(std::get<Enhance>(*decode_action(J(R"(["enhance",-16])"))).target_lufs, -16);
}

TEST(DecodeAction, RefusalTexts) {
  // Where an input has several faults, the text shows which check wins. An unknown kind is
  // reported before any bad field, so `nope` with a string strength names the kind. Both 50.0 and
  // 5e1 are echoed as `50.0`, so the reported number is the parsed value, not the source text.
  const std::pair<const char*, std::string> cases[] = {
      // what the value is
      {"null", "invalid type: null, expected internally tagged enum Action"},
      {R"("cut")", "invalid type: string \"cut\", expected internally tagged enum Action"},
      {"5", "invalid type: integer `5`, expected internally tagged enum Action"},
      {"{}", "missing field `kind`"},
      {"[]", "missing field `kind`"},
      {R"({"start":1})", "missing field `kind`"},
      // the kind
      {R"({"kind":"Cut","start":1})", std::string("unknown variant `Cut`, expected ") + kKindList},
      {R"({"kind":" cut"})", std::string("unknown variant ` cut`, expected ") + kKindList},
      {R"({"kind":5})", "invalid type: integer `5`, expected variant identifier"},
      {R"({"kind":null})", "invalid type: null, expected variant identifier"},
      {R"([true])", "invalid type: boolean `true`, expected variant identifier"},
      {R"({"kind":"nope","strength":"x"})", std::string("unknown variant `nope`, expected ") + kKindList},
      // strength
      {R"({"kind":"denoise","strength":50.0})", "invalid type: floating point `50.0`, expected u8"},
      {R"({"kind":"denoise","strength":5e1})", "invalid type: floating point `50.0`, expected u8"},
      {R"({"kind":"denoise","strength":256})", "invalid value: integer `256`, expected u8"},
      {R"({"kind":"denoise","strength":-1})", "invalid value: integer `-1`, expected u8"},
      {R"({"kind":"denoise","strength":"50"})", "invalid type: string \"50\", expected u8"},
      {R"({"kind":"denoise","strength":null})", "invalid type: null, expected u8"},
      {R"({"kind":"denoise"})", "missing field `strength`"},
      // cut
      {R"({"kind":"cut"})", "missing field `start`"},
      {R"({"kind":"cut","start":"1"})", "invalid type: string \"1\", expected f64"},
      {R"({"kind":"cut","start":null})", "invalid type: null, expected f64"},
      {R"({"kind":"cut","start":"a","end":"b"})", "invalid type: string \"b\", expected f64"},  // end sorts first
      {R"({"kind":"cut","end":true})", "invalid type: boolean `true`, expected f64"},
      // convert
      {R"({"kind":"convert","bitrate":"1k"})", "missing field `format`"},
      {R"({"kind":"convert","format":3})", "invalid type: integer `3`, expected a string"},
      {R"({"kind":"convert","format":"mp3","bitrate":128})", "invalid type: integer `128`, expected a string"},
      {R"({"kind":"convert","bitrate":[],"format":"mp3"})", "invalid type: sequence, expected a string"},
      // split
      {R"({"kind":"split","points":3})", "invalid type: integer `3`, expected a sequence"},
      {R"({"kind":"split","points":{}})", "invalid type: map, expected a sequence"},
      {R"({"kind":"split","points":[1,"2",null]})", "invalid type: string \"2\", expected f64"},
      // enhance
      {R"({"kind":"enhance","start":1})", "missing field `target_lufs`"},
      {R"({"kind":"enhance","target_lufs":"-16"})", "invalid type: string \"-16\", expected f64"},
      // array form lengths
      {R"(["cut",1.5])", "invalid length 1, expected struct variant Action::Cut with 2 elements"},
      {R"(["convert"])", "invalid length 0, expected struct variant Action::Convert with 2 elements"},
      {R"(["denoise"])", "invalid length 0, expected struct variant Action::Denoise with 1 element"},
      {R"(["split"])", "invalid length 0, expected struct variant Action::Split with 1 element"},
      {R"(["enhance"])", "invalid length 0, expected struct variant Action::Enhance with 1 element"},
      {R"(["denoise",50,7])", "invalid length 2, expected 1 element in sequence"},
      {R"(["cut",1,2,3])", "invalid length 3, expected 2 elements in sequence"},
      {R"(["denoise",300,7])", "invalid value: integer `300`, expected u8"},  // elements before length
      {R"(["cut","x"])", "invalid type: string \"x\", expected f64"},
  };
  // Streaming the input after the expectation labels each failure with the case that produced it.
  for (const auto& [json, text] : cases) EXPECT_EQ(err(json), text) << json;
}

TEST(DecodeAction, Pieces) {
  // The kind alone decodes to its index in the kKindList order.
  EXPECT_EQ(*decode_action_kind(J(R"("split")")), 3u);
  EXPECT_EQ(*decode_strength(J("0")), 0);
  EXPECT_EQ(*decode_cut_end(J("null")), std::nullopt);
  EXPECT_EQ(*decode_cut_end(J("7")), 7.0);
  EXPECT_EQ(decode_points(J("[1]"))->size(), 1u);
  // The largest 64-bit unsigned value is refused with all its digits, so an integer far out of
  // range is reported as given.
  EXPECT_EQ(decode_strength(J("18446744073709551615")).error(),
            "invalid value: integer `18446744073709551615`, expected u8");
}

// Random JSON never crashes the decoder, and every refusal is one of the known text shapes.
Json random_json(std::mt19937& rng, int depth) {
  static const char* keys[] = {"kind", "strength", "format", "bitrate", "start", "end", "points", "target_lufs", "x"};
  static const char* strings[] = {"denoise", "convert", "cut", "split", "enhance", "", "Cut", "\x01\"\\"};
  // Past depth 2 only cases 0 to 5 can be drawn, all scalars, which bounds nesting. Strings take
  // two of the six or eight slots, so they come up more often than the other kinds.
  switch (rng() % (depth > 2 ? 6 : 8)) {
    case 0: return nullptr;
    case 1: return rng() % 2 == 0;
    case 2: return static_cast<std::int64_t>(rng() % 600) - 300;
    case 3: return static_cast<double>(rng() % 1000) / 7.0;
    case 4:
    case 5: return strings[rng() % 8];
    case 6: {
      Json a = Json::array();
      for (int n = static_cast<int>(rng() % 4); n > 0; --n) a.push_back(random_json(rng, depth + 1));
      // Only the first five strings are kind names, so prefixing half the arrays with one lets
      // many of them get past the kind and reach field and length checks.
      if (rng() % 2) a.insert(a.begin(), strings[rng() % 5]);
      return a;
    }
    default: {
      Json o = Json::object();
      // Keys repeat freely, and a repeated key just overwrites the earlier value; `x` is a key the
      // decoder does not know.
      for (int n = static_cast<int>(rng() % 4); n > 0; --n) o[keys[rng() % 9]] = random_json(rng, depth + 1);
      // Half the objects get a real kind, overwriting any drawn `kind` entry, so field decoding is
      // exercised too.
      if (rng() % 2) o["kind"] = strings[rng() % 5];
      return o;
    }
  }
}

TEST(DecodeAction, RandomValuesNeverCrash) {
  // The fixed seed makes the 20000 values identical on every run, so a failure reproduces exactly.
  std::mt19937 rng(99);
  // The accepted openings of a refusal: the groups seen in RefusalTexts, plus `duplicate field`.
  const char* prefixes[] = {"invalid type: ", "invalid value: ", "invalid length ", "missing field `",
                            "unknown variant `", "duplicate field `"};
  for (int i = 0; i < 20000; ++i) {
    const Json v = random_json(rng, 0);
    auto r = decode_action(v);
    if (r.ok()) continue;
    bool known = false;
    // rfind starting at position 0 can only match at the start, so this is a prefix test.
    for (const char* p : prefixes) known |= r.error().rfind(p, 0) == 0;
    EXPECT_TRUE(known) << v.dump() << " -> " << r.error();
  }
}

}  // namespace
}  // namespace velq
