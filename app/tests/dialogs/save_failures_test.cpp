/*
 * Tests save_failure_line, which turns a subject, a file, an error text and a home folder into one
 * notice line.
 */
#include "dialogs/save_failures.hpp"

#include <gtest/gtest.h>

namespace pilloscope {
namespace {

TEST(SaveFailures, TheLineNamesTheFileUnderHomeAsTildeAndTheSystemsReason) {
    struct Case {
        const char* file;
        const char* home;
        const char* error;
        const char* line;
    };
    // With home /h/u or /h/u/, /h/u/.pilloscope/layout.json shows as ~/.pilloscope/layout.json,
    // while /h/uv stays whole, so only a whole folder name matches. The reason is the error text
    // after its ': ', so x: Permission denied gives Permission denied.
    const Case cases[] = {
        {"/h/u/.pilloscope/layout.json", "/h/u",
         "cannot create /h/u/.pilloscope/.layout.json.tmp1: No space left on device",
         "Pilloscope can't save the pills' places: ~/.pilloscope/layout.json: No space left on "
         "device"},
        {"/h/u/.pilloscope/layout.json", "/h/u/",
         "cannot replace /h/u/.pilloscope/layout.json: Read-only file system",
         "Pilloscope can't save the pills' places: ~/.pilloscope/layout.json: Read-only file "
         "system"},
        // Outside the home folder, or with no home at all, the path stays whole.
        {"/h/uv/layout.json", "/h/u", "x: Permission denied",
         "Pilloscope can't save the pills' places: /h/uv/layout.json: Permission denied"},
        {"/h/u/layout.json", "", "x: Permission denied",
         "Pilloscope can't save the pills' places: /h/u/layout.json: Permission denied"},
        // A text with no system part is the reason itself.
        {"/h/u/layout.json", "/h/u", "the folder is gone",
         "Pilloscope can't save the pills' places: ~/layout.json: the folder is gone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(save_failure_line(pill_places, c.file, c.error, c.home), c.line);
    }
}

} // namespace
} // namespace pilloscope
