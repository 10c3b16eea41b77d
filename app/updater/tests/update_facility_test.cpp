#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include <pilloscope/updater/update_facility.hpp>

#include "support/https_test_server.hpp"
#include "support/ordinary_user.hpp"
#include <pilloscope/test_support/file_contents.hpp>
#include <pilloscope/test_support/temp_home.hpp>

#include "support/update_fixtures.hpp"

namespace pilloscope::updating {
namespace {

namespace fs = std::filesystem;
using test_support::TestAnswer;

// The trusted comment that release() signs by default. Its version field matches the 0.2.0 that
// release() announces, so only the cases that sign another comment meet a version mismatch.
constexpr const char* signed_comment = "timestamp:1\tversion:0.2.0";

// A local release server with a test authority, a minisign key pair, an installed tree and a
// facility that trusts the authority and the key.
class UpdateFacilityTest : public ::testing::Test {
public:
    // A fatal assertion here stops the test body from running, so no test sees empty paths or
    // keys.
    void SetUp() override {
        auto made_pki = test_support::make_test_pki(scratch.path() / "pki");
        auto made_keys = test_support::make_minisign_keys(scratch.path() / "keys");
        ASSERT_TRUE(made_pki && made_keys);
        pki = *made_pki;
        keys = *made_keys;
        // The server presents the certificate made for 127.0.0.1. The client trusts it only
        // through pki.ca, which settings() hands over as ca_file.
        server = std::make_unique<test_support::HttpsTestServer>(pki.certificate, pki.key);
        // The root sits two levels below the prefix folder, so its parent is prefix/lib. The
        // escaping-entry cases count their climbs against this layout.
        root = scratch.path() / "prefix/lib/pilloscope";
        test_support::write_installed_tree(root, "0.1.5");
        // Taken once, before any install. Every later comparison with it demands the exact tree
        // written for 0.1.5.
        installed = test_support::snapshot(root);
    }

    // Builds a fresh copy on each call, so a test can alter its copy (authority file, swap
    // operations, limits, install root) without touching the fixture.
    FacilitySettings settings() const {
        FacilitySettings s;
        s.pubkey = keys.pubkey;
        s.current_version = *parse_semver("0.1.5");
        s.ca_file = pki.ca;
        s.install_root = root;
        return s;
    }

    // What lies beside the program's folder: its own name alone once nothing is left over.
    std::size_t beside_root() const {
        // Counts every entry in the root's parent, the root included. A count of 1 therefore means
        // that no unpack folder, previous tree or stray entry was left beside it.
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(root.parent_path()), fs::directory_iterator()));
    }

    // Serves `archive` at /release.tar.gz and returns the matching found update, signed
    // with `comment`.
    FoundUpdate release(const std::string& archive, const std::string& comment = signed_comment,
                        test_support::SignMode mode = test_support::SignMode::prehashed) {
        // The shared counter gives every signed or refused archive its own scratch file, so an
        // earlier archive's file is never overwritten by a later one.
        const fs::path file = scratch.path() / ("archive-" + std::to_string(++archives));
        test_support::write_file(file, archive);
        auto signature = test_support::minisign_sign(keys, file, comment, mode);
        // EXPECT rather than ASSERT because this helper returns a value, which gtest's fatal
        // assertions cannot do. A failed signing goes on with an empty signature.
        EXPECT_TRUE(signature);
        EXPECT_TRUE(test_support::minisign_accepts(keys, file, signature.value_or("")));
        // Replaces whatever was served at this path before, so the latest release() or answer()
        // call decides the bytes that are downloaded.
        server->answer("/release.tar.gz", {200, "OK", archive, {}, {}});
        FoundUpdate update;
        update.version = "0.2.0";
        update.current_version = "0.1.5";
        update.archive = {server->url("/release.tar.gz"), signature.value_or("")};
        return update;
    }

    // minisign itself refuses the pair, so the fixture is what it claims to be.
    void expect_minisign_refuses(const std::string& archive, const std::string& signature) {
        // Writes the pair to its own file and demands that minisign reject it. A refusal by the
        // facility then stands for a real mismatch, not a broken fixture.
        const fs::path file = scratch.path() / ("refused-" + std::to_string(++archives));
        test_support::write_file(file, archive);
        EXPECT_FALSE(test_support::minisign_accepts(keys, file, signature));
    }

    // A complete 0.2.0 tree under the top folder, packed as gzip tar.
    std::string new_tree() const {
        return test_support::make_tar_gz(
            test_support::installed_tree_entries("Pilloscope", "0.2.0"));
    }

