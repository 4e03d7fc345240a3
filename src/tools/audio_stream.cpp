/*
 * Finds the sample rate in the converter's report. It scans the report line by line, stops at the
 * first trimmed line that starts with "Stream #" and holds ": Audio: ", and returns the first
 * comma-separated field after it that reads as "<n> Hz".
 */
#include "tools/audio_stream.hpp"

#include <charconv>

#include "text/unicode.hpp"

namespace velq {
namespace {

// "44100 Hz" -> 44100; anything else -> none.
std::optional<unsigned> hertz(std::string_view field) {
  constexpr std::string_view kUnit = " Hz";
  // At least one character must stand before the unit, and the unit's case must match exactly.
  if (field.size() <= kUnit.size() || field.substr(field.size() - kUnit.size()) != kUnit) return std::nullopt;
  const std::string_view digits = field.substr(0, field.size() - kUnit.size());
  unsigned rate = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), rate);
  // from_chars takes no sign or space, so "+44100 Hz" fails; trailing junk such as "44100x Hz", an
  // overflow and a zero rate all give none.
  if (ec != std::errc{} || end != digits.data() + digits.size() || rate == 0) return std::nullopt;
  return rate;
}

}  // namespace

std::optional<unsigned> parse_sample_rate(std::string_view report) {
  std::size_t i = 0;
  while (i < report.size()) {
    std::size_t nl = report.find('\n', i);
    if (nl == std::string_view::npos) nl = report.size();
    const std::string_view line = trim_white_space(report.substr(i, nl - i));
    // After the last line, i passes the size and the loop ends.
    i = nl + 1;
    if (line.substr(0, 8) != "Stream #") continue;
    const std::size_t audio = line.find(": Audio: ");
    if (audio == std::string_view::npos) continue;
    // "Stream #0:0: Audio: vorbis, 44100 Hz, stereo, fltp, 112 kb/s": the fields after the codec.
    std::string_view fields = line.substr(audio + 9);
    while (!fields.empty()) {
      const std::size_t comma = fields.find(',');
      // Codec and layout fields such as "vorbis" or "stereo" fail the unit test and are passed
      // over; without a comma, the rest of the line is the field.
      if (auto rate = hertz(trim_white_space(fields.substr(0, comma)))) return rate;
      if (comma == std::string_view::npos) break;
      fields.remove_prefix(comma + 1);
    }
    return std::nullopt;  // only the first audio stream is the one a job reads
  }
  return std::nullopt;
}

}  // namespace velq
