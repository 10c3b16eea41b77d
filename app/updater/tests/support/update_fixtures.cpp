/*
 * Builds the updater tests' fixtures. A throwaway certificate authority and server certificate
 * come from the openssl tool, and minisign keys and signatures from the minisign tool. Base64 goes
 * through libsodium, and gzip tar archives are written in memory with libarchive. Installed trees
 * are made both as archive entries and on disk. run_tool turns a tool that cannot start or that
 * fails into a test failure, and snapshot reduces a tree to a map so two trees compare whole.
 */
#include "support/update_fixtures.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <memory>
#include <sstream>

#include <pilloscope/base/process.hpp>
#include <pilloscope/test_support/file_contents.hpp>

namespace pilloscope::test_support {
namespace {

namespace fs = std::filesystem;

} // namespace

bool run_tool(const std::vector<std::string>& argv) {
    auto result = run_program(argv);
    if (!result) {
        ADD_FAILURE() << argv.front() << " could not start: " << result.error();
        return false;
    }
    if (!result->succeeded()) {
        // The failure text carries the tool's standard output and error output.
        ADD_FAILURE() << argv.front() << " failed: " << result->out << result->err;
        return false;
    }
    return true;
}

std::optional<TestPki> make_test_pki(const fs::path& folder) {
    TestPki pki{folder / "ca.pem", folder / "server.pem", folder / "server.key"};
    const fs::path ca_key = folder / "ca.key";
    const fs::path request = folder / "server.csr";
    const fs::path extensions = folder / "server.ext";
    write_file(extensions, "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                           "extendedKeyUsage=serverAuth\n");
    // Three steps, stopping at the first that fails: a self-signed CA certificate and key, then a
    // server key and request, then the server certificate signed by that CA. -nodes leaves the
    // keys unencrypted, and both certificates last 2 days.
    const bool made =
        run_tool({"openssl",
                  "req",
                  "-x509",
                  "-newkey",
                  "ec",
                  "-pkeyopt",
                  "ec_paramgen_curve:prime256v1",
                  "-nodes",
                  "-keyout",
                  ca_key.string(),
                  "-out",
                  pki.ca.string(),
                  "-days",
                  "2",
                  "-subj",
                  "/CN=Pilloscope Test CA",
                  "-addext",
                  "basicConstraints=critical,CA:TRUE",
                  "-addext",
                  "keyUsage=critical,keyCertSign,cRLSign"}) &&
        run_tool({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                  "-nodes", "-keyout", pki.key.string(), "-out", request.string(), "-subj",
                  "/CN=127.0.0.1"}) &&
        run_tool({"openssl", "x509", "-req", "-in", request.string(), "-CA", pki.ca.string(),
                  "-CAkey", ca_key.string(), "-CAcreateserial", "-out", pki.certificate.string(),
                  "-days", "2", "-extfile", extensions.string()});
    if (!made) {
        return std::nullopt;
    }
    return pki;
}

std::optional<MinisignKeys> make_minisign_keys(const fs::path& folder) {
    fs::create_directories(folder);
    MinisignKeys keys{folder / "minisign.pub", folder / "minisign.key", {}};
    // -G makes a key pair, -W sets no password and -f overwrites existing files, so signing later
    // needs no prompt.
    if (!run_tool({"minisign", "-G", "-W", "-f", "-p", keys.public_file.string(), "-s",
                   keys.secret_file.string()})) {
        return std::nullopt;
    }
    keys.pubkey = to_base64(read_file(keys.public_file));
    return keys;
}

std::optional<std::string> minisign_sign(const MinisignKeys& keys, const fs::path& file,
                                         const std::string& trusted_comment, SignMode mode) {
    // The signature goes beside the signed file, named after it with .minisig added. -l selects
    // legacy mode, and -t sets the trusted comment the signature covers.
    const fs::path signature = file.string() + ".minisig";
    std::vector<std::string> argv{"minisign", "-S"};
    if (mode == SignMode::legacy) {
        argv.push_back("-l");
    }
    argv.insert(argv.end(), {"-s", keys.secret_file.string(), "-m", file.string(), "-t",
                             trusted_comment, "-x", signature.string()});
    if (!run_tool(argv)) {
        return std::nullopt;
    }
    return to_base64(read_file(signature));
}

bool minisign_accepts(const MinisignKeys& keys, const fs::path& file,
                      const std::string& signature_base64) {
    // The separate .check.minisig name keeps this from overwriting a signature that minisign_sign
    // made for the same file. The answer is true only when minisign both ran and verified.
    const fs::path signature = file.string() + ".check.minisig";
    write_file(signature, from_base64(signature_base64));
    auto result = run_program({"minisign", "-V", "-q", "-p", keys.public_file.string(), "-m",
                               file.string(), "-x", signature.string()});
    return result && result->succeeded();
}

std::string to_base64(std::string_view bytes) {
    constexpr int variant = sodium_base64_VARIANT_ORIGINAL;
    // sodium_base64_encoded_len counts a terminating zero: 3 bytes give 5, of which 4 are text.
    std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), variant);
    out.resize(out.size() - 1); // the terminating zero
    return out;
}