    // Serves the manifest with the given status, then checks through a URL whose query names the
    // current version. CheckFindsANewerRelease expects that target verbatim in the request.
    CheckResult check(const std::string& manifest, int status = 200) {
        server->answer("/apps/pilloscope/latest.json", {status, "X", manifest, {}, {}});
        const UpdateFacility facility(settings());
        auto checker = facility.checker({server->url("/apps/pilloscope/latest.json?v=0.1.5")});
        EXPECT_TRUE(checker);
        return checker->check();
    }

    // Declared first, so it is destroyed after the server and the other members that point into
    // it.
    test_support::TempFolder scratch;
    test_support::TestPki pki;
    test_support::MinisignKeys keys;
    std::unique_ptr<test_support::HttpsTestServer> server;
    fs::path root;
    test_support::TreeSnapshot installed;
    // Only ever incremented, so file names built from it do not repeat within one test.
    int archives = 0;
};

// An empty endpoint list and a plain http endpoint are both refused, and the second error names
// https. The upper-case scheme is accepted even for a .invalid host that never resolves, so
// checker() judges the address without connecting.
TEST_F(UpdateFacilityTest, CheckerRefusesEmptyAndPlainEndpoints) {
    const UpdateFacility facility(settings());
    EXPECT_FALSE(facility.checker({}));
    auto plain = facility.checker({"http://127.0.0.1/apps/pilloscope/latest.json"});
    ASSERT_FALSE(plain);
    EXPECT_NE(plain.error().find("https"), std::string::npos);
    EXPECT_TRUE(facility.checker({"HTTPS://example.invalid/latest.json"}));
}

// The leading "v" of the manifest version is dropped, giving 0.2.0. The notes hold a JSON escape,
// backslash then n, which must come back as a real newline.
TEST_F(UpdateFacilityTest, CheckFindsANewerRelease) {
    auto found = check(R"({"version":"v0.2.0","notes":"Line one\nLine two",)"
                       R"("platforms":{"linux-x86_64":{"url":"https://h/a","signature":"s"}}})");
    ASSERT_TRUE(found) << found.error();
    ASSERT_TRUE(*found);
    EXPECT_EQ((*found)->version, "0.2.0");
    EXPECT_EQ((*found)->current_version, "0.1.5");
    EXPECT_EQ((*found)->notes, "Line one\nLine two");
    EXPECT_EQ((*found)->archive.url, "https://h/a");

    // Exactly one request, carrying the target with its query and a JSON Accept header.
    const auto requests = server->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/apps/pilloscope/latest.json?v=0.1.5");
    EXPECT_NE(requests[0].head.find("Accept: application/json\r\n"), std::string::npos);
}

// Each case has a status, a body, whether an update is expected and an exact error (empty for
// success). The same-version case lists only another platform yet succeeds, so the version is
// compared before any platform is looked up.
TEST_F(UpdateFacilityTest, CheckOutcomes) {
    struct Case {
        const char* what;
        int status;
        const char* body;
        bool update;
        std::string error;
    };
    const Case cases[] = {
        {"no content", 204, "", false, ""},
        {"same version, no platform of ours", 200,
         R"({"version":"0.1.5","platforms":{"darwin-x86_64":{"url":"u","signature":"s"}}})", false,
         ""},
        {"older", 200, R"({"version":"0.1.4","url":"u","signature":"s"})", false, ""},
        {"not found", 404, "", false, "Could not fetch a valid release JSON from the remote"},
        {"server error", 500, "{}", false, "Could not fetch a valid release JSON from the remote"},
        {"no platform of ours", 200,
         R"({"version":"0.2.0","platforms":{"darwin-x86_64":{"url":"u","signature":"s"}}})", false,
         "None of the fallback platforms `[\"linux-x86_64-tar\", \"linux-x86_64\"]` were found "
         "in the response `platforms` object"},
        {"archive over plain http", 200,
         R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"http://h/a","signature":"s"}}})",
         false, "the update's archive address http://h/a is not an https:// address"},
        {"flat without url", 200, R"({"version":"0.2.0","signature":"s"})", false,
         "the `url` field was not set on the updater response"},
    };
    // An empty error means the check must succeed. has_value() of the inner optional then tells
    // whether an update was found.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto result = check(c.body, c.status);
        if (c.error.empty()) {
            ASSERT_TRUE(result) << result.error();
            EXPECT_EQ(result->has_value(), c.update);
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), c.error);
        }
    }
}

