#pragma once
// Work done as an ordinary user: the superuser may write any folder, so a permission that an
// update depends on is only ever refused to someone else.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace pilloscope::test_support {

// Runs `work` in a child process as the user "nobody" when the tests run as the superuser, in
// place otherwise, and answers the text it answered (none for success) or what kept it from
// running.
[[nodiscard]] std::optional<std::string>
as_ordinary_user(const std::function<std::optional<std::string>()>& work);

// Lets every user search the folders from `folder` up to, not including, `above`.
void open_folders(const std::filesystem::path& folder, const std::filesystem::path& above);

// Gives `top` and all it holds to the user that `as_ordinary_user` runs as.
void give_to_ordinary_user(const std::filesystem::path& top);

} // namespace pilloscope::test_support