std::string from_base64(std::string_view text) {
    // Every 4 characters decode to at most 3 bytes, so this buffer always suffices. Line breaks
    // are skipped, and text that fails to decode gives an empty string.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    std::size_t used = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                          text.size(), "\r\n", &used, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0) {
        return {};
    }
    out.resize(used);
    return out;
}

std::string make_tar_gz(const std::vector<TarEntry>& entries) {
    std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(),
                                                                   archive_write_free);
    archive_write_add_filter_gzip(writer.get());
    // Without the time in the gzip header, the same entries always give the same bytes.
    archive_write_set_options(writer.get(), "gzip:!timestamp");
    archive_write_set_format_pax_restricted(writer.get());
    // The archive is written into this 64 MiB buffer, and used holds the number of bytes written
    // once the writer closes.
    std::vector<char> buffer(std::size_t{64} << 20);
    std::size_t used = 0;
    archive_write_open_memory(writer.get(), buffer.data(), buffer.size(), &used);
    for (const auto& item : entries) {
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                            archive_entry_free);
        archive_entry_set_pathname(entry.get(), item.path.c_str());
        archive_entry_set_perm(entry.get(), item.mode);
        switch (item.kind) {
        case EntryKind::file:
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            archive_entry_set_size(entry.get(), static_cast<la_int64_t>(item.content.size()));
            break;
        case EntryKind::folder:
            archive_entry_set_filetype(entry.get(), AE_IFDIR);
            break;
        case EntryKind::symlink:
            archive_entry_set_filetype(entry.get(), AE_IFLNK);
            archive_entry_set_symlink(entry.get(), item.content.c_str());
            break;
        case EntryKind::hardlink:
            // A hard link is stored as a regular-file header that names its target and carries no
            // data.
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            archive_entry_set_hardlink(entry.get(), item.content.c_str());
            break;
        case EntryKind::fifo:
            archive_entry_set_filetype(entry.get(), AE_IFIFO);
            break;
        }
        archive_write_header(writer.get(), entry.get());
        // Only files write data, and a file's header declares exactly its content's size, so
        // written and declared bytes match.
        if (item.kind == EntryKind::file && !item.content.empty()) {
            archive_write_data(writer.get(), item.content.data(), item.content.size());
        }
    }
    archive_write_close(writer.get());
    return std::string(buffer.data(), used);
}

std::vector<TarEntry> installed_tree_entries(const std::string& top, const std::string& version) {
    // Six entries, three of them folders named with a trailing slash; the size test's entry and
    // byte limits count these.
    return {
        {top + "/", EntryKind::folder, "", 0755},
        {top + "/bin/", EntryKind::folder, "", 0755},
        {top + "/bin/pilloscope", EntryKind::file, "#!/bin/sh\necho " + version + "\n", 0755},
        {top + "/.pilloscope-folder", EntryKind::file, "installed\n", 0644},
        {top + "/share/", EntryKind::folder, "", 0755},
        {top + "/share/version.txt", EntryKind::file, version + "\n", 0644},
    };
}

// The same tree made directly on disk, with only the program's mode set; other modes come from the
// umask.
void write_installed_tree(const fs::path& root, const std::string& version) {
    fs::create_directories(root / "bin");
    fs::create_directories(root / "share");
    write_file(root / "bin/pilloscope", "#!/bin/sh\necho " + version + "\n");
    fs::permissions(root / "bin/pilloscope", fs::perms(0755));
    write_file(root / ".pilloscope-folder", "installed\n");
    write_file(root / "share/version.txt", version + "\n");
}

// Maps each path under root, relative to root, to its type number, its octal mode, and either the
// link's target or the file's contents. A missing root gives an empty map, and an error while
// walking ends the walk with the entries read so far.
TreeSnapshot snapshot(const fs::path& root) {
    TreeSnapshot result;
    std::error_code error;
    if (!fs::exists(fs::symlink_status(root, error))) {
        return result;
    }
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end;
         it.increment(error)) {
        const auto status = it->symlink_status();
        const auto relative = fs::relative(it->path(), root).string();
        std::ostringstream line;
        line << static_cast<int>(status.type()) << ' ' << std::oct
             << static_cast<unsigned>(status.permissions()) << ' ';
        if (fs::is_symlink(status)) {
            line << fs::read_symlink(it->path()).string();
        } else if (fs::is_regular_file(status)) {
            line << read_file(it->path());
        }
        result[relative] = line.str();
    }
    return result;
}

} // namespace pilloscope::test_support
