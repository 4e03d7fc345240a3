// The update package reader. The input is the tar archive itself, compressed here, so that the
// fuzzer works on the tar structure; an input that already is gzip (1f 8b) is taken as it is. The
// reader must end (a time-out is a finding), and write nothing outside its folder.
#include <unistd.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "update/archive.hpp"

namespace fs = std::filesystem;

namespace {

std::string gzip(const std::uint8_t* data, std::size_t size) {
  z_stream z{};
  // 15 + 16: a gzip wrapper, as `tar czf` writes.
  if (deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
  std::string out(deflateBound(&z, size) + 64, '\0');
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A private folder for the whole run, removed when the run ends.
struct WorkRoot {
  fs::path path;
  WorkRoot() {
    std::string tmpl = (fs::temp_directory_path() / "velq-fuzz-package-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    path = tmpl;
  }
  ~WorkRoot() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

const fs::path& work_root() {
  static const WorkRoot root;
  return root.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const bool is_gzip = size >= 2 && data[0] == 0x1f && data[1] == 0x8b;
  const std::string packed = is_gzip ? std::string(reinterpret_cast<const char*>(data), size) : gzip(data, size);

  const fs::path root = work_root();
  const fs::path archive = root / "package.tar.gz";
  const fs::path dest = root / "dest";
  std::error_code ec;
  fs::remove_all(dest, ec);
  fs::create_directory(dest);
  std::ofstream(archive, std::ios::binary | std::ios::trunc).write(packed.data(), std::streamsize(packed.size()));

  (void)velq::update::extract_tar_gz(archive, dest);

  // Nothing may land beside the destination folder.
  for (const auto& entry : fs::directory_iterator(root))
    if (entry.path() != archive && entry.path() != dest) std::abort();
  fs::remove_all(dest, ec);
  return 0;
}
