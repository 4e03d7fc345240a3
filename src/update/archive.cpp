/*
 * Unpacks a gzip-compressed tar package into a destination folder. GIO decompresses it as it is
 * read, and the tar stream is walked one 512-byte header at a time, each checked against its
 * checksum. A pax "path" record or a GNU long-name entry supplies the name of the next real entry
 * only. Directories and regular files are created, while links, special files, absolute paths and
 * ".." are refused. Unpacking succeeds only at a terminating zero block that follows at least one
 * entry.
 */
#include "update/archive.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gio/gio.h>

#include "text/os_error.hpp"
#include "process/sys_call.hpp"

namespace velq::update {
namespace {

namespace fs = std::filesystem;

// Headers and data both occupy whole blocks of this size.
constexpr size_t kBlock = 512;
constexpr const char* kDamaged = "The update package is damaged";

// Takes ownership of the error and frees it; a null error gives a generic text.
std::string take_error(GError* err) {
  std::string text = err ? err->message : "unknown error";
  if (err) g_error_free(err);
  return text;
}

// Decompressing reader over the package file.
class GzipReader {
 public:
  // On failure error_ is set and stream_ stays null, so open_error must be checked before any
  // read.
  explicit GzipReader(const fs::path& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    GError* err = nullptr;
    GFileInputStream* raw = g_file_read(file, nullptr, &err);
    g_object_unref(file);
    if (!raw) {
      error_ = "Could not read the update package: " + take_error(err);
      return;
    }
    GZlibDecompressor* gz = g_zlib_decompressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP);
    stream_ = g_converter_input_stream_new(G_INPUT_STREAM(raw), G_CONVERTER(gz));
    // The converter stream holds its own references, so the local ones are dropped here.
    g_object_unref(gz);
    g_object_unref(raw);
  }
  ~GzipReader() {
    if (stream_) g_object_unref(stream_);
  }
  GzipReader(const GzipReader&) = delete;
  GzipReader& operator=(const GzipReader&) = delete;

  const std::string& open_error() const { return error_; }

  // Fills `buf` completely; false with `error` set on failure or early end.
  bool read_exact(void* buf, size_t len, std::string& error) {
    gsize got = 0;
    GError* err = nullptr;
    // read_all keeps reading until len bytes arrive, the stream ends, or an error occurs.
    if (!g_input_stream_read_all(stream_, buf, len, &got, nullptr, &err)) {
      error = std::string(kDamaged) + ": " + take_error(err);
      return false;
    }
    // A short count without an error means the stream ended before len bytes.
    if (got != len) {
      error = std::string(kDamaged) + ": it ends early";
      return false;
    }
    return true;
  }

