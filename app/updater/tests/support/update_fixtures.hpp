#pragma once
// What the update tests make at test time: a certificate authority and a server certificate
// for 127.0.0.1 (openssl), minisign keys and signatures (minisign), gzip tar archives, and
// installed trees with a snapshot to tell whether one changed. Nothing here is committed.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pilloscope::test_support {

// Runs a program (argument vector, no shell); fails the test with its output when it fails.
bool run_tool(const std::vector<std::string>& argv);

struct TestPki {
    std::filesystem::path ca;          // the authority's certificate, for the client
    std::filesystem::path certificate; // the server's, for 127.0.0.1
    std::filesystem::path key;
};

// A new authority and a server certificate signed by it, in `folder`.
[[nodiscard]] std::optional<TestPki> make_test_pki(const std::filesystem::path& folder);

struct MinisignKeys {
    std::filesystem::path public_file;
    std::filesystem::path secret_file;
    std::string pubkey; // base64 of the whole public key file, as the settings hold it
};

[[nodiscard]] std::optional<MinisignKeys> make_minisign_keys(const std::filesystem::path& folder);

enum class SignMode { prehashed, legacy };

// The base64 of the whole signature file of `file` with the given trusted comment.
[[nodiscard]] std::optional<std::string> minisign_sign(const MinisignKeys& keys,
                                                       const std::filesystem::path& file,
                                                       const std::string& trusted_comment,
                                                       SignMode mode = SignMode::prehashed);

// Whether minisign itself accepts the signature (base64 of the file) of `file`.
[[nodiscard]] bool minisign_accepts(const MinisignKeys& keys, const std::filesystem::path& file,
                                    const std::string& signature_base64);

// Standard base64 with padding, as minisign writes it; from_base64 answers nothing for text that
// is not base64.
[[nodiscard]] std::string to_base64(std::string_view bytes);
[[nodiscard]] std::string from_base64(std::string_view text);

enum class EntryKind { file, folder, symlink, hardlink, fifo };

struct TarEntry {
    std::string path;
    EntryKind kind = EntryKind::file;
    std::string content; // a file's bytes, or a link's target
    unsigned mode = 0644;
};

[[nodiscard]] std::string make_tar_gz(const std::vector<TarEntry>& entries);

// The entries of a complete installed tree under `top` (its program prints `version`).
[[nodiscard]] std::vector<TarEntry> installed_tree_entries(const std::string& top,
                                                           const std::string& version);

// Lays out an installed tree at `root` by the same entries.
void write_installed_tree(const std::filesystem::path& root, const std::string& version);

// Every entry under `root` by relative path: its kind, permission bits and bytes or target.
using TreeSnapshot = std::map<std::string, std::string>;
[[nodiscard]] TreeSnapshot snapshot(const std::filesystem::path& root);

} // namespace pilloscope::test_support
