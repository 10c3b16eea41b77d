#pragma once
// Fixed names of the tray icon.

namespace pilloscope {

inline constexpr const char* tray_id = "loops";
inline constexpr const char* product_name = "Pilloscope";

} // namespace pilloscope
