#pragma once
// Streaming WAV reading and writing for the noise remover: PCM 8/16/24/32-bit and float 32/64-bit,
// plain or WAVE_FORMAT_EXTENSIBLE headers, unknown chunks skipped. Samples cross the interface as
// interleaved floats in [-1, 1]; raw data bytes can be copied unchanged as well.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace velq::denoise {

struct WavFormat {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::uint16_t container_bytes = 0;  // bytes per sample as stored
  std::uint16_t valid_bits = 0;       // meaningful bits (<= container_bytes * 8)
  bool is_float = false;
  bool extensible = false;            // header used WAVE_FORMAT_EXTENSIBLE
  std::uint32_t channel_mask = 0;     // extensible only

  std::uint32_t block_align() const { return std::uint32_t(channels) * container_bytes; }
};

class WavReader {
 public:
  WavReader() = default;
  WavReader(const WavReader&) = delete;
  WavReader& operator=(const WavReader&) = delete;
  ~WavReader();

  // Opens the file and parses its header up to the start of the sample data.
  // Returns an empty text on success, else what is wrong with the file.
  std::string open(const std::filesystem::path& path);

  const WavFormat& format() const { return format_; }
  // Frames the data chunk declares (or, for a chunk of unknown size, what the file holds).
  std::uint64_t frames() const { return total_frames_; }

  // Reads up to max_frames frames as interleaved floats; returns the frames read (0 at the end).
  std::size_t read(float* interleaved, std::size_t max_frames);
  // Reads up to max_bytes of raw sample data (whole frames only); returns the bytes read.
  std::size_t read_raw(unsigned char* out, std::size_t max_bytes);
  // True when reading stopped because of an I/O error rather than the end of the data.
  bool failed() const { return failed_; }

 private:
  std::FILE* file_ = nullptr;
  WavFormat format_;
  std::uint64_t total_frames_ = 0;
  std::uint64_t bytes_left_ = 0;
  bool failed_ = false;
  std::string raw_;  // scratch for conversions
};

class WavWriter {
 public:
  WavWriter() = default;
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;
  ~WavWriter();

  // Creates (or truncates) the file and writes a header for `format`. Empty text on success.
  std::string create(const std::filesystem::path& path, const WavFormat& format);
  // Writes interleaved float frames, converted to the file's sample format (clipped to range).
  bool write(const float* interleaved, std::size_t frames);
  // Writes raw sample data in the file's format.
  bool write_raw(const unsigned char* data, std::size_t bytes);
  // Fills in the sizes in the header and closes the file. Empty text on success.
  std::string finish();

 private:
  std::FILE* file_ = nullptr;
  WavFormat format_;
  std::uint64_t data_bytes_ = 0;
  long data_size_offset_ = 0;
  std::string raw_;
};

}  // namespace velq::denoise
