/*
 * Implements the deep-filter command. run_cli parses the arguments with parse_args, reports errors
 * with exit code 2, and then calls denoise_file. denoise_file reads the WAV and runs one Enhancer
 * per channel on deinterleaved samples, then interleaves the results again; with no attenuation
 * allowed, it copies the raw bytes instead. Output goes to a hidden partial file beside the
 * result, which is renamed only after everything succeeded. A file-scope path buffer and flag
 * share that partial name with a signal handler, which run_cli installs before processing.
 */
#include "cli.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstring>
#include <memory>
#include <ostream>

#include <unistd.h>

#include "enhancer.hpp"
#include "wav.hpp"

namespace velq::denoise {
namespace fs = std::filesystem;

std::string usage_text() {
  return "usage: deep-filter [-D] [-a ATTEN] -o OUTDIR INPUT.wav\n"
         "  Removes background noise from a WAV file and writes OUTDIR/<input file name>\n"
         "  in the input's sample rate, channels and sample format.\n"
         "  -a ATTEN  largest attenuation in dB (0 leaves the input unchanged; 100, the default,\n"
         "            means no limit)\n"
         "  -D        compensate the processing delay: the output lines up with the input\n"
         "  -o OUTDIR folder to write the result into (created when missing)\n";
}

namespace {

// Accepts only text that is entirely a finite float of 0 or more. "12dB", "-3", "inf" and "" all
// yield nothing.
std::optional<float> parse_atten(const std::string& text) {
  float value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || !std::isfinite(value) || value < 0) return std::nullopt;
  return value;
}

// The result is written under a hidden name in the output folder and renamed when complete, so
// that a run that dies midway never leaves a file under the result's name. Its path is kept here
// as well, for the signal handler that removes it when the program is told to stop.
char g_partial_path[4096];
// Set only after the whole path is copied and cleared before any rename or remove, so the handler
// acts only while the buffer holds a complete path to an unfinished file.
volatile std::sig_atomic_t g_partial_set = 0;

// Restoring the default action and raising again makes the process end with the signal's own
// status rather than a normal exit.
void remove_partial_and_reraise(int sig) {
  if (g_partial_set) ::unlink(g_partial_path);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

class PartialFile {
 public:
  // A path of 4096 bytes or more is not registered, so a signal leaves it behind. The destructor
  // still removes it on an ordinary return.
  explicit PartialFile(const fs::path& final_path)
      : final_(final_path), path_(final_path.parent_path() / partial_name(final_path)) {
    const std::string text = path_.string();
    if (text.size() < sizeof g_partial_path) {
      std::memcpy(g_partial_path, text.c_str(), text.size() + 1);
      g_partial_set = 1;
    }
  }
  // Every return from denoise_file before commit, errors included, deletes the partial file.
  // Passing ec keeps a failed remove from throwing out of the destructor.
  ~PartialFile() {
    g_partial_set = 0;
    std::error_code ec;
    if (!committed_) fs::remove(path_, ec);
  }
  const fs::path& path() const { return path_; }
  // Moves the finished file to its final name; empty text on success.
  std::string commit() {
    g_partial_set = 0;
    std::error_code ec;
    // If the rename fails, committed_ stays false and the destructor removes the partial file, so
    // nothing is left under either name.
    fs::rename(path_, final_, ec);
    if (ec) return ec.message();
    committed_ = true;
    return "";
  }

 private:
  // Built by appending: GCC 12 at -O3 warns (-Wrestrict, wrongly) on "." + name + ... here.
  static std::string partial_name(const fs::path& final_path) {
    // For example, out/song.wav in process 1234 becomes out/.song.wav.partial-1234. The pid keeps
    // two runs writing the same result from sharing one partial file.
    std::string name = ".";
    name += final_path.filename().string();
    name += ".partial-";
    name += std::to_string(::getpid());
    return name;
  }

  fs::path final_, path_;
  bool committed_ = false;
};

}  // namespace

void remove_partial_output_on_signals() {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) std::signal(sig, remove_partial_and_reraise);
}

