#pragma once
// Listing folders so that an entry the system fails to read costs only that entry, never the
// rest of the listing.

#include <cerrno>
#include <dirent.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pilloscope {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
// An open folder stream, closed with its owner.
using UniqueDir = std::unique_ptr<DIR, DirCloser>;

// Failures in a row after which a folder stream counts as ended: a stream that fails without
// moving on would otherwise keep the listing going for ever.
inline constexpr int entry_failures_in_a_row = 8;

// The next entry given by `read_next`, which keeps readdir's contract: an entry, or null with
// errno set for a failure and left 0 at the end. A failure passes over that entry and reads on.
// Null at the end, and after entry_failures_in_a_row failures in a row.
template <class Read> [[nodiscard]] const dirent* next_entry(Read&& read_next) {
    for (int failures = 0; failures < entry_failures_in_a_row; ++failures) {
        errno = 0;
        if (const dirent* entry = read_next()) {
            return entry;
        }
        if (errno == 0) {
            return nullptr;
        }
    }
    return nullptr;
}

// The next entry of an open folder stream ("." and ".." included), as above.
[[nodiscard]] const dirent* next_entry(DIR* dir);

// The names of a folder's entries in listing order, without "." and "..", the folder itself
// reached through links. None when it cannot be opened; entries that cannot be read are passed
// over as next_entry does.
[[nodiscard]] std::optional<std::vector<std::string>>
list_folder(const std::filesystem::path& folder);

} // namespace pilloscope
