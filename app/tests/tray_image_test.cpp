/*
 * Checks the tray discs that disc draws: alpha along the centre row of a 36-pixel ring, how many
 * pixels the ring and the dot cover, and that every visible dot pixel has the red colour.
 */
#include "tray_image.hpp"

#include <gtest/gtest.h>

namespace pilloscope {
namespace {

// Alpha is byte 3 of each 4-byte pixel in packed rows; for x 8, y 18 in a 36-wide image the index
// is (18*36+8)*4+3 = 2627.
std::uint8_t alpha(const platform::Image& image, std::uint32_t x, std::uint32_t y) {
    return image.rgba[(std::size_t{y} * image.width + x) * 4 + 3];
}

int count_alpha(const platform::Image& image, std::uint8_t at_least) {
    int n = 0;
    for (std::size_t i = 3; i < image.rgba.size(); i += 4) {
        n += image.rgba[i] >= at_least ? 1 : 0;
    }
    return n;
}

TEST(Disc, TrayRingAndDotHaveTheirSoftEdges) {
    auto ring = disc(36, tray_grey, DiscForm::ring, 20);
    ASSERT_EQ(ring.rgba.size(), 36u * 36u * 4u);
    const std::pair<std::uint32_t, std::uint8_t> row[] = {
        {7, 0}, {8, 251}, {9, 255}, {10, 131}, {18, 0}, {25, 131}, {26, 255}, {27, 251}, {28, 0}};
    for (auto [x, a] : row) {
        SCOPED_TRACE(x);
        EXPECT_EQ(alpha(ring, x, 18), a);
    }
    EXPECT_EQ(count_alpha(ring, 1), 176);

    auto dot = disc(36, tray_red, DiscForm::dot, 20);
    EXPECT_EQ(count_alpha(dot, 1), 332);
    EXPECT_EQ(count_alpha(dot, 255), 276);
    for (std::size_t i = 0; i < dot.rgba.size(); i += 4) {
        if (dot.rgba[i + 3] > 0) {
            ASSERT_EQ(dot.rgba[i], 0xFF);
            ASSERT_EQ(dot.rgba[i + 1], 0x45);
            ASSERT_EQ(dot.rgba[i + 2], 0x3A);
        }
    }
}

} // namespace
} // namespace pilloscope
