#include "focus/launcher.hpp"

namespace pilloscope {

std::string absolute_folder(const std::string& folder) {
    std::error_code error;
    auto absolute = std::filesystem::absolute(folder, error);
    // Only an empty text or a vanished working folder fails; "/" then still keeps the text
    // from reading as an option.
    return error ? "/" + folder : absolute.string();
}

} // namespace pilloscope
