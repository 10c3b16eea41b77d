#pragma once
// The update facility: asks a release manifest endpoint for a newer release, and installs one
// by downloading its archive, verifying its minisign signature and swapping the installed
// folder for the archive's tree.

#include <atomic>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "pilloscope/definition/semver.hpp"
#include "pilloscope/updater/folder_swap.hpp"
#include "pilloscope/updater/https_client.hpp"
#include "pilloscope/updater/install_tree.hpp"
#include "pilloscope/updater/manifest.hpp"
#include "pilloscope/updater/safe_unpack.hpp"
#include "pilloscope/updater/update_record.hpp"

namespace pilloscope::updating {

struct FacilitySettings {
    std::string pubkey; // base64 of the minisign public key file
    SemVer current_version;
    std::vector<std::string> platform_keys = updating::platform_keys();
    // Replaces the system's trust store; only tests set one.
    std::optional<std::filesystem::path> ca_file;
    // The program's own folder, or why the running program has none.
    std::expected<std::filesystem::path, std::string> install_root =
        std::unexpected(std::string("no installed folder"));
    TransferLimits limits;
    UnpackLimits unpack_limits;
    SwapOps swap_ops;
};

// A release newer than the running program, as a check found it.
struct FoundUpdate {
    std::string version;         // printed semantic version, without a leading "v"
    std::string current_version; // printed
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    ArchiveRef archive;
    nlohmann::ordered_json manifest;
};

using CheckResult = std::expected<std::optional<FoundUpdate>, std::string>;

class UpdateFacility;

// Holds the facility's one install slot until it is released.
struct InstallSlotRelease {
    std::shared_ptr<std::atomic<bool>> owner;
    void operator()(std::atomic<bool>* flag) const { *flag = false; }
};
using InstallSlot = std::unique_ptr<std::atomic<bool>, InstallSlotRelease>;

// A new tree in place of the program's folder, whose program has not started yet. The
// previous tree waits in the locked unpack folder, named by the record beside the folder, so
// that a program that cannot start can be taken back; the new program removes it once its
// probation has passed. No other install begins while this lives.
struct InstalledUpdate {
    std::filesystem::path root;
    std::filesystem::path previous;
    UnpackFolder unpack;
    InstallSlot slot;
    UpdateRecord record;
};

// One check against a fixed list of endpoints.
class Checker {
public:
    // One GET per endpoint until one answers with a manifest: 204 is no update, another
    // status outside 200-299 "Could not fetch a valid release JSON from the remote", a body
    // that is no manifest the manifest reader's text, no answer the HTTP client's text. A
    // release that is not strictly newer is no update, its platforms unread.
    [[nodiscard]] CheckResult check() const;

private:
    friend class UpdateFacility;
    Checker(std::shared_ptr<const FacilitySettings> settings, std::vector<std::string> endpoints)
        : settings_(std::move(settings)), endpoints_(std::move(endpoints)) {}
    std::shared_ptr<const FacilitySettings> settings_;
    std::vector<std::string> endpoints_;
};

class UpdateFacility {
public:
    explicit UpdateFacility(FacilitySettings settings);

    // A checker whose only endpoints are `endpoints`; refused for an empty list or an
    // endpoint that is not https://.
    [[nodiscard]] std::expected<Checker, std::string>
    checker(std::vector<std::string> endpoints) const;

    // Downloads, verifies and installs `update`; ok means the new tree is in place of the
    // program's folder, flushed to disk and exchanged with it in one step. A folder that is no
    // program folder of its own, or that this user may not replace, is refused before the
    // download. The signature (key id, archive, trusted comment) and the version it must name
    // are checked before anything is unpacked; on any failure the program's folder is as it
    // was and nothing of the attempt is left, except after the one failure that says where
    // the previous tree was left. Refused while another install runs or waits for its start.
    // The record of the unproven update (with `probation`) is written before the exchange.
    // A full disk or a read-only file system is said as such, with the folder.
    [[nodiscard]] std::expected<InstalledUpdate, std::string>
    install(const FoundUpdate& update,
            std::chrono::milliseconds probation = std::chrono::seconds(30)) const;

    // Puts the previous tree back in place of one whose program could not start and removes
    // the record; the failed tree stays in the unpack folder for the next start's leftover
    // removal. The error says why and where the previous tree was left.
    [[nodiscard]] std::expected<void, std::string> undo(InstalledUpdate installed) const;

private:
    std::shared_ptr<const FacilitySettings> settings_;
    std::shared_ptr<std::atomic<bool>> installing_ = std::make_shared<std::atomic<bool>>(false);
};

} // namespace pilloscope::updating