// The server keeps the original certificate while the client trusts only a second, unrelated
// authority, so the handshake must fail with some error text.
TEST_F(UpdateFacilityTest, CheckFailsWithoutTrustOrAnswer) {
    // A certificate from an authority the client does not know.
    test_support::TempFolder other;
    auto stranger = test_support::make_test_pki(other.path());
    ASSERT_TRUE(stranger);
    server->answer("/latest.json", {200, "OK", R"({"version":"0.2.0"})", {}, {}});
    auto untrusting = settings();
    untrusting.ca_file = stranger->ca;
    auto result = UpdateFacility(untrusting).checker({server->url("/latest.json")})->check();
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().empty());

    // Nobody listens.
    auto closed = UpdateFacility(settings()).checker({"https://127.0.0.1:1/latest.json"})->check();
    // Port 1 on loopback has no listener, so the connection is refused and the error is not empty.
    ASSERT_FALSE(closed);
    EXPECT_FALSE(closed.error().empty());
}

// The redirect points at plain http on a closed port. The check must fail, and the test server
// must have seen only the first request.
TEST_F(UpdateFacilityTest, RedirectsToPlainHttpAreNotFollowed) {
    server->answer("/latest.json",
                   {302, "Found", "", {{"Location", "http://127.0.0.1:1/latest.json"}}, {}});
    auto result = UpdateFacility(settings()).checker({server->url("/latest.json")})->check();
    ASSERT_FALSE(result);
    EXPECT_EQ(server->requests().size(), 1u);
}

// Runs once for each signing mode: a prehashed signature and a legacy one.
TEST_F(UpdateFacilityTest, ValidSignaturesInstallTheNewTree) {
    for (const auto mode : {test_support::SignMode::prehashed, test_support::SignMode::legacy}) {
        SCOPED_TRACE(mode == test_support::SignMode::prehashed ? "prehashed" : "legacy");
        // The previous pass replaced the root, so it is rebuilt as 0.1.5 before each mode.
        fs::remove_all(root);
        test_support::write_installed_tree(root, "0.1.5");
        const UpdateFacility facility(settings());
        auto installed_ok = facility.install(release(new_tree(), signed_comment, mode));
        ASSERT_TRUE(installed_ok) << installed_ok.error();
        EXPECT_EQ(test_support::read_file(root / "share/version.txt"), "0.2.0\n");
        EXPECT_TRUE(installed_root(root / "bin/pilloscope"));
        // The previous tree waits beside it, locked, until the new program has started.
        EXPECT_EQ(installed_ok->previous.parent_path().parent_path(), installed_ok->unpack.path);
        EXPECT_EQ(installed_ok->unpack.path.parent_path(), root.parent_path());
        // The exchange moved the old tree away intact.
        EXPECT_EQ(test_support::snapshot(installed_ok->previous), installed);
        // The record of the unproven update names it, and was written before the exchange.
        const auto record = read_record(root);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->stage, UpdateRecord::Stage::installed);
        EXPECT_EQ(record->from_version, "0.1.5");
        EXPECT_EQ(record->to_version, "0.2.0");
        EXPECT_EQ(record->previous, installed_ok->previous);
        EXPECT_EQ(record->unpack, installed_ok->unpack.path);
        EXPECT_EQ(record->previous_inode, installed_ok->record.previous_inode);
        // While the record exists, leftover removal must not touch the previous tree: it is still
        // needed to take the update back.
        remove_update_leftovers(root);
        EXPECT_EQ(test_support::snapshot(installed_ok->previous), installed);
        // Then, once the probation has passed, the record goes and the new program removes it.
        installed_ok = std::unexpected(std::string("started"));
        remove_record(root);
        remove_update_leftovers(root);
        // With the record gone, leftover removal clears the unpack folder and the previous tree,
        // leaving only the root.
        EXPECT_EQ(beside_root(), 1u);
    }
}

