/*
 * Keeps a small JSON record beside the install root. It names both versions, the unpack folder,
 * the previous tree and its inode, the stage and the probation, so that a later start can find its
 * way back. write_record replaces the record atomically through a temporary file, an fsync and a
 * rename, then flushes the folder. read_record accepts a record only when every field is present
 * and well typed, and remove_record unlinks it and flushes the folder.
 */
#include "pilloscope/updater/update_record.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "pilloscope/posix/unique_fd.hpp"
#include "pilloscope/updater/disk_texts.hpp"

namespace pilloscope::updating {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Larger than any record this program writes; a larger file is not one.
constexpr std::size_t record_limit = 64 * 1024;

// Out-of-range enum values fall back to "installed". stage_named maps names back by calling this
// function, so the two mappings cannot drift apart.
const char* stage_name(UpdateRecord::Stage stage) {
    switch (stage) {
    case UpdateRecord::Stage::installed:
        return "installed";
    case UpdateRecord::Stage::up:
        return "up";
    case UpdateRecord::Stage::quit:
        return "quit";
    }
    return "installed";
}

std::optional<UpdateRecord::Stage> stage_named(const std::string& name) {
    for (auto stage :
         {UpdateRecord::Stage::installed, UpdateRecord::Stage::up, UpdateRecord::Stage::quit}) {
        if (name == stage_name(stage)) {
            return stage;
        }
    }
    return std::nullopt;
}

// Gives milliseconds since the system clock's epoch; this is the number stored as
// probation_ends_ms, which read_record turns back into a time point.
std::int64_t wall_ms(std::chrono::system_clock::time_point moment) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count();
}

// Syncing the folder makes a rename or unlink inside it durable. A folder that cannot be opened is
// skipped silently, and the fsync result is ignored.
void flush_folder(const fs::path& folder) {
    const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) {
        (void)::fsync(fd.get());
    }
}

// Prefers the specific text for a full disk, a used-up quota or a read-only file system; for any
// other error it names the folder and gives strerror.
std::string refusal(int error, const fs::path& folder) {
    if (auto text = disk_refusal(error, folder)) {
        return *text;
    }
    return fmt::format("could not record the update beside {}: {}", folder.string(),
                       std::strerror(error));
}

// write may write less than asked, so the rest is written in a loop. EINTR retries the same piece,
// and an error or a zero-byte write returns false.
bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t wrote = ::write(fd, text.data(), text.size());
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

} // namespace

// For /x/lib/pilloscope the record is /x/lib/.pilloscope-update.json, which lies outside the tree
// that gets swapped.
fs::path record_path(const fs::path& root) {
    return root.parent_path() / fmt::format(".{}-update.json", root.filename().string());
}

std::expected<void, std::string> write_record(const fs::path& root, const UpdateRecord& record) {
    // probation_ends_ms is always written, as null until a probation end is set, because
    // read_record refuses a record that lacks it.
    json text = {{"from", record.from_version},
                 {"to", record.to_version},
                 {"unpack", record.unpack.string()},
                 {"previous", record.previous.string()},
                 {"previous_inode", record.previous_inode},
                 {"stage", stage_name(record.stage)},
                 {"probation_ms", record.probation.count()},
                 {"probation_ends_ms", nullptr}};
    if (record.probation_ends) {
        text["probation_ends_ms"] = wall_ms(*record.probation_ends);
    }
    const fs::path folder = root.parent_path();
    const fs::path target = record_path(root);
    // The temporary file sits in the target's folder, so the rename stays within one file system
    // and replaces the record in one step. mkostemp fills in the six X's.
    std::string temporary = target.string() + ".XXXXXX";
    const UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd) {
        return std::unexpected(refusal(errno, folder));
    }
    const std::string body = text.dump() + "\n";
    if (!write_all(fd.get(), body) || ::fsync(fd.get()) != 0 ||
        ::rename(temporary.c_str(), target.c_str()) != 0) {
        // errno is saved first because unlink may change it.
        const int error = errno;
        ::unlink(temporary.c_str());
        return std::unexpected(refusal(error, folder));
    }
    flush_folder(folder);
    return {};
}

// A missing, oversized, unparsable or malformed record all read as no record.
std::optional<UpdateRecord> read_record(const fs::path& root) {
    std::ifstream in(record_path(root), std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string body;
    // One byte more than the limit is requested so that a larger file can be told apart. A
    // 65,537-byte file reads 65,537 bytes and is refused; a 65,536-byte file is read whole.
    body.resize(record_limit + 1);
    in.read(body.data(), static_cast<std::streamsize>(body.size()));
    body.resize(static_cast<std::size_t>(in.gcount()));
    if (body.size() > record_limit) {
        return std::nullopt;
    }
    // With exceptions turned off, bad JSON gives a discarded value, which is not an object.
    const json text = json::parse(body, nullptr, false);
    if (!text.is_object()) {
        return std::nullopt;
    }
    const auto string_at = [&text](const char* key) -> std::optional<std::string> {
        const auto it = text.find(key);
        return it != text.end() && it->is_string() ? std::optional(it->get<std::string>())
                                                   : std::nullopt;
    };
    const auto from = string_at("from");
    const auto to = string_at("to");
    const auto unpack = string_at("unpack");
    const auto previous = string_at("previous");
    const auto stage_text = string_at("stage");
    const auto stage = stage_text ? stage_named(*stage_text) : std::nullopt;
    const auto inode = text.find("previous_inode");
    const auto probation = text.find("probation_ms");
    const auto ends = text.find("probation_ends_ms");
    // All eight keys are required. unpack and previous must not be empty, the inode and the
    // probation must be unsigned, and the probation end must be null or an integer.
    if (!from || !to || !unpack || unpack->empty() || !previous || previous->empty() || !stage ||
        inode == text.end() || !inode->is_number_unsigned() || probation == text.end() ||
        !probation->is_number_unsigned() || ends == text.end() ||
        !(ends->is_null() || ends->is_number_integer())) {
        return std::nullopt;
    }
    UpdateRecord record{*from,
                        *to,
                        *unpack,
                        *previous,
                        inode->get<std::uint64_t>(),
                        *stage,
                        std::chrono::milliseconds(probation->get<std::uint64_t>()),
                        std::nullopt};
    if (ends->is_number_integer()) {
        record.probation_ends = std::chrono::system_clock::time_point(
            std::chrono::milliseconds(ends->get<std::int64_t>()));
    }
    return record;
}

// The unlink result is ignored, so removing a record that is not there does nothing.
void remove_record(const fs::path& root) {
    ::unlink(record_path(root).c_str());
    flush_folder(root.parent_path());
}

} // namespace pilloscope::updating
