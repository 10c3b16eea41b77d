#pragma once
// Stand-in programs on PATH that record how they were called. Each is a small script that
// appends its arguments to a log of its own, prints a fixed output, may wait on a gate file
// and exits with a fixed status; PATH is restored when the object goes.

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <pilloscope/test_support/file_contents.hpp>

#include "shell_fixture.hpp"

namespace pilloscope::test_support {

struct StandIn {
    int exit_status = 0;
    std::string output = {};
    // While this file exists the program waits before it exits.
    std::optional<std::filesystem::path> gate = std::nullopt;
};

class StandIns {
public:
    StandIns() {
        std::filesystem::create_directories(bin());
        const char* path = std::getenv("PATH");
        saved_path_ = path ? path : "";
        use_only_stand_ins(false);
    }

    [[nodiscard]] std::filesystem::path bin() const { return folder_.path() / "bin"; }

    // With `only`, PATH holds the stand-ins alone, so a program that has no stand-in is
    // missing (the scripts name what they use by its full path).
    void use_only_stand_ins(bool only) {
        path_.emplace("PATH", only ? bin().string() : bin().string() + ":" + saved_path_);
    }

    // Writes the stand-in `name`; returns its path.
    std::filesystem::path add(const std::string& name, const StandIn& behaviour = {}) {
        auto program = bin() / name;
        auto out = folder_.path() / (name + ".out");
        write_file(out, behaviour.output);
        std::ostringstream script;
        // A call is gathered in a file of its own and appended by one write, so that calls
        // made at the same moment never interleave their arguments in the log.
        const auto record = folder_.path() / (name + ".$$");
        script << "#!/bin/sh\n"
               << "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"" << record.string()
               << "\"\nprintf '\\036\\0' >> \"" << record.string() << "\"\n"
               << "/bin/cat \"" << record.string() << "\" >> '" << log(name).string() << "'\n"
               << "/bin/rm -f \"" << record.string() << "\"\n"
               << "/bin/cat '" << out.string() << "'\n";
        if (behaviour.gate) {
            script << "while [ -e '" << behaviour.gate->string()
                   << "' ]; do /bin/sleep 0.05; done\n";
        }
        script << "exit " << behaviour.exit_status << "\n";
        write_file(program, script.str());
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        return program;
    }

    // Every call so far, each as its argument list.
    [[nodiscard]] std::vector<std::vector<std::string>> calls(const std::string& name) const {
        std::vector<std::vector<std::string>> calls;
        std::vector<std::string> current;
        std::string piece;
        std::istringstream pieces(read_file(log(name)));
        while (std::getline(pieces, piece, '\0')) {
            if (piece == "\036") {
                calls.push_back(std::exchange(current, {}));
            } else {
                current.push_back(piece);
            }
        }
        return calls;
    }

    // Waits (bounded) for the stand-in to have been called `count` times; for programs that
    // are started and not waited for.
    [[nodiscard]] std::vector<std::vector<std::string>> await_calls(const std::string& name,
                                                                    std::size_t count) const {
        for (int i = 0; i < 400 && calls(name).size() < count; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return calls(name);
    }

    [[nodiscard]] std::filesystem::path log(const std::string& name) const {
        return folder_.path() / (name + ".log");
    }

private:
    TempFolder folder_;
    std::string saved_path_;
    std::optional<EnvOverride> path_; // each choice ends the one before it
};

} // namespace pilloscope::test_support
