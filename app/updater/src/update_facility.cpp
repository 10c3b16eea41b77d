/*
 * Checks update endpoints for a newer signed release and installs it over the running program's
 * folder. A Checker tries its endpoints in order through check_one, which fetches and parses the
 * manifest and picks this platform's archive. install then runs a fixed sequence: take the single
 * install slot, parse the key and signature texts, download, verify the signature and the signed
 * version, unpack into a fresh folder beside the install root, flush it to disk, write the update
 * record, and swap the new tree in. undo swaps the previous tree back and drops the record.
 */
#include "pilloscope/updater/update_facility.hpp"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include <sys/stat.h>

#include "pilloscope/updater/disk_texts.hpp"
#include "pilloscope/updater/https_client.hpp"
#include "pilloscope/updater/minisign.hpp"
#include "pilloscope/updater/safe_unpack.hpp"

namespace pilloscope::updating {
namespace {

namespace fs = std::filesystem;

// These are byte caps handed to the HTTPS client: 1 MiB (1,048,576 bytes) for a manifest and 512
// MiB for an archive.
constexpr std::size_t max_manifest_bytes = 1 << 20;
constexpr std::size_t max_archive_bytes = std::size_t{512} << 20;

// Removes a folder and everything in it when it goes out of scope.
class RemovedFolder {
public:
    explicit RemovedFolder(fs::path path) : path_(std::move(path)) {}
    // Removal errors are ignored. keep() empties the path, which turns this into a no-op.
    ~RemovedFolder() {
        if (!path_.empty()) {
            std::error_code error;
            fs::remove_all(path_, error);
        }
    }
    void keep() { path_.clear(); }
    // Copying is deleted so that two owners never both remove the same folder.
    RemovedFolder(const RemovedFolder&) = delete;
    RemovedFolder& operator=(const RemovedFolder&) = delete;

private:
    fs::path path_;
};

// Asks one endpoint. A transport error, or a status outside 2xx, is an error. A 204, or a version
// not newer than the running one, means there is no update. Otherwise the archive chosen through
// settings.platform_keys is returned together with the manifest's raw text.
CheckResult check_one(const FacilitySettings& settings, const std::string& endpoint) {
    const HttpsClient client(settings.ca_file, settings.limits);
    auto response = client.get(endpoint, "application/json", max_manifest_bytes);
    if (!response) {
        return std::unexpected(response.error());
    }
    // 204 is tested before the 2xx range because it falls inside that range but carries no
    // manifest.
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

// Why a trusted comment does not vouch for the announced version: it names none, so any
// archive ever signed that way could be replayed under a newer announcement, or another one.
std::optional<std::string> version_refusal(std::string_view trusted_comment,
                                           const std::string& announced) {
    auto signed_text = signed_version(trusted_comment);
    if (!signed_text) {
        return fmt::format(
            "The update is not signed for a version: its signature names none, so it could be an "
            "older release announced as {}.",
            announced);
    }
    // Leading v's are stripped only from the signed text, and then parsed versions are compared.
    // So a signed "v0.2.0" against an announced "0.2.0" passes, while a version that fails to
    // parse on either side is a refusal. The message still quotes the unstripped signed text.
    std::string_view bare = *signed_text;
    while (!bare.empty() && bare.front() == 'v') {
        bare.remove_prefix(1);
    }
    const auto signed_semver = parse_semver(bare);
    const auto announced_semver = parse_semver(announced);
    if (signed_semver && announced_semver && *signed_semver == *announced_semver) {
        return std::nullopt;
    }
    return fmt::format(
        "The update was signed for version {} but the update endpoint announced version {}. "
        "The endpoint response may have been tampered with to force installing a different "
        "release.",
        *signed_text, announced);
}

// The atomic exchange makes the test and the claim one step, so two concurrent installs cannot
// both see false; the one that loses gets an empty slot. The slot's release object is handed the
// shared flag.
InstallSlot take_slot(const std::shared_ptr<std::atomic<bool>>& flag) {
    if (flag->exchange(true)) {
        return nullptr;
    }
    return InstallSlot(flag.get(), InstallSlotRelease{flag});
}

} // namespace

// Settings are kept behind a shared pointer to const, which every Checker made by checker()
// shares.
UpdateFacility::UpdateFacility(FacilitySettings settings)
    : settings_(std::make_shared<const FacilitySettings>(std::move(settings))) {}

std::expected<Checker, std::string>
UpdateFacility::checker(std::vector<std::string> endpoints) const {
    // Endpoints are validated here, so check() never meets an empty list or a non-https address.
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

// Stops at the first endpoint whose answer is not an error, whether that answer is an update or no
// update. Only when every endpoint fails is the last one's error returned. The initial error shows
// only for an empty list, which checker() rules out.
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

std::expected<InstalledUpdate, std::string>
UpdateFacility::install(const FoundUpdate& update, std::chrono::milliseconds probation) const {
    // The slot is held for the whole call, and on success it is moved into the returned
    // InstalledUpdate.
    InstallSlot slot = take_slot(installing_);
    if (!slot) {
        return std::unexpected("another update is being installed");
    }
    const FacilitySettings& settings = *settings_;
    // install_root may hold an error instead of a path, and that error is returned as it is.
    if (!settings.install_root) {
        return std::unexpected(settings.install_root.error());
    }
    const fs::path& root = *settings.install_root;
    if (auto replaceable = check_replaceable(root); !replaceable) {
        return std::unexpected(replaceable.error());
    }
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

    const HttpsClient client(settings.ca_file, settings.limits);
    auto response = client.get(update.archive.url, "", max_archive_bytes);
    if (!response) {
        return std::unexpected(response.error());
    }
    if (response->status < 200 || response->status > 299) {
        return std::unexpected(
            fmt::format("Download request failed with status: {}", status_line(response->status)));
    }
    // The body is viewed as bytes without copying; the view is valid because response lives until
    // this call ends.
    const std::span<const std::uint8_t> archive(
        reinterpret_cast<const std::uint8_t*>(response->body.data()), response->body.size());
    // Verification yields the signature's trusted comment, which version_refusal then ties to the
    // announced version. Nothing is unpacked until both checks pass.
    auto trusted_comment = verify_minisign(*key, *signature, archive);
    if (!trusted_comment) {
        return std::unexpected(trusted_comment.error());
    }
    if (auto refused = version_refusal(*trusted_comment, update.version)) {
        return std::unexpected(std::move(*refused));
    }

    auto unpack = make_unpack_folder(root);
    if (!unpack) {
        return std::unexpected(unpack.error());
    }
    // From here on, every early return deletes the unpack folder and everything in it, until
    // keep() is called.
    RemovedFolder cleanup(unpack->path);
    // The archive goes into unpack/new so that the same unpack folder can also receive previous or
    // failed beside it.
    const fs::path unpacked = unpack->path / "new";
    std::error_code error;
    if (!fs::create_directory(unpacked, error)) {
        return std::unexpected(error.message());
    }
    if (auto unpacked_ok =
            unpack_tar_gz(archive, unpacked, settings.unpack_limits, root.parent_path());
        !unpacked_ok) {
        return std::unexpected(unpacked_ok.error());
    }
    // The unpacked tree must be the single program tree inside new, holding an executable program
    // and the marker.
    auto tree = unpacked_tree(unpacked);
    if (!tree) {
        return std::unexpected(tree.error());
    }
    // flush returns an error_code that is true on failure. Its errno value picks a disk-full,
    // quota or read-only text when disk_refusal has one; otherwise the system's message is used.
    if (const auto flushed = settings.swap_ops.flush(*tree)) {
        if (auto refused = disk_refusal(flushed.value(), root.parent_path())) {
            return std::unexpected(std::move(*refused));
        }
        return std::unexpected(
            fmt::format("the update could not be written to disk: {}", flushed.message()));
    }
    // The way back is on disk before the exchange: whatever ends this process from here on,
    // the next start finds the record and the previous tree it names.
    struct stat before {};
    // stat must succeed before anything moves, because st_ino identifies the tree now at root,
    // which is the one that becomes the previous tree.
    if (::stat(root.c_str(), &before) != 0) {
        return std::unexpected(fmt::format("{}: {}", root.string(), std::strerror(errno)));
    }
    // previous starts as *tree because an exchange leaves the old tree at the new tree's path. The
    // stage starts as installed, with no probation end yet.
    UpdateRecord record{
        update.current_version,         update.version, unpack->path, *tree, before.st_ino,
        UpdateRecord::Stage::installed, probation,      std::nullopt};
    if (auto written = write_record(root, record); !written) {
        return std::unexpected(written.error());
    }
    const fs::path aside = unpack->path / "previous";
    auto previous = swap_in(root, *tree, aside, settings.swap_ops);
    if (!previous) {
        // A failed swap leaves no record behind. Only a previous tree that ended up at aside stops
        // the unpack folder from being removed.
        remove_record(root);
        if (fs::exists(aside, error)) {
            // The previous tree is still there and the message says where: keep it.
            cleanup.keep();
        }
        return std::unexpected(previous.error());
    }
    // On success the unpack folder stays, because under both swap paths it now holds the previous
    // tree that undo needs.
    cleanup.keep();
    if (*previous != record.previous) {
        // Two renames put it aside; a failed rewrite leaves a record whose tree is found by its
        // inode all the same.
        record.previous = *previous;
        (void)write_record(root, record);
    }
    return InstalledUpdate{root, std::move(*previous), std::move(*unpack), std::move(slot),
                           std::move(record)};
}

// Swaps the previous tree back into root. Afterwards the failed tree sits at unpack/failed when
// renames were used, or at the previous tree's path after an exchange. InstalledUpdate is taken by
// value, so it ends, slot included, when this returns.
std::expected<void, std::string> UpdateFacility::undo(InstalledUpdate installed) const {
    auto failed = swap_in(installed.root, installed.previous, installed.unpack.path / "failed",
                          settings_->swap_ops);
    if (!failed) {
        // Whichever step failed, the previous tree has not moved.
        return std::unexpected(
            fmt::format("the previous version could not be put back ({}) and was left at {}",
                        failed.error(), installed.previous.string()));
    }
    // The previous version is back: nothing is left to take back. The failed tree waits in
    // the unpack folder for the leftover removal of the program that starts next, so that
    // nothing waits on its removal meanwhile.
    remove_record(installed.root);
    return {};
}

} // namespace pilloscope::updating