TEST_F(UpdateFacilityTest, UndoPutsThePreviousTreeBackAndLeavesNothing) {
    const UpdateFacility facility(settings());
    auto first = facility.install(release(new_tree()));
    ASSERT_TRUE(first) << first.error();
    // Copied before the result is moved into undo(), which consumes it.
    const fs::path unpack = first->unpack.path;
    auto undone = facility.undo(std::move(*first));
    ASSERT_TRUE(undone) << undone.error();
    EXPECT_EQ(test_support::snapshot(root), installed);
    // Undo removes the record, so nothing claims that an update is still unproven.
    EXPECT_FALSE(read_record(root)) << "nothing is left to take back";
    // The failed tree is left to the leftover removal of the program that starts next.
    EXPECT_TRUE(fs::is_directory(unpack));
    remove_update_leftovers(root);
    EXPECT_EQ(beside_root(), 1u);

    // When the exchange back fails, the previous tree stays where the message says.
    auto failing = settings();
    // The counter sits behind a shared pointer, so every copy of this function (settings are
    // copied into the facility) counts the same calls. Call 1, the install, does the real
    // exchange. Call 2, the undo, fails with an I/O error.
    failing.swap_ops.exchange = [calls = std::make_shared<int>(0)](const fs::path& a,
                                                                   const fs::path& b) {
        return ++*calls == 1 ? system_exchange(a, b) : std::make_error_code(std::errc::io_error);
    };
    const UpdateFacility stuck(failing);
    auto second = stuck.install(release(new_tree()));
    ASSERT_TRUE(second) << second.error();
    const fs::path previous = second->previous;
    auto not_undone = stuck.undo(std::move(*second));
    ASSERT_FALSE(not_undone);
    // The undo error wraps the exchange's own text and names the path where the previous tree was
    // left, and that tree must still match the snapshot.
    EXPECT_EQ(not_undone.error(), "the previous version could not be put back (Failed to move the "
                                  "new app into place: Input/output error) and was left at " +
                                      previous.string());
    EXPECT_EQ(test_support::snapshot(previous), installed);
}

