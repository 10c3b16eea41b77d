/*
 * Checks install_id, which reads the id kept in .pilloscope/install-id under HOME or writes a new
 * one there, and checks is_install_id on what it returns.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "shell_fixture.hpp"
#include "updates/install_id.hpp"

namespace pilloscope {
namespace {

namespace fs = std::filesystem;

class InstallIdTest : public ::testing::Test {
protected:
    fs::path file() const { return home.path() / ".pilloscope/install-id"; }
    test_support::TempHome home;
};

TEST_F(InstallIdTest, AStoredIdIsUsedAsItStands) {
    // A stored id is trimmed of surrounding whitespace, including the ideographic space, keeps its
    // case and leaves the file untouched.
    const std::string upper = "0123456789ABCDEF0123456789ABCDEF\n";
    test_support::write_file(file(), upper);
    EXPECT_EQ(install_id(), "0123456789ABCDEF0123456789ABCDEF");
    EXPECT_EQ(test_support::read_file(file()), upper);

    test_support::write_file(file(), " \t0123456789abcdef0123456789abcdef\u3000\n");
    EXPECT_EQ(install_id(), "0123456789abcdef0123456789abcdef");
}

TEST_F(InstallIdTest, MissingOrMalformedIdsAreReplaced) {
    // Wrong length, a non-hex digit, the dashed form, leading non-text bytes and an empty file
    // each lead to a fresh lowercase hex id. The new id is stored without a newline and accepted
    // by is_install_id.
    const char* cases[] = {
        nullptr, // no file
        "0123456789abcdef0123456789abcde",
        "0123456789abcdef0123456789abcdef0",
        "0123456789abcdef0123456789abcdeg",
        "01234567-89ab-cdef-0123-456789abcdef",
        "\xff\xfe"
        "0123456789abcdef0123456789abcd",
        "",
    };
    for (const char* stored : cases) {
        SCOPED_TRACE(stored ? stored : "no file");
        fs::remove_all(home.path() / ".pilloscope");
        if (stored) {
            test_support::write_file(file(), stored);
        }
        const auto id = install_id();
        ASSERT_TRUE(id);
        EXPECT_TRUE(is_install_id(*id));
        EXPECT_EQ(*id, test_support::read_file(file()));
        EXPECT_EQ(id->find_first_not_of("0123456789abcdef"), std::string::npos);
        // The next check reads the same id back.
        EXPECT_EQ(install_id(), id);
    }
}

TEST_F(InstallIdTest, WithoutHomeThereIsNoIdAndNoFile) {
    // No HOME gives no id and creates nothing; a HOME of a lone 0xff byte gives no id either.
    unsetenv("HOME");
    EXPECT_FALSE(install_id());
    EXPECT_FALSE(fs::exists(home.path() / ".pilloscope"));
    setenv("HOME", "\xff", 1);
    EXPECT_FALSE(install_id());
}

TEST_F(InstallIdTest, AnIdThatCannotBeStoredIsNotUsedAndIsTriedAgain) {
    // A file where the folder should be: root may write anywhere, but not into a file.
    test_support::write_file(home.path() / ".pilloscope", "not a folder");
    // Storing fails while .pilloscope is a file, so no id is returned; once the file is removed
    // the next call stores one.
    EXPECT_FALSE(install_id());
    fs::remove(home.path() / ".pilloscope");
    const auto id = install_id();
    ASSERT_TRUE(id);
    EXPECT_EQ(test_support::read_file(file()), *id);
}

} // namespace
} // namespace pilloscope
