/*
 * Tests how a session's transcript is found, read and summarised. parse_transcript takes
 * JSON-lines text and yields the title, the last prompt and the latest activity, and describe_tool
 * turns one tool call into that activity phrase. project_folder_name and transcript_path locate
 * the file, and read_transcript reads a tail of it, a wider tail only when needed, and caches
 * results by file size and time. The helpers build lines shaped like real ones, so each case
 * varies a single field.
 */
#include "pilloscope/base/files.hpp"
#include "pilloscope/sessions/tool_descriptions.hpp"
#include "pilloscope/sessions/transcript_cache.hpp"
#include "pilloscope/sessions/transcripts.hpp"

#include "home_fixture.hpp"
#include "session_test_support.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

namespace pilloscope {
namespace {

// Lines shaped like the assistant's own.
std::string assistant(const Json& content, bool side_chain = false) {
    // Carries the side-chain flag and the content array under message; the other fields give each
    // line realistic bulk.
    Json line = {{"parentUuid", "u1"},
                 {"isSidechain", side_chain},
                 {"message",
                  {{"id", "msg_01"},
                   {"type", "message"},
                   {"role", "assistant"},
                   {"content", content},
                   {"model", "claude-x"},
                   {"stop_reason", "tool_use"}}},
                 {"type", "assistant"},
                 {"uuid", "m1"},
                 {"timestamp", "2026-12-16T05:46:21.984Z"},
                 {"sessionId", "s"}};
    // One compact JSON object per line, ending in a newline, as the parser expects.
    return dump_compact(line) + "\n";
}
Json tool(const char* name, Json input) {
    return {{"type", "tool_use"}, {"id", "toolu_01"}, {"name", name}, {"input", std::move(input)}};
}
Json text_block(const std::string& text) {
    return {{"type", "text"}, {"text", text}};
}
// Builds a one-key record line of the given type, such as the title and prompt lines below.
std::string titled(const char* type, const char* key, const std::string& value) {
    return dump_compact(Json{{"type", type}, {key, value}, {"sessionId", "s"}}) + "\n";
}
std::string ai_title(const std::string& t) {
    return titled("ai-title", "aiTitle", t);
}
std::string custom_title(const std::string& t) {
    return titled("custom-title", "customTitle", t);
}
std::string last_prompt(const std::string& p) {
    return titled("last-prompt", "lastPrompt", p);
}
// Attachment lines (the bulk of a real transcript) adding up to exactly `total` bytes.
std::string filler(std::size_t total) {
    // The head is 69 bytes and the end 4, so each attachment line is 73 bytes plus its body.
    std::string out;
    const std::string head =
        R"({"type":"attachment","attachment":{"type":"skill_listing","content":")";
    const std::string end = "\"}}\n";
    while (out.size() < total) {
        const std::size_t left = total - out.size();
        // Bodies are capped at 40,000 bytes, so large totals become many lines rather than one.
        const std::size_t body = std::min<std::size_t>(40'000, left - head.size() - end.size());
        out += head + std::string(body, 'x') + end;
        // A remainder too small for another whole line (74 bytes or less) is filled with spaces
        // and a newline. For example, a total of 40,100 gives one 40,073-byte line, then 26 spaces
        // and a newline.
        if (out.size() < total && total - out.size() < head.size() + end.size() + 1) {
            out.append(total - out.size() - 1, ' ');
            out += '\n';
        }
    }
    return out;
}

TEST(Transcripts, ParsesWhatThePillShows) {
    const auto fixture = read_utf8_file(PILLOSCOPE_TEST_DATA "/transcript.jsonl").value_or("");
    EXPECT_EQ(parse_transcript(fixture),
              (Transcript{"Pill test session", "please wait", "Wait a little"}));

    // Building blocks for the activity cases: a Read call, a short text reply, and a megabyte of
    // text followed by an Edit.
    const std::string read =
        assistant(Json::array({tool("Read", {{"file_path", "/src/report.txt"}})}));
    const std::string talk = assistant(Json::array({text_block("Done.")}));
    const std::string long_talk = assistant(Json::array(
        {text_block(std::string(1'000'000, 'y')), tool("Edit", {{"file_path", "/a/big.cpp"}})}));
    struct Case {
        const char* what;
        std::string text;
        Transcript expected;
    };
    // Only the last main-chain assistant line sets the activity. Text after a tool clears it, as
    // does content that is not an array, while side-chain lines are ignored. Within one message
    // the last tool wins, even when text follows it. A line written with a space after "type": and
    // a user line with a nested assistant type leave the earlier activity in place.
    const Case cases[] = {
        {"tool then text", read + talk, {}},
        {"text then tool", talk + read, {"", "", "Reading report.txt"}},
        {"side chain after main",
         read + assistant(Json::array({tool("Bash", {})}), true),
         {"", "", "Reading report.txt"}},
        {"last of two tools",
         assistant(Json::array({tool("Grep", {{"pattern", "x"}}),
                                tool("Edit", {{"file_path", "m.cpp"}}), text_block("ok")})),
         {"", "", "Editing m.cpp"}},
        {"blank after the colon is never parsed",
         read + R"({"type": "assistant","message":{"content":[]}})"
                "\n",
         {"", "", "Reading report.txt"}},
        {"another top-level type",
         read + R"({"type":"user","x":{"type":"assistant"}})"
                "\n",
         {"", "", "Reading report.txt"}},
        {"content not an array",
         read + R"({"type":"assistant","message":{"content":"hi"}})"
                "\n",
         {}},
        {"blank custom title and a later empty AI title",
         ai_title("  First  ") + custom_title("   ") + ai_title(""),
         {"First", "", ""}},
        {"custom title wins",
         custom_title("Mine") + ai_title("Auto") + custom_title(""),
         {"Mine", "", ""}},
        {"last non-empty prompt",
         last_prompt("one") + last_prompt(" two ") + last_prompt(" "),
         {"", "two", ""}},
        {"cut first line, junk and CRLF",
         std::string(R"(e","aiTitle":"Cut"})") + "\n{\"type\":\"ai-title\",\n" +
             "{\"type\":\"ai-title\",\"aiTitle\":\"Kept\"}\r\n" + "not json\n",
         {"Kept", "", ""}},
        {"a megabyte line", long_talk, {"", "", "Editing big.cpp"}},
        {"no final newline", ai_title("T").substr(0, ai_title("T").size() - 1), {"T", "", ""}},
    };
    // In the cases above, a custom title beats an AI title, and blank or empty titles and prompts
    // never replace earlier ones. Values are trimmed. A cut first line and junk lines are skipped,
    // CRLF endings are accepted, and a megabyte line or a final line without a newline still
    // parses.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(parse_transcript(c.text), c.expected);
    }
}

// A Bash call shows its trimmed description, else "$ " and the first command line. File tools show
// the path's last component, with "/" and "/." endings removed. Web searches collapse spaces and
// stop at ":" or "(". Fetches show the host without scheme or port. Agent and Task calls show the
// description up to ":". mcp__ names keep their last part with underscores as spaces. Long texts
// end in "…".
TEST(Transcripts, DescribesToolCalls) {
    struct Case {
        const char* name;
        Json input;
        const char* expected;
    };
    const Case cases[] = {
        {"", {{"description", "x"}}, ""},
        {"Bash", {{"command", "ls"}, {"description", " Wait a little "}}, "Wait a little"},
        {"Bash", {{"command", "make -j8\nmake test"}, {"description", ""}}, "$ make -j8"},
        {"Bash", nullptr, "$"},
        {"Bash", {{"command", 7}}, "$"},
        {"Read", {{"file_path", "/a/b/"}}, "Reading b"},
        {"Read", {{"file_path", "/a/b/."}}, "Reading b"},
        {"Read", {{"file_path", "/"}}, "Reading /"},
        {"Read", {{"file_path", "a/.."}}, "Reading a/.."},
        {"Read", Json::object(), "Reading a file"},
        {"Write", {{"file_path", "/p/new file.md"}}, "Writing new file.md"},
        {"MultiEdit", {{"file_path", "/p/x.cpp"}}, "Editing x.cpp"},
        {"NotebookEdit", {{"file_path", "/p/n.ipynb"}}, "Editing n.ipynb"},
        {"Glob", {{"pattern", "**/*.hpp"}}, "Searching **/*.hpp"},
        {"WebSearch", {{"query", "gtk  tray"}}, "Searching the web: gtk tray"},
        {"WebSearch", {{"query", "c++: modules"}}, "Searching the web: c++"},
        {"WebSearch", {{"query", "(all)"}}, "Searching the web:"},
        {"WebFetch", {{"url", "https://example.org/a/b"}}, "Fetching example.org"},
        {"WebFetch", {{"url", "example.org/a"}}, "Fetching"},
        {"WebFetch", {{"url", "http://localhost:8080/x"}}, "Fetching localhost"},
        {"Agent", {{"description", ""}}, "Agent: working"},
        {"Task", {{"description", "Review: the diff"}}, "Agent: Review"},
        {"mcp__server__create_item", {}, "create item"},
        {"mcp__plain", {}, "plain"},
        {"mcp__a___b", {}, " b"},
        {"Frobnicate", {}, "Frobnicate"},
        {"Bash",
         {{"description", "Run the whole test suite of the project with coverage enabled now"}},
         "Run the whole test suite of the project with…"},
        {"Agent",
         {{"description", "Investigate why the tray icon never pulses when a loop ends"}},
         "Agent: Investigate why the tray icon never pu…"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} {}", c.name, dump_compact(c.input)));
        // The expected texts are trimmed before comparing, so " b" and "Searching the web:" are
        // checked without their edge spaces.
        EXPECT_EQ(describe_tool(c.name, c.input), std::string(trim(c.expected)));
    }
}

TEST(Transcripts, AToolInputNestedTooDeepIsSkippedLikeAnyUnreadableLine) {
    // About 110 KB, well inside the tail that is read.
    std::string deep = R"({"type":"assistant","message":{"content":[{"type":"tool_use",)"
                       R"("name":"Edit","input":)";
    // 55,000 nested objects under the Edit input, so the line fails to parse while the lines
    // before it still count.
    for (int i = 0; i < 55'000; ++i) {
        deep += R"({"a":)";
    }
    deep += "1" + std::string(55'000, '}') + "}]}}\n";
    const auto transcript = parse_transcript(
        last_prompt("go") + assistant(Json::array({tool("Bash", {{"command", "ls"}})})) + deep);
    EXPECT_EQ(transcript.prompt, "go");
    EXPECT_EQ(transcript.activity, "$ ls");
}

TEST(Transcripts, ProjectFolderNames) {
    // Slashes, underscores, dots and spaces each become "-". Each non-ASCII character becomes one
    // "-", so "ü" gives one and "日本" gives two. An empty path gives an empty name.
    EXPECT_EQ(project_folder_name("/Users/ann/my_app.web"), "-Users-ann-my-app-web");
    EXPECT_EQ(project_folder_name("/home/ann/my_app.web ü x"), "-home-ann-my-app-web---x");
    EXPECT_EQ(project_folder_name("/p/日本"), "-p---");
    EXPECT_EQ(project_folder_name(""), "");
}

using TranscriptFiles = test_support::HomeFixture;

// Without any file there is no path. Otherwise a file named after the session id is found in any
// project folder, and the folder derived from cwd is preferred once it exists. An empty session id
// finds nothing.
TEST_F(TranscriptFiles, FindsTheTranscriptOfASession) {
    Live live;
    live.session.session_id = "s1";
    live.session.cwd = "/home/ann/my_app";
    EXPECT_FALSE(transcript_path(live));

    // Found by its file name alone, although its folder name does not come from this cwd.
    const auto elsewhere = write(".claude/projects/-old-name/s1.jsonl", "");
    write(".claude/projects/-other/s2.jsonl", "");
    EXPECT_EQ(transcript_path(live), elsewhere);
    const auto direct = write(".claude/projects/-home-ann-my-app/s1.jsonl", "");
    EXPECT_EQ(transcript_path(live), direct);

    // The hook's path wins, existing or not, but only when it is this session's.
    live.hook = Hook{{"s1", "Notification", "", "", "/gone/s1.jsonl"}, 0};
    EXPECT_EQ(transcript_path(live), std::filesystem::path("/gone/s1.jsonl"));
    // A hook for another session is ignored, so the search result returns.
    live.hook->event.session_id = "s9";
    EXPECT_EQ(transcript_path(live), direct);

    live.session.session_id.clear();
    EXPECT_FALSE(transcript_path(live));
}

// read_transcript first reads the last 256,000 bytes. It reads a 4,000,000-byte tail only when
// that first tail held neither a title nor a prompt and did not cover the whole file. tails counts
// reads and bytes counts bytes read.
TEST_F(TranscriptFiles, ReadsTheTailAndTheWiderTailOnlyWhenNeeded) {
    const std::string activity = assistant(Json::array({tool("Read", {{"file_path", "/x/y.md"}})}));
    const auto reads = [] { return transcript_reads(); };
    struct Case {
        const char* what;
        std::string content;
        Transcript expected;
        std::uint64_t tails;
        std::uint64_t bytes;
    };
    // A title line starting exactly at the tail boundary is whole; one byte earlier it is cut.
    const std::string title = ai_title("Far title");
    // Sized so the title starts exactly 256,000 bytes before the end of the file.
    const std::string near_tail = filler(256'000 - title.size() - activity.size());
    const std::string far_tail = filler(4'000'000 - title.size() - activity.size());
    // "One byte before" costs a second read of the whole 306,001-byte file (50,000 + 1 + 256,000).
    // A title more than 4,000,000 bytes from the end is not found.
    const Case cases[] = {
        {"title at the 256,000 boundary",
         filler(50'000) + title + near_tail + activity,
         {"Far title", "", "Reading y.md"},
         1,
         256'000},
        {"title one byte before it",
         filler(50'000) + title + " " + near_tail + activity,
         {"Far title", "", "Reading y.md"},
         2,
         256'000 + 306'001},
        {"title at the 4,000,000 boundary",
         filler(10'000) + title + far_tail + activity,
         {"Far title", "", "Reading y.md"},
         2,
         256'000 + 4'000'000},
        {"title one byte before that",
         filler(10'000) + title + " " + far_tail + activity,
         {"", "", "Reading y.md"},
         2,
         256'000 + 4'000'000},
        {"short file with neither",
         filler(200'000) + activity,
         {"", "", "Reading y.md"},
         1,
         200'000 + activity.size()},
        {"prompt but no title in the tail",
         title + filler(300'000) + last_prompt("go"),
         {"", "go", ""},
         1,
         256'000},
    };
    // A new file name per case, so a cached result from an earlier case is never served.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto path = write(fmt::format("t{}.jsonl", n++), c.content);
        // The counters are cumulative, so each case compares differences.
        const auto before = reads();
        EXPECT_EQ(read_transcript(path), c.expected);
        EXPECT_EQ(reads().tails - before.tails, c.tails);
        EXPECT_EQ(reads().bytes - before.bytes, c.bytes);
    }
}

// An unchanged file is served from the cache. A change in size or in mtime triggers a new read.
TEST_F(TranscriptFiles, CacheServesAnUnchangedTranscriptWithoutReadingIt) {
    const auto path =
        write("s.jsonl", ai_title("Cached") + assistant(Json::array({text_block("hi")})));
    test_support::set_mtime_ms(path, 1'700'000'000'000);
    EXPECT_EQ(read_transcript(path).title, "Cached");
    const auto before = transcript_reads();
    EXPECT_EQ(read_transcript(path).title, "Cached");
    EXPECT_EQ(transcript_reads().tails, before.tails);

    // One appended line: read again.
    test_support::write_file(path, assistant(Json::array({tool("Grep", {{"pattern", "needle"}})})),
                             test_support::WriteMode::append);
    // Same mtime as before, so only the larger size can show the change.
    test_support::set_mtime_ms(path, 1'700'000'000'000);
    EXPECT_EQ(read_transcript(path).activity, "Searching needle");
    EXPECT_EQ(transcript_reads().tails, before.tails + 1);

    // Same size, another time: read again too.
    const auto size = std::filesystem::file_size(path);
    // Padding keeps the new content exactly the old size.
    const std::string same_size =
        ai_title("Other!") + std::string(size - ai_title("Other!").size() - 1, ' ') + "\n";
    write("s.jsonl", same_size);
    test_support::set_mtime_ms(path, 1'700'000'000'000);
    // Same size and same mtime, so the old cached activity is still returned.
    EXPECT_EQ(read_transcript(path).activity, "Searching needle");
    test_support::set_mtime_ms(path, 1'700'000'000'001);
    EXPECT_EQ(read_transcript(path).title, "Other!");
}

// A FIFO and a directory each give an empty Transcript. Opening the FIFO for a normal read would
// hang the test.
TEST_F(TranscriptFiles, OddFilesGiveAnEmptyTranscriptWithoutBlocking) {
    const auto fifo = home_dir() / "fifo.jsonl";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(read_transcript(fifo), Transcript{});
    EXPECT_EQ(read_transcript(home_dir()), Transcript{});

    // A missing file is cached as empty, so it costs no read until it appears.
    const auto missing = home_dir() / "later.jsonl";
    EXPECT_EQ(read_transcript(missing), Transcript{});
    const auto before = transcript_reads().tails;
    EXPECT_EQ(read_transcript(missing), Transcript{});
    EXPECT_EQ(transcript_reads().tails, before);
    write("later.jsonl", custom_title("Now"));
    // The empty cache entry does not hide the file once it exists.
    EXPECT_EQ(read_transcript(missing).title, "Now");

    // Invalid UTF-8 inside a title is repaired, not fatal.
    const auto bad = write("bad.jsonl", "{\"type\":\"ai-title\",\"aiTitle\":\"caf\xC3\"}\n");
    // The lone \xC3 before the quote is replaced by U+FFFD, encoded as EF BF BD, instead of
    // discarding the title.
    EXPECT_EQ(read_transcript(bad).title, "caf\xEF\xBF\xBD");
}

} // namespace
} // namespace pilloscope
