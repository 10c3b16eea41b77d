/*
 * Checks the update's minisign parsing. parse_minisign_key and parse_minisign_signature take
 * base64 of a whole key or signature file, and must reject malformed ones with texts that say
 * which part failed. signed_version pulls the version out of a trusted comment. A key made by the
 * real minisign tool must also parse. Every input is built with the fixtures' to_base64, so the
 * parsers' shape checks are reached without real signatures.
 */
#include <gtest/gtest.h>

#include <pilloscope/updater/minisign.hpp>

#include <pilloscope/test_support/temp_home.hpp>

#include "support/update_fixtures.hpp"

namespace pilloscope::updating {
namespace {

using test_support::to_base64;

TEST(Minisign, MalformedKeysAndSignaturesAreErrors) {
    // The good key line decodes to 42 bytes ("Ed" and 40 filler bytes), the good signature line to
    // 74 ("ED" and 72), and the global signature to 64. Each bad case below changes one thing: a
    // length, a prefix, a missing or misnamed line, or an extra line.
    const std::string key_line = to_base64(std::string("Ed") + std::string(40, 'k'));
    const std::string sig_line = to_base64(std::string("ED") + std::string(72, 's'));
    const std::string global = to_base64(std::string(64, 'g'));
    const std::string good_key = "untrusted comment: minisign public key 1\n" + key_line + "\n";
    const std::string good_sig =
        "untrusted comment: c\n" + sig_line + "\ntrusted comment: t\n" + global + "\n";
    ASSERT_TRUE(parse_minisign_key(to_base64(good_key)));
    ASSERT_TRUE(parse_minisign_signature(to_base64(good_sig)));

    const std::string bad_keys[] = {
        "",
        "not base64!",
        to_base64("untrusted comment: x\n"),
        to_base64(key_line + "\n"),
        to_base64("untrusted comment: x\n" + to_base64(std::string("Ed") + "short") + "\n"),
        to_base64("untrusted comment: x\n" + to_base64(std::string("XY") + std::string(40, 'k'))),
        to_base64(good_key + "extra line\n"),
    };
    for (const auto& key : bad_keys) {
        SCOPED_TRACE(key);
        auto parsed = parse_minisign_key(key);
        ASSERT_FALSE(parsed);
        EXPECT_TRUE(parsed.error().starts_with("the update public key"));
    }
    const std::string bad_signatures[] = {
        "",
        "%%%",
        to_base64("untrusted comment: c\n" + sig_line + "\n"),
        to_base64("untrusted comment: c\n" + sig_line + "\ncomment: t\n" + global + "\n"),
        to_base64("untrusted comment: c\n" + to_base64(std::string("Ex") + std::string(72, 's')) +
                  "\ntrusted comment: t\n" + global + "\n"),
        to_base64("untrusted comment: c\n" + sig_line + "\ntrusted comment: t\n" +
                  to_base64("short") + "\n"),
    };
    for (const auto& signature : bad_signatures) {
        SCOPED_TRACE(signature);
        auto parsed = parse_minisign_signature(signature);
        ASSERT_FALSE(parsed);
        EXPECT_TRUE(parsed.error().starts_with("the update's signature") ||
                    parsed.error().starts_with("the update's global signature"));
    }
}

TEST(Minisign, SignedVersionIsATabSeparatedField) {
    // The version is the text after "version:" at the start of one tab-separated field. With only
    // a space before it, as in the last case, no field starts with it.
    EXPECT_EQ(signed_version("timestamp:1\tversion:0.2.0\tfile:x"), "0.2.0");
    EXPECT_EQ(signed_version("version:v1.0.0"), "v1.0.0");
    EXPECT_FALSE(signed_version("timestamp:1\tfile:x.tar.gz\thashed"));
    EXPECT_FALSE(signed_version("timestamp:1 version:0.2.0"));
}

TEST(Minisign, TheTestKeyHasTheFormOfTheSettings) {
    test_support::TempFolder scratch;
    auto keys = test_support::make_minisign_keys(scratch.path());
    ASSERT_TRUE(keys);
    // pubkey is the base64 of the whole public key file, comment line included, and comes to 152
    // characters for a key made this way.
    EXPECT_EQ(keys->pubkey.size(), 152u);
    EXPECT_TRUE(parse_minisign_key(keys->pubkey));
}

} // namespace
} // namespace pilloscope::updating
