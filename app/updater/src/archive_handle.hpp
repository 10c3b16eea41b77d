/*
 * Gives libarchive's reader and disk writer unique_ptr owners whose deleters free them, so every
 * early return releases the handle.
 */
#pragma once
// Owners of libarchive's reader and disk writer.

#include <archive.h>

#include <memory>

namespace pilloscope::updating {

struct ArchiveReadDelete {
    void operator()(archive* handle) const { archive_read_free(handle); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveReadDelete>;

struct ArchiveWriteDelete {
    void operator()(archive* handle) const { archive_write_free(handle); }
};
using ArchiveWriter = std::unique_ptr<archive, ArchiveWriteDelete>;

} // namespace pilloscope::updating
