/*
 * Reads and writes RIFF WAVE audio as interleaved floats. WavReader::open walks the chunks, checks
 * and records the format chunk, and stops with the file at the start of the data chunk, whose
 * length it rounds down to whole frames. read then pulls whole frames and decodes each sample to a
 * float. WavWriter::create writes a header whose size fields are zero, write encodes floats in the
 * same format, and finish pads the data, patches both sizes and closes the file, so it must come
 * last. Errors come back as text, and an empty string means success.
 */
#include "wav.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <sys/stat.h>

namespace velq::denoise {
namespace {

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
// Tail of the KSDATAFORMAT_SUBTYPE GUIDs shared by PCM and float: 0000-0010-8000-00aa00389b71.
constexpr unsigned char kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                         0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};

// WAV stores every multi-byte field low byte first; these helpers read and append such fields.
std::uint16_t le16(const unsigned char* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
std::uint32_t le32(const unsigned char* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
         (std::uint32_t(p[3]) << 24);
}
void put16(std::string& s, std::uint16_t v) {
  s.push_back(char(v & 0xff));
  s.push_back(char(v >> 8));
}
void put32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(char((v >> (8 * i)) & 0xff));
}

std::string errno_text() { return std::strerror(errno); }

// Skips n bytes forward; fseek on large skips, reading for pipes.
bool skip(std::FILE* f, std::uint64_t n) {
  // Seeks only when the count fits a long. If the seek fails, as it does on a pipe, the bytes are
  // read and dropped in 4096-byte pieces, and a short read returns false.
  if (n <= 0x7fffffff && std::fseek(f, long(n), SEEK_CUR) == 0) return true;
  unsigned char buf[4096];
  while (n > 0) {
    std::size_t want = std::size_t(std::min<std::uint64_t>(n, sizeof buf));
    if (std::fread(buf, 1, want, f) != want) return false;
    n -= want;
  }
  return true;
}

// Float samples are clamped to +-kFloatLimit (120 dB above full scale, beyond any real
// recording): a wild value then stays one loud sample instead of an infinity, or a power that
// overflows, which would poison the noise remover's state for the rest of the file.
constexpr double kFloatLimit = 1e6;

float decode_sample(const unsigned char* p, const WavFormat& f) {
  if (f.is_float) {
    double v;
    if (f.container_bytes == 4) {
      std::uint32_t bits = le32(p);
      float x;
      std::memcpy(&x, &bits, 4);
      v = x;
    } else {
      std::uint64_t bits = std::uint64_t(le32(p)) | (std::uint64_t(le32(p + 4)) << 32);
      std::memcpy(&v, &bits, 8);
    }
    // NaN becomes silence and infinities are clamped, so every decoded float sample is finite.
    return std::isnan(v) ? 0.0f : float(std::clamp(v, -kFloatLimit, kFloatLimit));
  }
  switch (f.container_bytes) {
    case 1:
      // 8-bit WAV is unsigned, with 128 as zero: byte 0 decodes to -1.0 and byte 255 to about
      // 0.992.
      return (float(p[0]) - 128.0f) * (1.0f / 128.0f);
    case 2:
      return float(std::int16_t(le16(p))) * (1.0f / 32768.0f);
    case 3: {
      // The three bytes go into the top of a 32-bit word, and the right shift by 8 sign-extends
      // them. Bytes 00 00 80 give -8388608, which decodes to -1.0.
      std::int32_t v = std::int32_t((std::uint32_t(p[0]) << 8) | (std::uint32_t(p[1]) << 16) |
                                    (std::uint32_t(p[2]) << 24)) >> 8;
      return float(v) * (1.0f / 8388608.0f);
    }
    default:
      return float(double(std::int32_t(le32(p))) * (1.0 / 2147483648.0));
  }
}

void encode_sample(float x, unsigned char* p, const WavFormat& f) {
  // Non-finite input is written as zero. Float containers then store the value unchanged, with no
  // clamping.
  if (!std::isfinite(x)) x = 0.0f;
  if (f.is_float) {
    if (f.container_bytes == 4) {
      std::uint32_t bits;
      std::memcpy(&bits, &x, 4);
      for (int i = 0; i < 4; ++i) p[i] = (bits >> (8 * i)) & 0xff;
    } else {
      double d = x;
      std::uint64_t bits;
      std::memcpy(&bits, &d, 8);
      for (int i = 0; i < 8; ++i) p[i] = (bits >> (8 * i)) & 0xff;
    }
    return;
  }
  // Full scale is 2^(bits-1), and the rounded value is clamped to the two's-complement range. For
  // 16 bits, 1.0 becomes 32767 and -1.0 becomes -32768.
  const double scale = double(std::uint64_t(1) << (f.container_bytes * 8 - 1));
  double v = std::nearbyint(double(x) * scale);
  v = std::clamp(v, -scale, scale - 1.0);
  if (f.container_bytes == 1) {
    // Converts back to the unsigned 8-bit form by adding the 128 offset.
    p[0] = static_cast<unsigned char>(int(v) + 128);
    return;
  }
  std::int64_t i = static_cast<std::int64_t>(v);
  // The low container_bytes bytes of the 64-bit value form its two's-complement encoding in that
  // width.
  for (int b = 0; b < f.container_bytes; ++b) p[b] = static_cast<unsigned char>((i >> (8 * b)) & 0xff);
}

}  // namespace