TEST_F(UpdateFacilityTest, RefusalsLeaveTheInstalledTreeAsItWas) {
    // A case builds its update from the fixture and may alter the settings through fault, which
    // does nothing by default.
    struct Case {
        const char* what;
        std::function<FoundUpdate(UpdateFacilityTest&)> make;
        std::string error; // exact when it does not end in "*"
        std::function<void(FacilitySettings&)> fault = [](FacilitySettings&) {};
    };
    // Signs and serves the real archive, then serves a copy whose middle byte has its low bit
    // flipped. For a 1000-byte archive that is byte 500.
    const auto changed_byte = [](UpdateFacilityTest& t) {
        const std::string archive = t.new_tree();
        auto update = t.release(archive);
        std::string tampered = archive;
        tampered[tampered.size() / 2] ^= 0x01;
        t.expect_minisign_refuses(tampered, update.archive.signature);
        t.server->answer("/release.tar.gz", {200, "OK", tampered, {}, {}});
        return update;
    };
    // The signature comes from a fresh key pair, so its key id differs from ours and the
    // key-mismatch error is expected.
    const auto other_key = [](UpdateFacilityTest& t) {
        auto update = t.release(t.new_tree());
        auto stranger = test_support::make_minisign_keys(t.scratch.path() / "stranger");
        const fs::path file = t.scratch.path() / "stranger.tar.gz";
        test_support::write_file(file, t.new_tree());
        update.archive.signature =
            test_support::minisign_sign(*stranger, file, signed_comment).value();
        return update;
    };
    // Takes a stranger's signature and writes our key id into it, so the id check passes and only
    // the signature itself can fail.
    const auto other_key_with_our_id = [](UpdateFacilityTest& t) {
        auto update = t.release(t.new_tree());
        auto stranger = test_support::make_minisign_keys(t.scratch.path() / "stranger");
        const fs::path file = t.scratch.path() / "stranger.tar.gz";
        test_support::write_file(file, t.new_tree());
        // Patch our key id into the stranger's signature line.
        auto ours = test_support::from_base64(update.archive.signature);
        auto theirs = test_support::from_base64(
            test_support::minisign_sign(*stranger, file, signed_comment).value());
        // Finds the second line of a signature file, which holds the base64 signature line. It
        // returns the line's start and the position of the newline that ends it.
        const auto line = [](const std::string& text) {
            const auto start = text.find('\n') + 1;
            return std::pair{start, text.find('\n', start)};
        };
        auto our_line = test_support::from_base64(
            ours.substr(line(ours).first, line(ours).second - line(ours).first));
        auto their_line = test_support::from_base64(
            theirs.substr(line(theirs).first, line(theirs).second - line(theirs).first));
        // In minisign's signature line the first two bytes name the algorithm and the next eight
        // are the key id. Bytes 2 to 9 are copied from ours.
        their_line.replace(2, 8, our_line.substr(2, 8));
        theirs.replace(line(theirs).first, line(theirs).second - line(theirs).first,
                       test_support::to_base64(their_line));
        update.archive.signature = test_support::to_base64(theirs);
        t.expect_minisign_refuses(t.new_tree(), update.archive.signature);
        return update;
    };
    // Rewrites the trusted comment without signing it again. 13 is the length of "version:0.2.0",
    // and the global signature that covers the comment no longer holds.
    const auto edited_comment = [](UpdateFacilityTest& t) {
        auto update = t.release(t.new_tree());
        auto text = test_support::from_base64(update.archive.signature);
        text.replace(text.find("version:0.2.0"), 13, "version:0.3.0");
        update.archive.signature = test_support::to_base64(text);
        t.expect_minisign_refuses(t.new_tree(), update.archive.signature);
        return update;
    };
    // A valid signature whose trusted comment names 0.3.0 while the found update announces 0.2.0.
    const auto other_version = [](UpdateFacilityTest& t) {
        return t.release(t.new_tree(), "timestamp:1\tversion:0.3.0");
    };
    const auto plain_http = [](UpdateFacilityTest& t) {
        auto update = t.release(t.new_tree());
        update.archive.url = "http://127.0.0.1:1/release.tar.gz";
        return update;
    };
    const auto not_found = [](UpdateFacilityTest& t) {
        auto update = t.release(t.new_tree());
        update.archive.url = t.server->url("/missing.tar.gz");
        return update;
    };
    // Drops the last 40 bytes before signing, so the signature is valid and the failure has to
    // come from unpacking. Any error text is accepted.
    const auto truncated = [](UpdateFacilityTest& t) {
        const auto full = t.new_tree();
        return t.release(full.substr(0, full.size() - 40));
    };
    // Unpacked at <beside the root>/<unpack folder>/new, two climbs land in the unpack folder,
    // three beside the root, four in the prefix and five in the scratch folder.
    const auto escaping_entry = [](int climbs) {
        return [climbs](UpdateFacilityTest& t) {
            std::string path = "Pilloscope/";
            for (int i = 0; i < climbs; ++i) {
                path += "../";
            }
            auto entries = test_support::installed_tree_entries("Pilloscope", "0.2.0");
            entries.push_back({path + "escaped", test_support::EntryKind::file, "x"});
            return t.release(test_support::make_tar_gz(entries));
        };
    };
    // The archive holds only the top folder, so the program the facility looks for is absent.
    const auto no_program = [](UpdateFacilityTest& t) {
        return t.release(test_support::make_tar_gz(
            {{"Pilloscope/", test_support::EntryKind::folder, "", 0755}}));
    };
    // The link "up" points at "..", the folder that holds the top folder, which lies outside the
    // tree.
    const auto link_above_the_tree = [](UpdateFacilityTest& t) {
        auto entries = test_support::installed_tree_entries("Pilloscope", "0.2.0");
        entries.push_back({"Pilloscope/up", test_support::EntryKind::symlink, ".."});
        return t.release(test_support::make_tar_gz(entries));
    };
    // The trusted comment has no version field at all.
    const auto no_version = [](UpdateFacilityTest& t) {
        return t.release(t.new_tree(), "timestamp:1");
    };
    // What minisign writes when it is given no trusted comment.
    const auto default_comment = [](UpdateFacilityTest& t) {
        return t.release(t.new_tree(), "timestamp:1700000000\tfile:release.tar.gz\thashed");
    };
    const auto good = [](UpdateFacilityTest& t) { return t.release(t.new_tree()); };
    const auto bad_base64 = [](UpdateFacilityTest& t) {
        auto update = t.release(t.new_tree());
        update.archive.signature = "not base64!";
        return update;
    };
    // Each fault case uses a good update. A flush error comes through with its text, and a full
    // disk names the folder holding the root. Limits of 3 entries or 10 bytes trip on any real
    // release, and a busy exchange fails last.
    const Case cases[] = {
        {"one byte of the archive changed", changed_byte,
         "the update's signature does not match its archive"},
        {"signed by another key", other_key,
         "the update was signed with a different key than the update public key"},
        {"another key posing with our key id", other_key_with_our_id,
         "the update's signature does not match its archive"},
        {"trusted comment edited", edited_comment,
         "the update signature's trusted comment has been altered"},
        {"properly signed other version", other_version,
         "The update was signed for version 0.3.0 but the update endpoint announced version "
         "0.2.0. The endpoint response may have been tampered with to force installing a "
         "different release."},
        {"plain http download", plain_http, "refused to download*"},
        {"not found", not_found, "Download request failed with status: 404 Not Found"},
        {"truncated archive", truncated, "*"},
        {"entry out of the tree", escaping_entry(2), "*leads out of its folder"},
        {"entry out beside the program's folder", escaping_entry(3), "*leads out of its folder"},
        {"entry out to the prefix", escaping_entry(4), "*leads out of its folder"},
        {"entry out to the folder above the prefix", escaping_entry(5), "*leads out of its folder"},
        {"no program in the archive", no_program, "*bin/pilloscope*"},
        {"signature not base64", bad_base64, "the update's signature is not valid base64 text"},
        {"link to the folder above the tree", link_above_the_tree,
         "the update archive's link Pilloscope/up leads out of its folder"},
        {"signed without a version", no_version,
         "The update is not signed for a version: its signature names none, so it could be an "
         "older release announced as 0.2.0."},
        {"minisign's default trusted comment", default_comment,
         "The update is not signed for a version*"},
        {"the new tree cannot be flushed", good,
         "the update could not be written to disk: Input/output error",
         [](FacilitySettings& s) {
             s.swap_ops.flush = [](const fs::path&) {
                 return std::make_error_code(std::errc::io_error);
             };
         }},
        {"the disk is full when the new tree is flushed", good,
         "There is no space left on the disk that holds */prefix/lib. Free some space there "
         "and try the update again.",
         [](FacilitySettings& s) {
             s.swap_ops.flush = [](const fs::path&) {
                 return std::make_error_code(std::errc::no_space_on_device);
             };
         }},
        {"more entries than the limit", good,
         "the update archive holds more than 3 entries, far more than a release",
         [](FacilitySettings& s) { s.unpack_limits.max_entries = 3; }},
        {"more bytes than the limit", good,
         "the update archive unpacks to more than 10 bytes, far more than a release",
         [](FacilitySettings& s) { s.unpack_limits.max_bytes = 10; }},
        {"the exchange is refused", good,
         "Failed to move the new app into place: Device or resource busy",
         [](FacilitySettings& s) {
             s.swap_ops.exchange = [](const fs::path&, const fs::path&) {
                 return std::make_error_code(std::errc::device_or_resource_busy);
             };
         }},
    };
    // Nothing of a refused install goes to a temporary folder either.
    const fs::path temp = scratch.path() / "tmp";
    fs::create_directory(temp);
    const test_support::EnvOverride temp_override("TMPDIR", temp.string());
    int unpacked_beside_root = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto update = c.make(*this);
        const auto requests_before = server->requests().size();
        auto faulty = settings();
        // The fault is applied before the flush is wrapped below. The wrapper then captures, by
        // value, the flush the fault may have replaced and calls it after noting the tree.
        c.fault(faulty);
        // Where the new tree was unpacked, when the install came as far as flushing it.
        std::optional<fs::path> unpacked_at;
        faulty.swap_ops.flush = [&unpacked_at,
                                 flush = faulty.swap_ops.flush](const fs::path& tree) {
            unpacked_at = tree;
            return flush(tree);
        };
        // A new facility per case, built from that case's altered settings.
        auto result = UpdateFacility(faulty).install(update);
        ASSERT_FALSE(result);
        const std::string& expected = c.error;
        if (expected.find('*') == std::string::npos) {
            EXPECT_EQ(result.error(), expected);
        } else {
            // A pattern with '*' must start with the text before its first star and contain the
            // text between that star and the next. For "*bin/pilloscope*" the start is empty and
            // the contained text is "bin/pilloscope".
            std::string_view rest = result.error();
            std::string_view pattern = expected;
            const auto star = pattern.find('*');
            EXPECT_TRUE(rest.starts_with(pattern.substr(0, star))) << result.error();
            const auto tail = pattern.substr(star + 1);
            EXPECT_NE(rest.find(tail.substr(0, tail.find('*'))), std::string_view::npos)
                << result.error();
        }
        // Whatever the reason for the refusal, the root is unchanged, nothing is left beside it
        // and the temporary folder stays empty.
        EXPECT_EQ(test_support::snapshot(root), installed);
        EXPECT_EQ(beside_root(), 1u);
        EXPECT_TRUE(fs::is_empty(temp));
        // Set only when the install got as far as flushing. Three parents up from the unpacked top
        // folder must be the root's parent.
        if (unpacked_at) {
            // <beside the root>/<unpack folder>/new/<top>: where nothing was left over.
            EXPECT_EQ(unpacked_at->parent_path().parent_path().parent_path(), root.parent_path());
            ++unpacked_beside_root;
        }
        // For these two cases the refusal must come before any request reaches the server.
        if (std::string_view(c.what) == "plain http download" ||
            std::string_view(c.what) == "signature not base64") {
            EXPECT_EQ(server->requests().size(), requests_before);
        }
    }
    // Only the two flush faults and the refused exchange come that far.
    EXPECT_EQ(unpacked_beside_root, 3) << "the cases whose flush or exchange fails";
    // No climb count left a file in the scratch folder, the prefix or beside the root. With 2
    // climbs it would land in the unpack folder, which is removed.
    EXPECT_FALSE(fs::exists(scratch.path() / "escaped"));
    EXPECT_FALSE(fs::exists(root.parent_path().parent_path() / "escaped"));
    EXPECT_FALSE(fs::exists(root.parent_path() / "escaped"));
}

