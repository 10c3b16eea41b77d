#pragma once
// A home with one loop's pill, whose folder opens in a recording editor, and the program's
// environment for it: what the tests on the Wayland desktops start the program with.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "files.hpp"
#include "process.hpp"

namespace pilloscope::test_support {

class OneLoopHome {
public:
    explicit OneLoopHome(const std::filesystem::path& folder)
        : folder_(folder), home(folder / "home"), project(home / "work" / "demo-loop"),
          log(folder / "bridge.jsonl"), editor(folder / "bin" / "editor") {
        write_file(project / ".loop" / "nohup.out", "[10:00:00] step 1 started\n");
        write_file(project / ".loop" / "summary.md", "STATUS: running\nSTEP: 1\n");
        write_file(project / "PROGRESS.md", "- [ ] first task\n");
        // Records its arguments, NUL-separated, one launch a line.
        write_file(editor, "#!/bin/sh\n"
                           "for a in \"$@\"; do printf '%s\\0' \"$a\"; done >> \"$0.log\"\n"
                           "echo >> \"$0.log\"\n");
        std::filesystem::permissions(editor, std::filesystem::perms::owner_all);
        write_file(folder / "data" / "applications" / "recorder-editor.desktop",
                   "[Desktop Entry]\nType=Application\nName=Recorder Editor\nExec=" +
                       editor.string() + " %F\n");
        write_file(home / ".pilloscope" / "config.json",
                   nlohmann::json({{"projects", {project.string()}},
                                   {"scan", nlohmann::json::array()},
                                   {"sessions", false},
                                   {"editor", "Recorder Editor"}})
                       .dump());
        std::filesystem::create_directories(folder / "run");
    }

    // The program on a desktop whose clients get `env`, its output in program.txt. Another
    // build may be tried with PILLOSCOPE_PROGRAM_UNDER_TEST (to show a test failing on it).
    [[nodiscard]] Child launch(EnvChanges env) const {
        env["HOME"] = home.string();
        env["XDG_RUNTIME_DIR"] = (folder_ / "run").string();
        env["XDG_DATA_HOME"] = (folder_ / "data").string();
        env["PILLOSCOPE_TEST_LOG"] = log.string();
        const char* other = std::getenv("PILLOSCOPE_PROGRAM_UNDER_TEST");
        return Child({other ? other : PILLOSCOPE_PROGRAM}, env, (folder_ / "program.txt").string());
    }

    // How often the editor was started: the folder opened.
    [[nodiscard]] std::size_t opened() const {
        const std::string text = read_file(editor.string() + ".log");
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }

private:
    std::filesystem::path folder_;

public:
    const std::filesystem::path home, project, log, editor;
};

} // namespace pilloscope::test_support