std::variant<CliOptions, std::string> parse_args(const std::vector<std::string>& args) {
  CliOptions o;
  bool have_out = false;
  std::vector<std::string> inputs;
  bool options_done = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Empty strings, a lone "-" and everything after "--" are treated as input names.
    if (options_done || a.empty() || a[0] != '-' || a == "-") {
      inputs.push_back(a);
      continue;
    }
    if (a == "--") {
      options_done = true;
    } else if (a == "-h" || a == "--help") {
      o.help = true;
      // Returns at once, so arguments after -h are never checked, even invalid ones.
      return o;
    } else if (a == "-D") {
      o.compensate_delay = true;
    } else if (a == "-a" || a == "-o") {
      if (i + 1 >= args.size()) return "option " + a + " needs a value";
      // The next argument is taken as the value even if it starts with '-'. For example, "-o -D"
      // names a folder called -D.
      const std::string& v = args[++i];
      if (a == "-a") {
        auto atten = parse_atten(v);
        if (!atten) return "invalid attenuation '" + v + "': give a number of dB, 0 or more";
        o.atten_db = *atten;
      } else {
        if (v.empty()) return "the output folder given with -o is empty";
        o.out_dir = v;
        have_out = true;
      }
    } else {
      return "unknown option '" + a + "'";
    }
  }
  if (!have_out) return "missing -o OUTDIR";
  if (inputs.empty()) return "missing the input WAV file";
  if (inputs.size() > 1) return "more than one input file given ('" + inputs[1] + "')";
  o.input = inputs[0];
  // For example, "dir/" has an empty file name and is refused, because the output name is built
  // from it.
  if (o.input.filename().empty()) return "the input '" + inputs[0] + "' does not name a file";
  return o;
}