// The handshake fails against the unknown authority, so the server records no request at all.
TEST_F(UpdateFacilityTest, InstallRefusesAServerOfAnUnknownAuthority) {
    test_support::TempFolder other;
    auto stranger = test_support::make_test_pki(other.path());
    ASSERT_TRUE(stranger);
    auto untrusting = settings();
    untrusting.ca_file = stranger->ca;
    auto result = UpdateFacility(untrusting).install(release(new_tree()));
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().empty());
    EXPECT_EQ(test_support::snapshot(root), installed);
    EXPECT_TRUE(server->requests().empty());
}

// An install root that is an error is passed through verbatim, and nothing is downloaded.
TEST_F(UpdateFacilityTest, InstallFailsForAProgramThatIsNotInstalled) {
    auto not_installed = settings();
    not_installed.install_root = std::unexpected(std::string("not an installed copy"));
    auto result = UpdateFacility(not_installed).install(release(new_tree()));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "not an installed copy");
    EXPECT_TRUE(server->requests().empty());
}

// Each folder from the root up to the scratch folder's parent becomes searchable, while the root's
// parent is left without write permission.
TEST_F(UpdateFacilityTest, AFolderThisUserMayNotReplaceIsRefusedBeforeTheDownload) {
    // Every folder down to the program's own may be searched, but its parent not written.
    test_support::open_folders(root, scratch.path().parent_path());
    fs::permissions(root.parent_path(), fs::perms(0555));
    const FoundUpdate update = release(new_tree());
    // Runs the install and gives back its error text, or nullopt on success, so the result can
    // cross into the ordinary user's run.
    auto install = [&]() -> std::optional<std::string> {
        auto result = UpdateFacility(settings()).install(update);
        return result ? std::nullopt : std::optional(result.error());
    };
    auto error = test_support::as_ordinary_user(install);
    // Write permission is restored before any fatal assertion, so that cleanup of the scratch
    // folder is not blocked.
    fs::permissions(root.parent_path(), fs::perms(0755));
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("you don't have permission to write to " + root.parent_path().string()),
              std::string::npos)
        << *error;
    // The permission check comes before the download, so the server saw nothing.
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(UpdateFacilityTest, ReadOnlyFoldersOfAnArchiveCanBeExchangedAndRemoved) {
    // Only an ordinary user is refused what a read-only folder forbids.
    test_support::open_folders(root.parent_path(), scratch.path().parent_path());
    // The folder holding the root belongs to the ordinary user, who may replace its entries, and
    // read-only modes then bind that user.
    test_support::give_to_ordinary_user(root.parent_path());
    // Installs as the ordinary user. It then either undoes and clears leftovers, or ends the
    // install, drops the record and clears leftovers, mirroring what the next program start does.
    const auto as_user = [this](const FoundUpdate& update, bool undo) {
        return test_support::as_ordinary_user([&]() -> std::optional<std::string> {
            const UpdateFacility facility(settings());
            auto installed_ok = facility.install(update);
            if (!installed_ok) {
                return installed_ok.error();
            }
            if (undo) {
                auto undone = facility.undo(std::move(*installed_ok));
                remove_update_leftovers(root);
                return undone ? std::nullopt : std::optional(undone.error());
            }
            installed_ok = std::unexpected(std::string("started"));
            remove_record(root);
            remove_update_leftovers(root);
            return std::nullopt;
        });
    };

    auto read_only_top = test_support::installed_tree_entries("Pilloscope", "0.2.0");
    // The first entry is made read-only. The undo and leftover removal that follow must still work
    // and restore the snapshot.
    read_only_top.front().mode = 0555;
    auto error = as_user(release(test_support::make_tar_gz(read_only_top)), true);
    EXPECT_FALSE(error) << *error;
    EXPECT_EQ(test_support::snapshot(root), installed);
    EXPECT_EQ(beside_root(), 1u);

    // A read-only folder inside the tree, removed once its tree is the previous one.
    auto read_only_inside = test_support::installed_tree_entries("Pilloscope", "0.2.0");
    // A read-only folder holding a read-only file. Once a later install makes this tree the
    // previous one, leftover removal must delete both.
    read_only_inside.push_back({"Pilloscope/locked/", test_support::EntryKind::folder, "", 0555});
    read_only_inside.push_back(
        {"Pilloscope/locked/file", test_support::EntryKind::file, "x", 0444});
    error = as_user(release(test_support::make_tar_gz(read_only_inside)), false);
    EXPECT_FALSE(error) << *error;
    EXPECT_TRUE(fs::exists(root / "locked/file"));
    // Installing the plain tree makes the locked tree the previous one, so it is removed along
    // with the other leftovers.
    error = as_user(release(new_tree()), false);
    EXPECT_FALSE(error) << *error;
    EXPECT_FALSE(fs::exists(root / "locked"));
    EXPECT_EQ(beside_root(), 1u);
}

