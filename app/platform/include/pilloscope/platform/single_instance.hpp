#pragma once
// One running copy per user: the first launch holds a lock and listens on a Unix socket in a
// private folder; a later launch sends it its working folder and arguments and then ends.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "pilloscope/platform/runtime_folder.hpp"
#include "pilloscope/posix/unique_fd.hpp"

namespace pilloscope::platform {

class InstanceGuard;
struct HandedOver {};
using Claim = std::variant<std::unique_ptr<InstanceGuard>, HandedOver>;

class InstanceGuard {
public:
    using Callback = std::function<void(std::vector<std::string> args, std::string cwd)>;

    InstanceGuard(const InstanceGuard&) = delete;
    InstanceGuard& operator=(const InstanceGuard&) = delete;
    ~InstanceGuard();

    // Starts answering later launches; the callback runs on the guard's own thread, after
    // the later launch has been told to end. Peers of another user are refused unread.
    void listen(Callback callback);

    [[nodiscard]] const std::filesystem::path& socket_path() const { return socket_path_; }

private:
    friend std::expected<Claim, std::string> claim_single_instance(std::string_view,
                                                                   const std::filesystem::path&,
                                                                   const std::vector<std::string>&,
                                                                   const std::string&);
    InstanceGuard(UniqueFd lock, UniqueFd listener, std::filesystem::path socket_path);
    void serve(const Callback& callback);

    UniqueFd lock_;
    UniqueFd listener_;
    UniqueFd stop_read_;
    UniqueFd stop_write_;
    std::filesystem::path socket_path_;
    std::thread thread_;
};

// Becomes the running copy for `identifier` (letters, digits, '.', '-' and '_'), or hands
// `args` and `cwd` to the copy that runs already. Errors: a folder that is not private, a
// running copy that does not answer, or a socket that cannot be made.
[[nodiscard]] std::expected<Claim, std::string>
claim_single_instance(std::string_view identifier, const std::filesystem::path& folder,
                      const std::vector<std::string>& args, const std::string& cwd);

} // namespace pilloscope::platform
