/*
 * Probes an input by running the converter on it and collecting its stderr. That text is converted
 * to lossy UTF-8 and parsed for two values. The duration is taken from the first trimmed
 * "Duration:" line after the input's own header, and becomes seconds from its three
 * colon-separated numbers. The sample rate is read from the same report.
 */
#include "tools/probe.hpp"

#include "text/unicode.hpp"
#include "tools/audio_stream.hpp"
#include "text/utf8.hpp"
#include "tools/float_text.hpp"

namespace velq {
namespace {

// Where the converter's report on `input` starts: just past "from '<input>':", the end of its
// "Input #0" line; none when the name is not found as printed.
std::optional<std::size_t> input_header_end(std::string_view text, std::string_view input) {
  // With no input name, parse_duration falls back to searching from the start of the text.
  if (input.empty()) return std::nullopt;
  const std::string marker = "from '" + std::string(input) + "':";
  const std::size_t at = text.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  // The first occurrence of the marker counts.
  return at + marker.size();
}

}  // namespace

std::optional<double> next_duration_number(std::string_view text, std::size_t& pos) {
  // With <=, an empty last piece after a trailing ':' is still tried; pos then passes the size and
  // the loop ends.
  while (pos <= text.size()) {
    std::size_t end = text.find(':', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view piece = text.substr(pos, end - pos);
    pos = end + 1;
    // Pieces that are not numbers, such as "N/A", are skipped; if none is left, the result is
    // none.
    if (auto v = parse_decimal(piece)) return v;
  }
  return std::nullopt;
}

Result<double> parse_duration(std::string_view text, std::string_view input) {
  static constexpr std::string_view kKey = "Duration:";
  std::optional<std::string_view> found;
  std::size_t i = input_header_end(text, input).value_or(0);
  while (i < text.size()) {
    std::size_t nl = text.find('\n', i);
    std::string_view line;
    if (nl == std::string_view::npos) {
      line = text.substr(i);  // a last line without "\n" keeps its "\r"
      i = text.size();
    } else {
      line = text.substr(i, nl - i);
      // A line ended by "\r\n" loses its "\r".
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      i = nl + 1;
    }
    // Only a line that starts with the key after trimming counts, so a metadata line "title :
    // Duration: 1" does not.
    if (trim_white_space(line).starts_with(kKey)) {
      found = line;
      break;
    }
  }
  if (!found) return fail("Could not read the file length");

  // The key is searched in the untrimmed line, so any leading indentation is skipped with it.
  std::string_view rest = found->substr(found->find(kKey) + kKey.size());
  const std::size_t second = rest.find(kKey);
  // A second key on the same line cuts the text before it.
  if (second != std::string_view::npos) rest = rest.substr(0, second);
  rest = trim_white_space(rest);
  const std::size_t comma = rest.find(',');
  // "Duration: 00:03:25.47, start: 0.000000" leaves "00:03:25.47", which gives 0*3600 + 3*60 +
  // 25.47 = 205.47.
  if (comma != std::string_view::npos) rest = rest.substr(0, comma);
  const std::string_view duration = trim_white_space(rest);

  double numbers[3];
  int count = 0;
  std::size_t pos = 0;
  while (auto v = next_duration_number(duration, pos)) {
    if (count < 3) numbers[count] = *v;
    // count goes on past three, so "1:2:3:4" is refused rather than cut to its first three
    // numbers.
    ++count;
  }
  if (count != 3) return fail("Odd duration text: " + std::string(duration));
  return numbers[0] * 3600 + numbers[1] * 60 + numbers[2];
}

ProbedInput probe_input(const std::filesystem::path& ffmpeg, const std::filesystem::path& input,
                        const std::function<void(ChildHandle)>& started) {
  auto child = start_child(ToolCommand{ffmpeg, {"-nostdin", "-hide_banner", "-i", input.string()}},
                           LaunchOptions{.stdin_pipe = false});
  if (!child) return {fail("ffmpeg failed to start: " + child.error()), std::nullopt};
  if (started) started(std::move(child->handle));
  else std::move(child->handle).release();
  // The exit status is not looked at: probing a file always makes the converter complain that
  // no output was given. A failed read leaves what was read.
  std::string err;
  // Only stderr lines are kept; other events are read and dropped until the event stream ends.
  while (auto ev = child->events.next())
    if (auto* line = std::get_if<StderrLine>(&*ev)) err += line->bytes;
  const std::string report = utf8_lossy(err);
  // The name goes through the same lossy conversion as the report, so the "from '...'" marker
  // matches the text as it was printed.
  return {parse_duration(report, utf8_lossy(input.string())), parse_sample_rate(report)};
}

Result<double> probe_duration(const std::filesystem::path& ffmpeg, const std::filesystem::path& input,
                              const std::function<void(ChildHandle)>& started) {
  // The sample rate found by the same run is dropped.
  return probe_input(ffmpeg, input, started).duration;
}

}  // namespace velq
