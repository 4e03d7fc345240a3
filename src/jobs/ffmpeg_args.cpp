/*
 * Builds the argument texts that the job pipelines hand to the media converter. Both command
 * builders fail with FFMPEG_MISSING_TEXT when no converter was found. codec_args picks the encoder
 * for an output extension, and range_args and range_span cover the cut ranges and the length that
 * measures their percent.
 */
#include "jobs/ffmpeg_args.hpp"

#include "text/number.hpp"
#include "tools/ffmpeg.hpp"

namespace velq {

Result<ToolCommand> ffmpeg_command(const std::optional<std::filesystem::path>& converter) {
  if (!converter) return fail(FFMPEG_MISSING_TEXT);
  ToolCommand cmd{*converter, {}};
  // "-progress pipe:1" sends progress lines to standard output, and "-loglevel error" leaves only
  // errors on standard error.
  for (const char* a : {"-y", "-nostdin", "-loglevel", "error", "-progress", "pipe:1", "-nostats"}) cmd.arg(a);
  return cmd;
}

std::vector<std::string> codec_args(std::string_view ext, const std::optional<std::string>& bitrate) {
  // The bitrate matters only for the lossy encoders below. An unknown extension, such as wav or
  // flac, gets no codec arguments, which leaves the choice to the converter.
  const std::string br = bitrate ? *bitrate : std::string(DEFAULT_BITRATE);
  auto with_rate = [&](const char* codec) { return std::vector<std::string>{"-c:a", codec, "-b:a", br}; };
  if (ext == "mp3") return with_rate("libmp3lame");
  if (ext == "m4a" || ext == "aac") return with_rate("aac");
  if (ext == "ogg" || ext == "oga") return with_rate("libvorbis");
  if (ext == "wma") return with_rate("wmav2");
  if (ext == "ac3") return with_rate("ac3");
  if (ext == "mp2") return with_rate("mp2");
  if (ext == "opus") return with_rate("libopus");
  if (ext == "mka") return {"-c:a", "flac"};
  if (ext == "wv") return {"-frame_size", "4096"};
  return {};
}

std::string enhance_filter(double target_lufs) {
  // For example, a target of -16 gives "highpass=f=80,loudnorm=I=-16:TP=-1.5:LRA=11".
  return "highpass=f=80,loudnorm=I=" + seconds_text(target_lufs) + ":TP=-1.5:LRA=11";
}

std::string enhance_filter(double target_lufs, unsigned sample_rate) {
  return enhance_filter(target_lufs) + ",aformat=sample_rates=" + std::to_string(sample_rate);
}

std::string gain_filter(double gain_db) { return "highpass=f=80,volume=" + decimal_text(gain_db) + "dB"; }

Result<ToolCommand> loudness_measure_command(const std::optional<std::filesystem::path>& converter,
                                             const std::string& input, double target_lufs) {
  if (!converter) return fail(FFMPEG_MISSING_TEXT);
  // The measurement is printed at the converter's information level, so no "-loglevel error".
  return ToolCommand{*converter,
                     {"-nostdin", "-nostats", "-hide_banner", "-i", input, "-af",
                      enhance_filter(target_lufs) + ":print_format=json", "-f", "null", "-"}};
}

std::string seconds_text(double seconds) {
  // -0 is not negative; the converter gets a plain 0.
  if (seconds == 0) return "0";
  return decimal_text(seconds);
}

std::vector<std::string> range_args(double start, std::optional<double> end, const std::string& ext) {
  // For example, start 1.5, end 4 and ext "mp3" give -ss 1.5 -to 4 -c:a libmp3lame -b:a 192k.
  std::vector<std::string> args{"-ss", seconds_text(start)};
  if (end) args.insert(args.end(), {"-to", seconds_text(*end)});
  const auto codec = codec_args(ext, std::nullopt);
  args.insert(args.end(), codec.begin(), codec.end());
  return args;
}

std::optional<double> range_span(double start, std::optional<double> end, std::optional<double> duration) {
  double span;
  // For example, start 2 with no end and a duration of 10 gives 8, while start 5 and end 2 give
  // -3, which returns none.
  if (end) span = *end - start;
  else if (duration) span = *duration - start;
  else return std::nullopt;
  // A span of zero or less would give no usable percent, so none is returned.
  if (span > 0) return span;
  return std::nullopt;
}

}  // namespace velq