WavReader::~WavReader() {
  if (file_) std::fclose(file_);
}

std::string WavReader::open(const std::filesystem::path& path) {
  std::error_code ec;
  // The error code from is_directory is ignored, so a missing path falls through to fopen and its
  // errno text is returned.
  if (std::filesystem::is_directory(path, ec)) return "it is a folder, not a WAV file";
  file_ = std::fopen(path.c_str(), "rb");
  if (!file_) return errno_text();
  // Declared chunk sizes are checked against what the file holds before anything is allocated or
  // skipped; a pipe has no known size and is read as far as it goes.
  std::uint64_t file_size = UINT64_MAX;
  struct stat st {};
  // Only a regular file gives a size. Otherwise file_size stays UINT64_MAX and fits() accepts any
  // length.
  if (fstat(fileno(file_), &st) == 0 && S_ISREG(st.st_mode)) file_size = std::uint64_t(st.st_size);
  // pos counts the bytes consumed so far, starting after the 12-byte RIFF header. fits() checks
  // that a chunk body of the given size still lies within the file from there.
  std::uint64_t pos = 12;
  auto fits = [&](std::uint64_t bytes) {
    return file_size == UINT64_MAX || bytes <= file_size - std::min(pos, file_size);
  };

  unsigned char riff[12] = {};
  bool whole = std::fread(riff, 1, 12, file_) == 12;
  if (whole && std::memcmp(riff, "RF64", 4) == 0) return "RF64 (64-bit) WAV files are not supported";
  if (!whole || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
    return "not a WAV file (no RIFF/WAVE header)";

  bool have_fmt = false;
  for (;;) {
    unsigned char head[8];
    // Running out of chunks is an error either way; the message names the required chunk that
    // never came.
    if (std::fread(head, 1, 8, file_) != 8)
      return have_fmt ? "the WAV file has no data chunk" : "the WAV file has no format chunk";
    pos += 8;
    std::uint32_t size = le32(head + 4);
    if (std::memcmp(head, "fmt ", 4) == 0) {
      if (size < 16) return "the WAV format chunk is too short";
      if (!fits(size))
        return "the WAV format chunk is truncated (it declares " + std::to_string(size) + " bytes)";
      std::string body(size, '\0');
      if (std::fread(body.data(), 1, size, file_) != size) return "the WAV format chunk is truncated";
      // A chunk body of odd size is followed by a pad byte that the declared size does not count.
      if ((size & 1) && !skip(file_, 1)) return "the WAV format chunk is truncated";
      pos += std::uint64_t(size) + (size & 1);
      auto* b = reinterpret_cast<const unsigned char*>(body.data());
      // Offsets in the format body: tag at 0, channels at 2, sample rate at 4, block alignment at
      // 12 and bits per sample at 14. The byte rate at 8 is not read.
      std::uint16_t tag = le16(b);
      format_.channels = le16(b + 2);
      format_.sample_rate = le32(b + 4);
      std::uint16_t align = le16(b + 12);
      std::uint16_t bits = le16(b + 14);
      format_.valid_bits = bits;
      if (tag == kFormatExtensible) {
        if (size < 40) return "the WAV extensible format chunk is too short";
        format_.extensible = true;
        // Extensible layout: valid bits at 18 (0 keeps the container bits), channel mask at 20,
        // and the subformat GUID at 24. The GUID's first two bytes carry the real tag, and its
        // remaining 14 bytes must match kGuidTail.
        std::uint16_t valid = le16(b + 18);
        if (valid != 0) format_.valid_bits = valid;
        format_.channel_mask = le32(b + 20);
        if (std::memcmp(b + 26, kGuidTail, sizeof kGuidTail) != 0)
          return "unsupported WAV sample format (unknown subformat)";
        tag = le16(b + 24);
      }
      if (tag != kFormatPcm && tag != kFormatFloat)
        return "unsupported WAV sample format (tag " + std::to_string(tag) +
               "); use PCM or 32-bit float";
      format_.is_float = tag == kFormatFloat;
      if (format_.channels == 0) return "the WAV file declares no channels";
      if (format_.sample_rate < 1000 || format_.sample_rate > 1536000)
        return "unsupported WAV sample rate " + std::to_string(format_.sample_rate);
      if (align == 0 || align % format_.channels != 0) return "the WAV block alignment is invalid";
      // Each sample's container is the block alignment divided among the channels; 24-bit stereo
      // with an alignment of 6 gives 3 bytes.
      format_.container_bytes = std::uint16_t(align / format_.channels);
      if (bits == 0 || bits > format_.container_bytes * 8) return "the WAV sample size is invalid";
      // A valid_bits value larger than the container falls back to the bits-per-sample field.
      if (format_.valid_bits > format_.container_bytes * 8) format_.valid_bits = bits;
      bool ok = format_.is_float ? (format_.container_bytes == 4 || format_.container_bytes == 8)
                                 : (format_.container_bytes >= 1 && format_.container_bytes <= 4);
      if (!ok)
        return "unsupported WAV sample size (" + std::to_string(format_.container_bytes * 8) +
               " bits)";
      // A later format chunk runs these checks again and overwrites the stored format.
      have_fmt = true;
    } else if (std::memcmp(head, "data", 4) == 0) {
      if (!have_fmt) return "the WAV data chunk comes before the format chunk";
      // Writers that stream may leave the size at 0 or ~0; then the data runs to the end.
      std::uint64_t declared = size;
      // The room left for the data chunk is measured from here to the end of the file. If ftell or
      // the seek fails, as on a pipe, that room stays unknown.
      long here = std::ftell(file_);
      std::uint64_t available = UINT64_MAX;
      if (here >= 0 && std::fseek(file_, 0, SEEK_END) == 0) {
        long end = std::ftell(file_);
        if (end >= here) available = std::uint64_t(end - here);
        std::fseek(file_, here, SEEK_SET);
      }
      if (declared == 0 || declared == 0xffffffffu || declared > available) declared = available;
      // An unknown length leaves bytes_left_ near its maximum, so reading goes on until fread
      // comes up short.
      if (declared == UINT64_MAX) declared = UINT64_MAX - UINT64_MAX % format_.block_align();
      // For example, a declared size of 1003 bytes with a 4-byte block gives bytes_left_ of 1000,
      // which is 250 frames.
      bytes_left_ = declared - declared % format_.block_align();
      total_frames_ = bytes_left_ / format_.block_align();
      // Success leaves the file at the first data byte, where read_raw starts reading.
      return "";
    } else {
      std::uint64_t padded = std::uint64_t(size) + (size & 1);
      // Unknown chunks are skipped along with their pad byte; fits() checks only the unpadded
      // size.
      if (!fits(size) || !skip(file_, padded)) return "the WAV file is truncated";
      pos += padded;
    }
  }
}

std::size_t WavReader::read_raw(unsigned char* out, std::size_t max_bytes) {
  if (!file_) return 0;
  std::size_t align = format_.block_align();
  std::size_t want = std::size_t(std::min<std::uint64_t>(max_bytes, bytes_left_));
  // Requests are trimmed to whole frames, so a buffer smaller than one frame returns 0.
  want -= want % align;
  if (want == 0) return 0;
  std::size_t got = std::fread(out, 1, want, file_);
  // A short read caused by an error sets failed_. Any short read ends the stream by zeroing
  // bytes_left_, and a trailing partial frame is dropped.
  if (got < want && std::ferror(file_)) failed_ = true;
  got -= got % align;
  bytes_left_ -= got;
  if (got < want) bytes_left_ = 0;
  return got;
}

std::size_t WavReader::read(float* interleaved, std::size_t max_frames) {
  std::size_t align = format_.block_align();
  // The caller's buffer must hold max_frames times channels floats; raw_ is grown to the matching
  // byte count first.
  raw_.resize(max_frames * align);
  std::size_t got = read_raw(reinterpret_cast<unsigned char*>(raw_.data()), max_frames * align);
  std::size_t samples = got / format_.container_bytes;
  auto* p = reinterpret_cast<const unsigned char*>(raw_.data());
  for (std::size_t i = 0; i < samples; ++i) interleaved[i] = decode_sample(p + i * format_.container_bytes, format_);
  return got / align;
}

WavWriter::~WavWriter() {
  if (file_) std::fclose(file_);
}

std::string WavWriter::create(const std::filesystem::path& path, const WavFormat& format) {
  format_ = format;
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) return errno_text();
  bool ext = format.extensible;
  std::string h;
  h += "RIFF";
  put32(h, 0);  // patched by finish()
  h += "WAVE";
  h += "fmt ";
  // Size of the format body: 40 for extensible, 18 for plain float (with a zero extension size)
  // and 16 for PCM.
  put32(h, ext ? 40 : (format.is_float ? 18 : 16));
  put16(h, ext ? kFormatExtensible : (format.is_float ? kFormatFloat : kFormatPcm));
  put16(h, format.channels);
  put32(h, format.sample_rate);
  // The byte rate is the sample rate times the block alignment.
  put32(h, format.sample_rate * format.block_align());
  put16(h, std::uint16_t(format.block_align()));
  put16(h, std::uint16_t(format.container_bytes * 8));
  if (ext) {
    // Extension size 22, followed by valid bits (the container bits when 0), the channel mask, and
    // the subformat tag with the GUID tail that the reader checks.
    put16(h, 22);
    put16(h, format.valid_bits ? format.valid_bits : std::uint16_t(format.container_bytes * 8));
    put32(h, format.channel_mask);
    put16(h, format.is_float ? kFormatFloat : kFormatPcm);
    h.append(reinterpret_cast<const char*>(kGuidTail), sizeof kGuidTail);
  } else if (format.is_float) {
    put16(h, 0);
  }
  h += "data";
  // Records where the data size field sits so finish() can patch it: 40 bytes in for PCM, 42 for
  // float and 64 for extensible.
  data_size_offset_ = long(h.size());
  put32(h, 0);
  if (std::fwrite(h.data(), 1, h.size(), file_) != h.size()) return errno_text();
  return "";
}