TEST_F(UpdateFacilityTest, ASecondInstallIsRefusedWhileOneRuns) {
    const std::string archive = new_tree();
    auto update = release(archive);
    std::promise<void> release_download;
    std::promise<void> download_started;
    auto held = release_download.get_future().share();
    // The answer blocks in its callback until release_download is set. download_started tells the
    // test that the first install holds the slot.
    server->answer("/release.tar.gz", {200, "OK", archive, {}, [&, held] {
                                           download_started.set_value();
                                           held.wait();
                                       }});
    const UpdateFacility facility(settings());
    auto first = std::async(std::launch::async, [&] { return facility.install(update); });
    download_started.get_future().wait();
    // Issued while the first install is stuck in its download, so it meets the held slot.
    auto second = facility.install(update);
    // Released before any assertion. Otherwise a fatal failure would leave the async future's
    // destructor waiting forever on the blocked download.
    release_download.set_value();
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "another update is being installed");
    auto first_result = first.get();
    ASSERT_TRUE(first_result) << first_result.error();
    // An install waiting for its program to start still holds the slot.
    server->answer("/release.tar.gz", {200, "OK", archive, {}, {}});
    // The served answer no longer blocks, yet the install is refused, because the first result is
    // still alive.
    EXPECT_FALSE(facility.install(update));
    // Once it has ended, installing is possible again.
    first_result = std::unexpected(std::string("ended"));
    EXPECT_TRUE(facility.install(update));
}

