#include "pilloscope/updater/update_facility.hpp"

#include <fmt/format.h>

#include "pilloscope/updater/https_client.hpp"
#include "pilloscope/updater/minisign.hpp"
#include "pilloscope/updater/safe_unpack.hpp"

namespace pilloscope::updating {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t max_manifest_bytes = 1 << 20;
constexpr std::size_t max_archive_bytes = std::size_t{512} << 20;

// Clears the install flag when the install ends, however it ends.
class InstallSlot {
public:
    explicit InstallSlot(std::atomic<bool>& flag) : flag_(flag), held_(!flag.exchange(true)) {}
    ~InstallSlot() {
        if (held_) {
            flag_ = false;
        }
    }
    InstallSlot(const InstallSlot&) = delete;
    InstallSlot& operator=(const InstallSlot&) = delete;
    [[nodiscard]] bool held() const { return held_; }

private:
    std::atomic<bool>& flag_;
    bool held_;
};

// Removes a folder and everything in it when it goes out of scope.
class RemovedFolder {
public:
    explicit RemovedFolder(fs::path path) : path_(std::move(path)) {}
    ~RemovedFolder() {
        if (!path_.empty()) {
            std::error_code error;
            fs::remove_all(path_, error);
        }
    }
    void keep() { path_.clear(); }
    RemovedFolder(const RemovedFolder&) = delete;
    RemovedFolder& operator=(const RemovedFolder&) = delete;

private:
    fs::path path_;
};

CheckResult check_one(const FacilitySettings& settings, const std::string& endpoint) {
    const HttpsClient client(settings.ca_file);
    auto response = client.get(endpoint, "application/json", max_manifest_bytes);
    if (!response) {
        return std::unexpected(response.error());
    }
    if (response->status == 204) {
        return std::nullopt;
    }
    if (response->status < 200 || response->status > 299) {
        return std::unexpected("Could not fetch a valid release JSON from the remote");
    }
    auto manifest = parse_manifest(response->body);
    if (!manifest) {
        return std::unexpected(manifest.error());
    }
    if (!is_newer(manifest->version, settings.current_version)) {
        return std::nullopt;
    }
    auto archive = select_archive(*manifest, settings.platform_keys);
    if (!archive) {
        return std::unexpected(archive.error());
    }
    return FoundUpdate{to_string(manifest->version), to_string(settings.current_version),
                       std::move(manifest->notes),   std::move(manifest->pub_date),
                       std::move(*archive),          std::move(manifest->raw)};
}

// The version a trusted comment names, when it differs from the announced one.
std::optional<std::string> version_mismatch(std::string_view trusted_comment,
                                            const std::string& announced) {
    auto signed_text = signed_version(trusted_comment);
    if (!signed_text) {
        return std::nullopt;
    }
    std::string_view bare = *signed_text;
    while (!bare.empty() && bare.front() == 'v') {
        bare.remove_prefix(1);
    }
    const auto signed_semver = parse_semver(bare);
    const auto announced_semver = parse_semver(announced);
    if (signed_semver && announced_semver && *signed_semver == *announced_semver) {
        return std::nullopt;
    }
    return *signed_text;
}

} // namespace

UpdateFacility::UpdateFacility(FacilitySettings settings)
    : settings_(std::make_shared<const FacilitySettings>(std::move(settings))) {}

std::expected<Checker, std::string>
UpdateFacility::checker(std::vector<std::string> endpoints) const {
    if (endpoints.empty()) {
        return std::unexpected("no update endpoint was given");
    }
    for (const auto& endpoint : endpoints) {
        if (!is_https_url(endpoint)) {
            return std::unexpected(
                fmt::format("the update endpoint {} is not an https:// address", endpoint));
        }
    }
    return Checker(settings_, std::move(endpoints));
}

CheckResult Checker::check() const {
    CheckResult result = std::unexpected("no update endpoint was given");
    for (const auto& endpoint : endpoints_) {
        result = check_one(*settings_, endpoint);
        if (result) {
            break;
        }
    }
    return result;
}

std::expected<void, std::string> UpdateFacility::install(const FoundUpdate& update) const {
    const InstallSlot slot(*installing_);
    if (!slot.held()) {
        return std::unexpected("another update is being installed");
    }
    const FacilitySettings& settings = *settings_;
    if (!settings.install_root) {
        return std::unexpected(settings.install_root.error());
    }
    const fs::path& root = *settings.install_root;
    if (!is_https_url(update.archive.url)) {
        return std::unexpected(fmt::format("refused to download the update from {}: only "
                                           "https:// is allowed",
                                           update.archive.url));
    }
    // Both texts are checked before the download, so a broken key or signature costs nothing.
    auto key = parse_minisign_key(settings.pubkey);
    if (!key) {
        return std::unexpected(key.error());
    }
    auto signature = parse_minisign_signature(update.archive.signature);
    if (!signature) {
        return std::unexpected(signature.error());
    }

    const HttpsClient client(settings.ca_file);
    auto response = client.get(update.archive.url, "", max_archive_bytes);
    if (!response) {
        return std::unexpected(response.error());
    }
    if (response->status < 200 || response->status > 299) {
        return std::unexpected(
            fmt::format("Download request failed with status: {}", status_line(response->status)));
    }
    const std::span<const std::uint8_t> archive(
        reinterpret_cast<const std::uint8_t*>(response->body.data()), response->body.size());
    auto trusted_comment = verify_minisign(*key, *signature, archive);
    if (!trusted_comment) {
        return std::unexpected(trusted_comment.error());
    }
    if (auto other = version_mismatch(*trusted_comment, update.version)) {
        return std::unexpected(fmt::format(
            "The update was signed for version {} but the update endpoint announced version {}. "
            "The endpoint response may have been tampered with to force installing a different "
            "release.",
            *other, update.version));
    }

    auto unpack_folder = make_unpack_folder(root);
    if (!unpack_folder) {
        return std::unexpected(unpack_folder.error());
    }
    RemovedFolder cleanup(*unpack_folder);
    const fs::path unpacked = *unpack_folder / "new";
    std::error_code error;
    if (!fs::create_directory(unpacked, error)) {
        return std::unexpected(error.message());
    }
    if (auto unpacked_ok = unpack_tar_gz(archive, unpacked); !unpacked_ok) {
        return unpacked_ok;
    }
    auto tree = unpacked_tree(unpacked);
    if (!tree) {
        return std::unexpected(tree.error());
    }
    const fs::path backup = *unpack_folder / "previous";
    auto swapped = swap_in(root, *tree, backup, settings.rename);
    if (!swapped && fs::exists(backup, error)) {
        // The previous tree is still there and the message says where: keep it.
        cleanup.keep();
    }
    return swapped;
}

} // namespace pilloscope::updating
