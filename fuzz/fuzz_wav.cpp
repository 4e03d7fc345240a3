// deep-filter's WAV reader on any file: it opens it or says what is wrong, allocates no more than
// the file could hold, and hands on only finite samples.
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "wav.hpp"

using velq::denoise::WavReader;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The reader wants a path: an in-memory file keeps the run off the disk.
  const int fd = memfd_create("fuzz.wav", 0);
  if (fd < 0) std::abort();
  if (size && ::write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
  const std::string path = "/proc/self/fd/" + std::to_string(fd);

  {
    WavReader reader;
    if (reader.open(path).empty()) {
      const auto& f = reader.format();
      if (f.channels == 0 || f.block_align() == 0) std::abort();
      // Small reads, and a bounded total: a declared length is not a reason to read for ever.
      std::vector<float> buf(std::size_t(f.channels) * 64);
      std::size_t frames = 0;
      while (frames < (1u << 16)) {
        const std::size_t n = reader.read(buf.data(), 64);
        if (n == 0) break;
        for (std::size_t i = 0; i < n * f.channels; ++i)
          if (!std::isfinite(buf[i])) std::abort();
        frames += n;
      }
    }
  }
  ::close(fd);
  return 0;
}