 private:
  GInputStream* stream_ = nullptr;
  std::string error_;
};

struct Header {
  std::string name;
  std::uint64_t size = 0;
  unsigned mode = 0;
  char type = '0';
};

// A field that fills its whole width has no NUL, so at most len bytes are taken.
std::string field(const unsigned char* p, size_t len) {
  size_t n = 0;
  while (n < len && p[n] != '\0') ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

// Octal digits with spaces or NULs around them, or the base-256 form for large values.
std::optional<std::uint64_t> numeric(const unsigned char* p, size_t len) {
  // Base-256 form: the first byte's low seven bits and each following byte, big-endian.
  if (p[0] & 0x80) {
    std::uint64_t v = p[0] & 0x7f;
    for (size_t i = 1; i < len; ++i) {
      // v below 2^55 means the 8-bit shift cannot lose high bits.
      if (v >> 55) return std::nullopt;
      v = (v << 8) | p[i];
    }
    return v;
  }
  size_t i = 0;
  while (i < len && p[i] == ' ') ++i;
  std::uint64_t v = 0;
  bool any = false;
  for (; i < len && p[i] >= '0' && p[i] <= '7'; ++i) {
    // v below 2^60 keeps v*8+7 within 64 bits; for example, "0000644" gives 420.
    if (v >> 60) return std::nullopt;
    v = v * 8 + (p[i] - '0');
    any = true;
  }
  for (; i < len; ++i)
    if (p[i] != ' ' && p[i] != '\0') return std::nullopt;
  // An all-blank field reads as zero.
  if (!any) return 0;
  return v;
}

bool checksum_ok(const unsigned char* h) {
  const auto stored = numeric(h + 148, 8);
  if (!stored) return false;
  std::uint64_t sum = 0;
  // The checksum field itself counts as eight spaces.
  for (size_t i = 0; i < kBlock; ++i) sum += (i >= 148 && i < 156) ? ' ' : h[i];
  return sum == *stored;
}

// A zero block marks the end of the archive.
bool all_zero(const unsigned char* h) {
  for (size_t i = 0; i < kBlock; ++i)
    if (h[i] != 0) return false;
  return true;
}

// The entry's path below the destination: "." components dropped; absolute paths and ".."
// refused. Empty means the archive's root itself.
Result<fs::path> safe_relative(const std::string& name) {
  if (name.empty()) return fail(std::string(kDamaged) + ": an entry has no name");
  if (name[0] == '/') return fail("The update package holds an unsafe path: " + name);
  fs::path rel;
  size_t start = 0;
  // With <=, a trailing slash yields an empty last part, which is skipped.
  while (start <= name.size()) {
    size_t slash = name.find('/', start);
    if (slash == std::string::npos) slash = name.size();
    const std::string part = name.substr(start, slash - start);
    if (part == "..") return fail("The update package holds an unsafe path: " + name);
    // "./bin//app" becomes "bin/app", while "./" becomes empty, the destination itself.
    if (!part.empty() && part != ".") rel /= part;
    start = slash + 1;
  }
  return rel;
}

// The "path" record of a pax extended header, if any. Each record is "<length> <key>=<value>\n",
// its length counting the whole record. A length is checked against what remains before it is
// used, so that none can wrap the position; a record that does not fit means damage.
Result<std::optional<std::string>> pax_path(const std::string& data) {
  const auto malformed = [] { return fail(std::string(kDamaged) + ": an extended header is malformed"); };
  size_t pos = 0;
  std::optional<std::string> path;
  while (pos < data.size()) {
    const size_t left = data.size() - pos;
    const size_t space = data.find(' ', pos);
    // space == pos means the record has no length digits.
    if (space == std::string::npos || space == pos) return malformed();
    size_t len = 0;
    for (size_t i = pos; i < space; ++i) {
      if (data[i] < '0' || data[i] > '9') return malformed();
      len = len * 10 + static_cast<size_t>(data[i] - '0');
      // len is compared with what remains after each digit, which stops it long before it could
      // overflow.
      if (len > left) return malformed();
    }
    // The record holds its length, the space, the key and value, and the closing line end.
    const size_t head = space - pos + 1;
    // "16 path=foo/bar\n": head is 3, and the record is the 12 characters "path=foo/bar".
    if (len <= head || data[pos + len - 1] != '\n') return malformed();
    const std::string record = data.substr(space + 1, len - head - 1);
    // A later path record replaces an earlier one.
    if (record.starts_with("path=")) path = record.substr(5);
    pos += len;
  }
  return path;
}

Status write_file(GzipReader& in, const fs::path& target, std::uint64_t size, unsigned mode) {
  std::error_code ec;
  // A file may come before its folder's entry, so its parent folders are made here.
  fs::create_directories(target.parent_path(), ec);
  if (ec) return fail("Could not unpack the update: " + os_error_text(ec.value()));
  // The destination is a fresh folder and links are refused, but never follow one regardless.
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        (mode & 0111) ? 0755 : 0644);
  if (fd < 0) {
    // O_EXCL makes a second entry for the same path fail as damage.
    if (errno == EEXIST) return fail(std::string(kDamaged) + ": it holds " + target.filename().string() + " twice");
    return fail("Could not unpack the update: " + os_error_text(errno));
  }
  std::vector<unsigned char> buf(64 * 1024);
  std::uint64_t left = size;
  std::string error;
  Status status = ok_status();
  while (left > 0) {
    const size_t chunk = static_cast<size_t>(std::min<std::uint64_t>(left, buf.size()));
    if (!in.read_exact(buf.data(), chunk, error)) {
      status = fail(error);
      break;
    }
    size_t done = 0;
    while (done < chunk) {
      // A write may take fewer bytes than given; the rest is written on the next pass.
      const ssize_t n = VELQ_SYS(write, fd, buf.data() + done, chunk - done);
      if (n < 0) {
        status = fail("Could not unpack the update: " + os_error_text(errno));
        break;
      }
      done += static_cast<size_t>(n);
    }
    // The inner break only leaves the write loop; this stops the read loop as well.
    if (!status) break;
    left -= chunk;
  }
  // Once opened, fd is closed on every path, and a close failure is reported only when nothing
  // failed before.
  if (::close(fd) != 0 && status) status = fail("Could not unpack the update: " + os_error_text(errno));
  if (!status) return status;
  // Skip the padding to the next block.
  const size_t pad = static_cast<size_t>((kBlock - size % kBlock) % kBlock);
  if (pad && !in.read_exact(buf.data(), pad, error)) return fail(error);
  return ok_status();
}

Result<std::string> read_data(GzipReader& in, std::uint64_t size) {
  // Extended data is held in memory, so it is capped at 1 MiB.
  if (size > (1u << 20)) return fail(std::string(kDamaged) + ": an extended header is too large");
  // Size 30 reads one whole block of 512, leaving the stream at the next header.
  const size_t padded = static_cast<size_t>((size + kBlock - 1) / kBlock * kBlock);
  std::string data(padded, '\0');
  std::string error;
  if (padded && !in.read_exact(data.data(), padded, error)) return fail(error);
  // The padding is dropped, so only the data proper reaches the parsers.
  data.resize(static_cast<size_t>(size));
  return data;
}

}  // namespace