TEST_F(UpdateFacilityTest, StalledTransfersEndWithLibcurlsText) {
    // The same limits as shipped, shortened so the test need not wait a minute.
    auto limited = settings();
    // The connect and slow-transfer limits are shortened to milliseconds and a second.
    limited.limits.connect = std::chrono::milliseconds(500);
    limited.limits.slow_for = std::chrono::seconds(1);
    const UpdateFacility facility(limited);

    // Connections that are never accepted: the TLS handshake gets no answer.
    int port = 0;
    // Fills port with a loopback port whose connections are never accepted, so the TLS handshake
    // never gets an answer.
    const UniqueFd silent = test_support::listen_on_loopback(port);
    ASSERT_TRUE(silent);
    auto unanswered =
        facility.checker({"https://127.0.0.1:" + std::to_string(port) + "/latest.json"})->check();
    ASSERT_FALSE(unanswered);
    // "SSL connection timeout" or "Connection timed out after 500 milliseconds".
    EXPECT_NE(unanswered.error().find("time"), std::string::npos) << unanswered.error();

    // The server answers one connection at a time, so each stall is let go before the next.
    const auto stalled = [this](const std::string& path, std::string body, auto transfer) {
        std::promise<void> let_go;
        server->answer(path, {200, "OK", std::move(body), {}, [held = let_go.get_future().share()] {
                                  held.wait();
                              }});
        auto result = transfer();
        let_go.set_value();
        return result;
    };
    // The manifest never arrives, so the transfer runs into the slow-transfer limit and the error
    // reports it as too slow.
    auto stalled_check = stalled("/latest.json", "{}", [&] {
        return facility.checker({server->url("/latest.json")})->check();
    });
    ASSERT_FALSE(stalled_check);
    EXPECT_NE(stalled_check.error().find("too slow"), std::string::npos) << stalled_check.error();
    // Signs and serves a release, but the stalled answer set right after replaces what that path
    // serves.
    auto update = release(new_tree());
    auto stalled_install =
        stalled("/release.tar.gz", new_tree(), [&] { return facility.install(update); });
    ASSERT_FALSE(stalled_install);
    EXPECT_NE(stalled_install.error().find("too slow"), std::string::npos)
        << stalled_install.error();
    // The slot is free again.
    EXPECT_EQ(test_support::snapshot(root), installed);
    // A new release replaces the stalled answer. The install succeeds, which shows that the stall
    // released the slot and left the root as it was.
    auto retried = facility.install(release(new_tree()));
    EXPECT_TRUE(retried) << retried.error();
}

} // namespace
} // namespace pilloscope::updating
