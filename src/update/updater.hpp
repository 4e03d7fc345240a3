#pragma once
// The updater's logic: read the manifest, decide whether it offers a newer version for this
// machine, download the package with progress, verify its signature, install it. The network is
// reached only through a Fetcher, which the shell implements over HTTPS and tests replace.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "update/install.hpp"
#include "update/install_origin.hpp"
#include "update/manifest.hpp"
#include "update/signature.hpp"
#include "update/updater_settings.hpp"
#include "text/result.hpp"

namespace velq::update {

// Receives a body piece by piece; a failure stops the transfer with that text.
using Sink = std::function<Status(std::string_view chunk)>;
// Told the body's length (when the server gives one) before the first piece.
using OnStart = std::function<void(std::optional<std::uint64_t> content_length)>;

class Fetcher {
 public:
  virtual ~Fetcher() = default;
  // GETs an https:// address, following redirects (to https:// only), with a time-out.
  virtual Status get(const std::string& url, const OnStart& on_start, const Sink& sink) = 0;
};

// Refuses anything but an https:// address with a host.
Status require_https(std::string_view url);
// Where a redirect from `from` with the Location header `location` leads; https:// only.
Result<std::string> resolve_redirect(const std::string& from, const std::string& location);

struct UpdateInfo {
  std::string version;
  std::string current_version;
  std::string date;
  std::string body;
  nlohmann::json raw;  // the whole manifest
  PlatformPackage package;
  // The package manager owns this installation: the page offers the website, not an install.
  bool package_managed = false;
};

// {"version","currentVersion","date","body","rawJson","packageManaged"}: what `check` answers the page.
std::string update_record_json(const UpdateInfo& info);

// Progress payloads: {"event":"Started","data":{"contentLength":N|null}},
// {"event":"Progress","data":{"chunkLength":N}}, {"event":"Finished"}.
using Emit = std::function<void(std::string payload_json)>;

inline constexpr std::uint64_t kMaxManifestBytes = 1 << 20;
inline constexpr std::uint64_t kMaxPackageBytes = std::uint64_t{2} << 30;

class UpdateService {
 public:
  using FetcherFactory = std::function<std::unique_ptr<Fetcher>()>;
  UpdateService(UpdaterSettings settings, std::string current_version, std::string platform,
                std::filesystem::path install_dir, FetcherFactory make_fetcher);
  ~UpdateService();

  // Reads the manifest from the first endpoint that answers. Nothing when it offers no newer
  // version; otherwise the update, which is remembered for download and install.
  Result<std::optional<UpdateInfo>> check();
  // Downloads and verifies the remembered update (or the one of `version`, which must match it).
  // Refused before any download when the installation cannot update itself (install_origin.hpp)
  // or the signature was made for another release.
  Status download(const Emit& emit, const std::string& version = {});
  // Installs the package that `download` verified.
  Status install();
  Status download_and_install(const Emit& emit, const std::string& version = {});

  // For tests: who answers whether the package manager owns a file.
  void set_owner_query(PackageOwnerQuery owns) { owns_ = std::move(owns); }

 private:
  Status download_locked(const Emit& emit, const std::string& version);
  Status install_locked();
  void drop_download();

  UpdaterSettings settings_;
  PublicKey key_;
  std::string current_version_;
  std::string platform_;
  std::filesystem::path install_dir_;
  FetcherFactory make_fetcher_;
  PackageOwnerQuery owns_ = dpkg_owns;

  std::mutex found_mu_;
  std::optional<UpdateInfo> found_;
  // One download or install at a time; try_lock refuses a second one.
  std::mutex work_mu_;
  std::filesystem::path download_folder_;  // holds the verified package, under work_mu_
  std::filesystem::path package_;
};

}  // namespace velq::update