Status extract_tar_gz(const fs::path& archive, const fs::path& dest) {
  GzipReader in(archive);
  if (!in.open_error().empty()) return fail(in.open_error());
  unsigned char h[kBlock];
  // Holds the name from a preceding 'x' or 'L' entry until the next real entry takes it.
  std::optional<std::string> long_name;
  // Set only for real entries, so an archive of extended headers alone also counts as empty.
  bool any_entry = false;
  for (;;) {
    std::string error;
    // The archive must end with its zero block: a package cut short is never half-installed.
    if (!in.read_exact(h, kBlock, error)) return fail(error);
    // A single zero block is taken as the end here.
    if (all_zero(h)) {
      if (!any_entry) return fail(std::string(kDamaged) + ": it is empty");
      return ok_status();
    }
    if (!checksum_ok(h)) return fail(std::string(kDamaged) + ": a header's checksum does not match");
    Header e;
    const auto size = numeric(h + 124, 12);
    const auto mode = numeric(h + 100, 8);
    if (!size || !mode) return fail(std::string(kDamaged) + ": a header is unreadable");
    e.size = *size;
    e.mode = static_cast<unsigned>(*mode);
    e.type = static_cast<char>(h[156]);
    e.name = field(h, 100);
    // Only a ustar header has a prefix field; it is joined to the name with '/'.
    if (std::memcmp(h + 257, "ustar", 5) == 0) {
      const std::string prefix = field(h + 345, 155);
      if (!prefix.empty()) e.name = prefix + "/" + e.name;
    }

    if (e.type == 'x' || e.type == 'L') {
      auto data = read_data(in, e.size);
      if (!data) return std::move(data).take_error();
      if (e.type == 'L') {
        // The long name's data ends in NULs, which are stripped.
        std::string n = *data;
        while (!n.empty() && n.back() == '\0') n.pop_back();
        long_name = n;
      } else {
        auto p = pax_path(*data);
        if (!p) return std::move(p).take_error();
        // A pax header without a path record leaves any earlier long name in place.
        if (*p) long_name = **p;
      }
      continue;
    }
    if (e.type == 'g' || e.type == 'K') {  // global pax records, GNU long link names: not needed
      auto data = read_data(in, e.size);
      if (!data) return std::move(data).take_error();
      continue;
    }
    if (long_name) {
      e.name = *long_name;
      // The long name applies to this one entry only.
      long_name.reset();
    }
    any_entry = true;
    auto rel = safe_relative(e.name);
    if (!rel) return std::move(rel).take_error();
    // safe_relative has refused absolute paths and "..", so the target stays under dest.
    const fs::path target = dest / *rel;

    if (e.type == '5') {
      std::error_code ec;
      fs::create_directories(target, ec);
      if (ec) return fail("Could not unpack the update: " + os_error_text(ec.value()));
      // A folder entry normally has no data, but any it has is skipped so the stream stays
      // aligned.
      if (e.size) {
        auto skip = read_data(in, e.size);
        if (!skip) return std::move(skip).take_error();
      }
      continue;
    }
    // Hard links and symbolic links are both refused.
    if (e.type == '1' || e.type == '2')
      return fail("The update package holds a link, which is not allowed: " + e.name);
    // '0', '\0' and '7' are all written as regular files; every other type is refused.
    if (e.type != '0' && e.type != '\0' && e.type != '7')
      return fail("The update package holds a special file, which is not allowed: " + e.name);
    // A file entry that resolves to the destination folder itself, such as "./", is refused.
    if (rel->empty()) return fail(std::string(kDamaged) + ": a file has no name");
    if (auto s = write_file(in, target, e.size, e.mode); !s) return s;
  }
}

}  // namespace velq::update
