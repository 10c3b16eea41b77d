/*
 * Reads minisign public key and signature files, each handed in as base64 of the whole file, and
 * checks a signature against data. Both parsers decode that outer base64 into text, split it into
 * lines, check each line's prefix, and decode the payload lines into fixed-size fields.
 * verify_minisign matches the key ids, then checks the signature over the data (or over its
 * BLAKE2b hash when prehashed), then checks the global signature over the signature and trusted
 * comment. It returns that comment, and signed_version can then read its version field.
 */
#include "pilloscope/updater/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "pilloscope/base/lines.hpp"

namespace pilloscope::updating {
namespace {

bool sodium_ready() {
    // The static is set only once. sodium_init returns 1 when already initialised and -1 on
    // failure, so ">= 0" accepts both successful cases.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::optional<std::vector<std::uint8_t>> from_base64(std::string_view text) {
    if (!sodium_ready()) {
        return std::nullopt;
    }
    // Four base64 characters decode to at most three bytes, so 88 characters need at most 66
    // bytes; the extra three leave room for a final partial group.
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    // With no ignore set, any whitespace inside the text stops decoding. Requiring `end` to reach
    // the text's end rejects input that decodes only in part.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                          &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    bytes.resize(length);
    return bytes;
}

// Only '\n', '\r' and ' ' are stripped, and only at the ends; tabs and inner characters stay.
std::string_view trim_line_ends(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.remove_suffix(1);
    }
    while (!text.empty() && (text.front() == '\n' || text.front() == '\r' || text.front() == ' ')) {
        text.remove_prefix(1);
    }
    return text;
}

// The lines of a text file, each without its "\n" or "\r\n"; a final line end adds no line.
std::optional<std::string> decode_file(std::string_view base64_file) {
    // The outer text is trimmed first, so a trailing newline in the stored file passes the strict
    // end check.
    auto bytes = from_base64(trim_line_ends(base64_file));
    if (!bytes) {
        return std::nullopt;
    }
    return std::string(bytes->begin(), bytes->end());
}

constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";

} // namespace

// A key file is exactly two lines: an untrusted comment, then base64 of 42 bytes, made of "Ed", an
// 8-byte key id and a 32-byte Ed25519 public key.
std::expected<MinisignKey, std::string> parse_minisign_key(std::string_view base64_file) {
    const auto text = decode_file(base64_file);
    if (!text) {
        return std::unexpected("the update public key is not valid base64 text");
    }
    const auto lines = split_lines(*text);
    if (lines.size() != 2 || !lines[0].starts_with(untrusted_prefix)) {
        return std::unexpected("the update public key is not a minisign public key file");
    }
    const auto key = from_base64(trim_line_ends(lines[1]));
    if (!key || key->size() != 42 || (*key)[0] != 'E' || (*key)[1] != 'd') {
        return std::unexpected("the update public key is not a minisign Ed25519 key");
    }
    MinisignKey parsed;
    std::memcpy(parsed.key_id.data(), key->data() + 2, 8);
    std::memcpy(parsed.key.data(), key->data() + 10, 32);
    return parsed;
}

// A signature file is four lines: an untrusted comment, base64 of 74 bytes ("Ed" or "ED", 8-byte
// key id, 64-byte signature), the trusted comment, and base64 of the 64-byte global signature.
std::expected<MinisignSignature, std::string>
parse_minisign_signature(std::string_view base64_file) {
    const auto text = decode_file(base64_file);
    if (!text) {
        return std::unexpected("the update's signature is not valid base64 text");
    }
    const auto lines = split_lines(*text);
    if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) ||
        !lines[2].starts_with(trusted_prefix)) {
        return std::unexpected("the update's signature is not a minisign signature file");
    }
    const auto signature = from_base64(trim_line_ends(lines[1]));
    if (!signature || signature->size() != 74) {
        return std::unexpected("the update's signature line is malformed");
    }
    MinisignSignature parsed;
    // "ED" means the data was signed through its hash; "Ed" means the data itself was signed.
    if ((*signature)[0] == 'E' && (*signature)[1] == 'D') {
        parsed.prehashed = true;
    } else if ((*signature)[0] == 'E' && (*signature)[1] == 'd') {
        parsed.prehashed = false;
    } else {
        return std::unexpected("the update's signature uses an unknown algorithm");
    }
    std::memcpy(parsed.key_id.data(), signature->data() + 2, 8);
    std::memcpy(parsed.signature.data(), signature->data() + 10, 64);
    parsed.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    const auto global = from_base64(trim_line_ends(lines[3]));
    if (!global || global->size() != 64) {
        return std::unexpected("the update's global signature is malformed");
    }
    std::memcpy(parsed.global_signature.data(), global->data(), 64);
    return parsed;
}

// Both signatures must check out before anything is returned, so the trusted comment can be relied
// on only from a successful result.
std::expected<std::string, std::string> verify_minisign(const MinisignKey& key,
                                                        const MinisignSignature& signature,
                                                        std::span<const std::uint8_t> data) {
    if (!sodium_ready()) {
        return std::unexpected("the signature library could not be initialised");
    }
    // Comparing key ids first gives a clearer message than a failed signature check when the wrong
    // key is used.
    if (signature.key_id != key.key_id) {
        return std::unexpected("the update was signed with a different key than the update "
                               "public key");
    }
    // The 64-byte hash buffer is used only when the signature is prehashed; `message` is then
    // pointed at it instead of the data.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    std::span<const std::uint8_t> message = data;
    if (signature.prehashed) {
        crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
        message = hash;
    }
    if (crypto_sign_verify_detached(signature.signature.data(), message.data(), message.size(),
                                    key.key.data()) != 0) {
        return std::unexpected("the update's signature does not match its archive");
    }
    // The global signature covers the 64 signature bytes followed by the comment's bytes, so an
    // edited comment, or a comment moved to another signature, fails here.
    std::vector<std::uint8_t> covered(signature.signature.begin(), signature.signature.end());
    covered.insert(covered.end(), signature.trusted_comment.begin(),
                   signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), covered.data(),
                                    covered.size(), key.key.data()) != 0) {
        return std::unexpected("the update signature's trusted comment has been altered");
    }
    return signature.trusted_comment;
}

// Splits the comment on tabs and returns what follows "version:" in the first piece that starts
// with it. For example "file:x\tversion:1.4" gives "1.4". With no such piece, including an empty
// comment, it returns nullopt.
std::optional<std::string> signed_version(std::string_view trusted_comment) {
    constexpr std::string_view field = "version:";
    while (true) {
        const auto tab = trusted_comment.find('\t');
        const auto piece = trusted_comment.substr(0, tab);
        if (piece.starts_with(field)) {
            return std::string(piece.substr(field.size()));
        }
        if (tab == std::string_view::npos) {
            return std::nullopt;
        }
        trusted_comment.remove_prefix(tab + 1);
    }
}

} // namespace pilloscope::updating