bool WavWriter::write_raw(const unsigned char* data, std::size_t bytes) {
  if (!file_) return false;
  // data_bytes_ adds the requested byte count before the write is attempted.
  data_bytes_ += bytes;
  return std::fwrite(data, 1, bytes, file_) == bytes;
}

bool WavWriter::write(const float* interleaved, std::size_t frames) {
  std::size_t samples = frames * format_.channels;
  raw_.resize(samples * format_.container_bytes);
  auto* p = reinterpret_cast<unsigned char*>(raw_.data());
  for (std::size_t i = 0; i < samples; ++i) encode_sample(interleaved[i], p + i * format_.container_bytes, format_);
  return write_raw(p, raw_.size());
}

std::string WavWriter::finish() {
  if (!file_) return "the output file is not open";
  std::string err;
  // Odd-length data gets a zero pad byte, which counts toward the RIFF size but not the data size.
  if (data_bytes_ & 1) {
    unsigned char pad = 0;
    if (std::fwrite(&pad, 1, 1, file_) != 1) err = errno_text();
  }
  // Sizes beyond what RIFF can state are written as the largest value; readers then read to the end.
  std::uint64_t riff = std::uint64_t(data_size_offset_) + 4 + data_bytes_ + (data_bytes_ & 1) - 8;
  // The RIFF size is the file length minus 8. With a PCM header and 1000 data bytes, that is 40 +
  // 4 + 1000 - 8 = 1036.
  std::string size;
  put32(size, std::uint32_t(std::min<std::uint64_t>(riff, 0xffffffffu)));
  std::string data_size;
  put32(data_size, std::uint32_t(std::min<std::uint64_t>(data_bytes_, 0xffffffffu)));
  // The sizes are patched only if the pad byte was written without error. The file is closed and
  // file_ cleared in every case, so the destructor does not close it again, and the first error is
  // the one returned.
  if (err.empty() && (std::fseek(file_, 4, SEEK_SET) != 0 || std::fwrite(size.data(), 1, 4, file_) != 4 ||
                      std::fseek(file_, data_size_offset_, SEEK_SET) != 0 ||
                      std::fwrite(data_size.data(), 1, 4, file_) != 4))
    err = errno_text();
  if (std::fclose(file_) != 0 && err.empty()) err = errno_text();
  file_ = nullptr;
  return err;
}

}  // namespace velq::denoise
