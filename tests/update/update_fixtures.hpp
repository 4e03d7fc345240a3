/*
 * Builds the updater tests' inputs in memory and on disk. TarEntry rows go through tar_header and
 * tar_of to raw tar bytes, then through gzip (a GIO zlib converter) to package bytes, and
 * write_tar_gz puts them in a file. TestKey holds one Ed25519 key pair and id and produces the
 * public key text the settings expect and the signature text the manifests carry, both base64.
 * settings_for and manifest wrap these into UpdaterSettings and a manifest body. FakeFetcher then
 * serves such bodies from a Shared table owned by the test.
 */
#pragma once
// Helpers for the updater's tests: tar.gz packages built byte by byte (so that hostile entries can
// be made), and minisign-format signatures from a key pair made here.
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gio/gio.h>
#include <sodium.h>

#include "update/signature.hpp"
#include "update/updater.hpp"
#include "update/updater_settings.hpp"
#include "support/test_support.hpp"

namespace velq::test {

// One archive member; type is the tar type flag ('0' file, '5' folder, '1' and '2' links, 'x'
// extended header), and link fills the link name field.
struct TarEntry {
  TarEntry(std::string n, std::string d = "", char t = '0', unsigned m = 0644, std::string l = "")
      : name(std::move(n)), data(std::move(d)), type(t), mode(m), link(std::move(l)) {}
  std::string name;
  std::string data;
  char type;
  unsigned mode;
  std::string link;  // for links
};

// Lays out a 512-byte ustar header: name at 0, mode 100, owner and group 108 and 116, size 124,
// time 136, checksum 148, type 156, link name 157, magic 257. Names and links longer than 100
// bytes are cut to 100.
inline std::string tar_header(const TarEntry& e, std::uint64_t size) {
  std::string h(512, '\0');
  std::memcpy(h.data(), e.name.data(), std::min<size_t>(e.name.size(), 100));
  std::snprintf(h.data() + 100, 8, "%07o", e.mode);
  std::snprintf(h.data() + 108, 8, "%07o", 0u);
  std::snprintf(h.data() + 116, 8, "%07o", 0u);
  // Eleven octal digits and a NUL fill the 12-byte size field.
  std::snprintf(h.data() + 124, 12, "%011llo", static_cast<unsigned long long>(size));
  std::snprintf(h.data() + 136, 12, "%011o", 0u);
  h[156] = e.type;
  std::memcpy(h.data() + 157, e.link.data(), std::min<size_t>(e.link.size(), 100));
  std::memcpy(h.data() + 257, "ustar\0" "00", 8);
  // The checksum is the byte sum of the header with its own field read as eight spaces, so the
  // field is blanked before summing.
  std::memset(h.data() + 148, ' ', 8);
  unsigned sum = 0;
  for (unsigned char c : h) sum += c;
  // Written as six octal digits, a NUL (at 155 from snprintf), then a space over that NUL, as tar
  // readers expect.
  std::snprintf(h.data() + 148, 8, "%06o", sum);
  h[155] = ' ';
  return h;
}

// Each member is its header, its data, then zero padding to a 512-byte boundary: 7 bytes of data
// get 505 bytes, 512 get none, empty data gets none.
inline std::string tar_of(const std::vector<TarEntry>& entries, bool end_blocks = true) {
  std::string out;
  for (const TarEntry& e : entries) {
    out += tar_header(e, e.data.size());
    out += e.data;
    out.append((512 - e.data.size() % 512) % 512, '\0');
  }
  // Two zero blocks end an archive; end_blocks=false leaves them out to build a truncated archive.
  if (end_blocks) out.append(1024, '\0');
  return out;
}

inline std::string gzip(const std::string& data) {
  // Gzip format at the default level (-1); the converter stream compresses into the growable
  // memory stream.
  GZlibCompressor* gz = g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP, -1);
  GOutputStream* mem = g_memory_output_stream_new_resizable();
  GOutputStream* conv = g_converter_output_stream_new(mem, G_CONVERTER(gz));
  gsize written = 0;
  g_output_stream_write_all(conv, data.data(), data.size(), &written, nullptr, nullptr);
  // Closing flushes the gzip trailer; the data is copied out only after that, and before the
  // streams are released. Write and close errors are not reported.
  g_output_stream_close(conv, nullptr, nullptr);
  auto* m = G_MEMORY_OUTPUT_STREAM(mem);
  std::string out(static_cast<const char*>(g_memory_output_stream_get_data(m)), g_memory_output_stream_get_data_size(m));
  g_object_unref(conv);
  g_object_unref(mem);
  g_object_unref(gz);
  return out;
}

inline void write_tar_gz(const std::filesystem::path& path, const std::vector<TarEntry>& entries) {
  write_file(path, gzip(tar_of(entries)));
}