std::string denoise_file(const CliOptions& o) {
  const std::string in_text = o.input.string();
  WavReader reader;
  if (std::string e = reader.open(o.input); !e.empty()) return "cannot read " + in_text + ": " + e;
  const WavFormat fmt = reader.format();

  std::error_code ec;
  if (!fs::is_directory(o.out_dir, ec)) {
    if (fs::exists(o.out_dir, ec)) return "the output path " + o.out_dir.string() + " is not a folder";
    fs::create_directories(o.out_dir, ec);
    if (ec) return "cannot create the output folder " + o.out_dir.string() + ": " + ec.message();
  }
  const fs::path out_path = o.out_dir / o.input.filename();
  // equivalent reports false with an error when out_path does not exist yet, so only an existing
  // file that is the input itself is refused.
  if (fs::equivalent(out_path, o.input, ec))
    return "the output " + out_path.string() + " would overwrite the input; choose another folder";

  // partial is declared before writer, so on any return the writer is destroyed first and the
  // partial file is removed afterwards.
  PartialFile partial(out_path);
  WavWriter writer;
  // Finishes the writer before returning so the partial file is closed when PartialFile removes
  // it.
  auto fail = [&](const std::string& text) {
    writer.finish();
    return text;
  };
  if (std::string e = writer.create(partial.path(), fmt); !e.empty())
    return "cannot write " + out_path.string() + ": " + e;
  const std::string write_error = "cannot write " + out_path.string() + ": ";

  constexpr std::size_t kBlock = 8192;
  // Also true for NaN, so anything not above zero takes the byte-for-byte copy path.
  if (!(o.atten_db > 0.0f)) {
    // No attenuation allowed: the samples go through untouched.
    std::vector<unsigned char> buf(kBlock * fmt.block_align());
    while (std::size_t got = reader.read_raw(buf.data(), buf.size()))
      if (!writer.write_raw(buf.data(), got)) return fail(write_error + std::strerror(errno));
  } else {
    const std::size_t ch = fmt.channels;
    std::vector<std::unique_ptr<Enhancer>> enhancers;
    for (std::size_t c = 0; c < ch; ++c)
      enhancers.push_back(std::make_unique<Enhancer>(int(fmt.sample_rate), o.atten_db));
    // Every channel's Enhancer uses the same rate and attenuation, so the first one's latency and
    // hop hold for all.
    const std::size_t latency = enhancers[0]->latency();
    std::size_t to_skip = o.compensate_delay ? latency : 0;
    std::uint64_t consumed = 0, written = 0;
    std::vector<float> inter(kBlock * ch), mono(kBlock);
    std::vector<std::vector<float>> outs(ch);

    // Writes what the enhancers produced: the delay is dropped with -D, and the output never
    // gets longer than the input.
    auto emit = [&]() -> bool {
      // Worked example with to_skip 480 and 256 frames per call: the first call skips all 256 and
      // leaves to_skip at 224; the next skips 224 and writes 32.
      std::size_t produced = outs[0].size();
      std::size_t start = std::min(to_skip, produced);
      to_skip -= start;
      std::size_t frames = produced - start;
      // consumed - written caps the total written at the number of frames read, which trims the
      // surplus from the drain.
      frames = std::size_t(std::min<std::uint64_t>(frames, consumed - written));
      if (frames > 0) {
        inter.resize(frames * ch);
        for (std::size_t c = 0; c < ch; ++c)
          for (std::size_t i = 0; i < frames; ++i) inter[i * ch + c] = outs[c][start + i];
        if (!writer.write(inter.data(), frames)) return false;
        written += frames;
      }
      for (auto& v : outs) v.clear();
      return true;
    };

    auto feed = [&](const float* data, std::size_t got) -> bool {
      consumed += got;
      mono.resize(got);
      for (std::size_t c = 0; c < ch; ++c) {
        for (std::size_t i = 0; i < got; ++i) mono[i] = data[i * ch + c];
        enhancers[c]->process(mono.data(), got, outs[c]);
      }
      return emit();
    };

    // The opening second primes each channel's noise estimate before it is processed.
    std::vector<float> head(enhancers[0]->prime_length() * ch);
    std::size_t head_frames = 0;
    // Reads until the head is full, because the request becomes zero, or until the input ends.
    // Short inputs therefore prime with fewer frames.
    while (std::size_t got = reader.read(head.data() + head_frames * ch, head.size() / ch - head_frames))
      head_frames += got;
    mono.resize(head_frames);
    for (std::size_t c = 0; c < ch; ++c) {
      for (std::size_t i = 0; i < head_frames; ++i) mono[i] = head[i * ch + c];
      enhancers[c]->prime(mono.data(), head_frames);
    }
    // The priming audio is also processed normally, so the first second is not lost from the
    // output.
    if (!feed(head.data(), head_frames)) return fail(write_error + std::strerror(errno));
    head = {};

    for (;;) {
      inter.resize(kBlock * ch);
      std::size_t got = reader.read(inter.data(), kBlock);
      if (got == 0) break;
      if (!feed(inter.data(), got)) return fail(write_error + std::strerror(errno));
    }
    // Drain the delay line with silence so the tail of the input comes out as well.
    std::vector<float> zeros(latency + enhancers[0]->hop(), 0.0f);
    for (std::size_t c = 0; c < ch; ++c) enhancers[c]->process(zeros.data(), zeros.size(), outs[c]);
    if (!emit()) return fail(write_error + std::strerror(errno));
  }
  // The read loops stop on 0 for both end of file and error, so failed() distinguishes the two
  // here.
  if (reader.failed()) return fail("cannot read " + in_text + ": read error");
  if (std::string e = writer.finish(); !e.empty()) return write_error + e;
  // Renamed only after finish succeeded, so the final name never holds an incomplete file.
  if (std::string e = partial.commit(); !e.empty()) return write_error + e;
  return "";
}

int run_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  auto parsed = parse_args(args);
  if (auto* e = std::get_if<std::string>(&parsed)) {
    err << "deep-filter: " << *e << "\n" << usage_text();
    return 2;
  }
  const CliOptions& o = std::get<CliOptions>(parsed);
  if (o.help) {
    out << usage_text();
    return 0;
  }
  // Installed only after the arguments parse and help was not requested, just before a partial
  // file can exist.
  remove_partial_output_on_signals();
  if (std::string e = denoise_file(o); !e.empty()) {
    err << "deep-filter: " << e << "\n";
    return 1;
  }
  return 0;
}

}  // namespace velq::denoise
