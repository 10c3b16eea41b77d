#pragma once
// Reading a transcript's tail, remembered while the file stays the same.

#include "pilloscope/sessions/transcripts.hpp"

#include <cstdint>
#include <filesystem>

namespace pilloscope {

// Only the end of a transcript is read; the larger tail only when the first holds neither a
// title nor a prompt, and then only for those two.
inline constexpr std::uint64_t transcript_tail_bytes = 256'000;
inline constexpr std::uint64_t transcript_title_tail_bytes = 4'000'000;

// Through a process-wide cache keyed by path, size and modification time. A missing,
// unreadable or non-regular file (a FIFO never blocks) gives an empty Transcript.
[[nodiscard]] Transcript read_transcript(const std::filesystem::path& path);

// How much read_transcript has read from files in this process; cache hits add nothing.
struct TranscriptReads {
    std::uint64_t tails = 0;
    std::uint64_t bytes = 0;
};
[[nodiscard]] TranscriptReads transcript_reads();

} // namespace pilloscope