inline std::string b64(const void* data, size_t len) {
  // The encoded length counts a terminating NUL; the resize drops it, so a 3-byte input yields a
  // 4-character string.
  std::string out(sodium_base64_ENCODED_LEN(len, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), static_cast<const unsigned char*>(data), len,
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}
inline std::string b64(const std::string& s) { return b64(s.data(), s.size()); }

// A signing key pair with its key id, made fresh for each test.
struct TestKey {
  std::array<unsigned char, 32> pk{};
  std::array<unsigned char, 64> sk{};
  std::array<unsigned char, 8> id{};

  TestKey() {
    // sodium_init returns 1 when already set up, so only a negative result is a failure.
    if (sodium_init() < 0) throw std::runtime_error("sodium_init failed");
    crypto_sign_keypair(pk.data(), sk.data());
    // A random 8-byte key id, so two TestKey objects almost never share an id unless a test copies
    // one over.
    randombytes_buf(id.data(), id.size());
  }

  update::PublicKey public_key() const {
    update::PublicKey k;
    std::memcpy(k.key_id.data(), id.data(), 8);
    std::memcpy(k.key.data(), pk.data(), 32);
    return k;
  }

  // The two-line public key text, base64 (the form the configuration holds).
  std::string pubkey_setting() const {
    // "Ed" + 8-byte id + 32-byte key = a 42-byte blob, base64 on the second line; the whole
    // two-line text is base64 once more.
    std::string blob = "Ed";
    blob.append(reinterpret_cast<const char*>(id.data()), 8);
    blob.append(reinterpret_cast<const char*>(pk.data()), 32);
    return b64("untrusted comment: minisign public key TEST\n" + b64(blob) + "\n");
  }

  // The manifest's signature member for `data`: base64 of the signature text. `prehashed` picks
  // "ED" (BLAKE2b-512 of the data) over "Ed"; the trusted comment names the release that the
  // service tests publish.
  std::string sign(const std::string& data, bool prehashed = true,
                   const std::string& trusted = "timestamp:1\tfile:velquarion-audio-1.2.0.tar.gz\tversion:1.2.0",
                   const std::string& trusted_written = "") const {
    std::string msg = data;
    if (prehashed) {
      // BLAKE2b with the largest output, 64 bytes, is signed instead of the data itself in the
      // prehashed form.
      unsigned char hash[crypto_generichash_BYTES_MAX];
      crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
      msg.assign(reinterpret_cast<const char*>(hash), sizeof hash);
    }
    unsigned char sig[64];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(msg.data()), msg.size(), sk.data());
    std::string blob = prehashed ? "ED" : "Ed";
    blob.append(reinterpret_cast<const char*>(id.data()), 8);
    // Blob = 2-byte algorithm tag + 8-byte id + 64-byte signature = 74 bytes.
    blob.append(reinterpret_cast<const char*>(sig), 64);
    // The comment signature covers the data signature bytes followed by the trusted comment,
    // binding that comment to this one signature.
    std::string global_msg(reinterpret_cast<const char*>(sig), 64);
    global_msg += trusted;
    unsigned char global[64];
    crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_msg.data()), global_msg.size(),
                         sk.data());
    const std::string text = "untrusted comment: signature from minisign secret key\n" + b64(blob) +
                             "\ntrusted comment: " + (trusted_written.empty() ? trusted : trusted_written) + "\n" +
                             b64(global, 64) + "\n";
    return b64(text);
  }
};

// Serves fixed bodies by address; an address it does not know fails like a network error.
class FakeFetcher : public update::Fetcher {
 public:
  // Owned by the test and outlives each fetcher; every service-made FakeFetcher reads and records
  // through the same tables.
  struct Shared {
    std::map<std::string, std::string> bodies;
    std::map<std::string, std::string> errors;
    std::vector<std::string> requested;
    bool give_length = true;
    size_t chunk = 1000;
  };
  explicit FakeFetcher(Shared& s) : s_(s) {}
  Status get(const std::string& url, const update::OnStart& on_start, const update::Sink& sink) override {
    // Every address is recorded before any failure, so tests can see what was asked for even when
    // it failed.
    s_.requested.push_back(url);
    // An error entry wins over a published body at the same address.
    if (auto e = s_.errors.find(url); e != s_.errors.end()) return fail(e->second);
    auto b = s_.bodies.find(url);
    if (b == s_.bodies.end()) return fail("Could not connect to the update server");
    // give_length=false reports an unknown length (nullopt) to the start callback.
    if (on_start) on_start(s_.give_length ? std::optional<std::uint64_t>(b->second.size()) : std::nullopt);
    // Splits the body into chunk-sized pieces: a 3500-byte body with chunk 1000 goes out as 1000,
    // 1000, 1000, 500. A failing sink stops the loop and its status is returned; an empty body
    // reaches the sink never.
    for (size_t at = 0; at < b->second.size(); at += s_.chunk)
      if (auto st = sink(std::string_view(b->second).substr(at, s_.chunk)); !st) return st;
    return ok_status();
  }

 private:
  Shared& s_;
};

inline UpdaterSettings settings_for(const test::TestKey& key, std::vector<std::string> endpoints) {
  nlohmann::json section = {{"endpoints", endpoints},
                            {"pubkey", key.pubkey_setting()},
                            {"windows", {{"installMode", "passive"}}}};
  auto s = parse_updater_settings(section);
  // A settings parse failure throws, so a broken fixture stops the test at once.
  if (!s) throw std::runtime_error(s.error());
  return *s;
}

inline std::string manifest(const std::string& version, const std::string& url, const std::string& signature) {
  // One platform, "linux-x86_64", the same platform string the service tests pass to
  // UpdateService.
  return nlohmann::json{{"version", version},
                        {"notes", "Notes for " + version},
                        {"pub_date", "2025-03-01T10:00:00Z"},
                        {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", signature}}}}}}
      .dump();
}

}  // namespace velq::test
