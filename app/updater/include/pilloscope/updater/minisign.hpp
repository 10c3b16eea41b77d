#pragma once
// minisign signatures: the public key and signature file formats, and their verification
// with Ed25519 (over the BLAKE2b-512 hash of the file for "ED" signatures, over the file
// itself for legacy "Ed" ones).

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pilloscope::updating {

struct MinisignKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
    bool prehashed = true; // "ED"; false for legacy "Ed"
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment; // the text after "trusted comment: ", without the line end
    std::array<std::uint8_t, 64> global_signature{};
};

// `base64_file` is the base64 text of a whole public key file: an "untrusted comment:" line,
// then the base64 of "Ed", the key id and the key. Errors name what is malformed.
[[nodiscard]] std::expected<MinisignKey, std::string>
parse_minisign_key(std::string_view base64_file);

// `base64_file` is the base64 text of a whole signature file: an "untrusted comment:" line,
// the signature line, a "trusted comment:" line and the global signature line.
[[nodiscard]] std::expected<MinisignSignature, std::string>
parse_minisign_signature(std::string_view base64_file);

// Checks, in this order, that the signature is by `key` (key ids), that it signs `data`, and
// that the global signature covers the signature and the trusted comment. Returns the trusted
// comment only when all three hold.
[[nodiscard]] std::expected<std::string, std::string>
verify_minisign(const MinisignKey& key, const MinisignSignature& signature,
                std::span<const std::uint8_t> data);

// The value of the tab-separated field "version:..." of a trusted comment, if it has one.
[[nodiscard]] std::optional<std::string> signed_version(std::string_view trusted_comment);

} // namespace pilloscope::updating
