/*
 * Checks the RGBA buffers that disc and tray_image draw by reading their alpha bytes, either as
 * whole rows or as counts, and by checking that each pixel is either blank or carries the one
 * requested colour. Expected rows are built with dot_row and row_with, so a change to edge
 * softening or to how far the ripple reaches at a given phase shows up as a differing column.
 * Pixels are addressed as (y * width + x) * 4, with alpha in the fourth byte.
 */
#include "tray/tray_image.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace pilloscope {
namespace {

// For a 36-wide image, pixel (17, 5) starts at (5 * 36 + 17) * 4 = 788, so its alpha is byte 791.
std::uint8_t alpha(const platform::Image& image, std::uint32_t x, std::uint32_t y) {
    return image.rgba[(std::size_t{y} * image.width + x) * 4 + 3];
}

std::vector<int> alpha_row(const platform::Image& image, std::uint32_t y) {
    std::vector<int> row;
    for (std::uint32_t x = 0; x < image.width; ++x) {
        row.push_back(alpha(image, x, y));
    }
    return row;
}

// Steps from byte 3 in strides of 4, so only alphas are counted; at_least 1 counts every touched
// pixel, and 255 counts only fully covered ones.
int count_alpha(const platform::Image& image, std::uint8_t at_least) {
    int n = 0;
    for (std::size_t i = 3; i < image.rgba.size(); i += 4) {
        n += image.rgba[i] >= at_least ? 1 : 0;
    }
    return n;
}

// Every pixel either is all 0 or carries exactly the colour.
void expect_only_colour(const platform::Image& image, Rgb colour) {
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
        bool blank = image.rgba[i] == 0 && image.rgba[i + 1] == 0 && image.rgba[i + 2] == 0 &&
                     image.rgba[i + 3] == 0;
        // Compares RGB only, so partly covered edge pixels and ripple fringe pixels with alpha 0
        // still count as coloured.
        bool coloured = image.rgba[i] == colour.red && image.rgba[i + 1] == colour.green &&
                        image.rgba[i + 2] == colour.blue;
        ASSERT_TRUE(blank || coloured) << "pixel " << i / 4;
        ASSERT_TRUE(image.rgba[i + 3] == 0 || coloured) << "pixel " << i / 4;
    }
}

// A row of `width` zeros with the given alphas placed from column `from` on.
std::vector<int> row_with(std::size_t width, std::initializer_list<std::pair<int, int>> spans) {
    std::vector<int> row(width, 0);
    // Each pair is (column, alpha), and columns that are not listed stay 0.
    for (auto [column, value] : spans) {
        row[static_cast<std::size_t>(column)] = value;
    }
    return row;
}

// A run from first to last inclusive at 255 whose two end columns are lowered to edge; dot_row(36,
// 8, 27, 251) gives 20 covered columns, 8 to 27, with 251 at both ends.
std::vector<int> dot_row(std::size_t width, int first, int last, int edge) {
    std::vector<int> row(width, 0);
    for (int x = first; x <= last; ++x) {
        row[static_cast<std::size_t>(x)] = 255;
    }
    row[static_cast<std::size_t>(first)] = edge;
    row[static_cast<std::size_t>(last)] = edge;
    return row;
}

struct RowCase {
    const char* name;
    platform::Image image;
    std::uint32_t row;
    std::vector<int> alphas;
};

TEST(TrayImage, PixelRowsMatchTheDrawingRules) {
    // Each ripple row keeps the dot's columns 8 to 27 and adds only fringe outside them: columns 7
    // and 28 at phase 0, columns 3, 4, 31 and 32 at 0.5, and the image's outer columns 0, 1, 34
    // and 35 at 0.9375.
    std::vector<int> dot36 = dot_row(36, 8, 27, 251);
    std::vector<int> pulse0 = dot36;
    pulse0[7] = pulse0[28] = 131;
    std::vector<int> pulse_half = dot36;
    pulse_half[3] = pulse_half[32] = 43;
    pulse_half[4] = pulse_half[31] = 89;
    std::vector<int> pulse_last = dot36;
    pulse_last[0] = pulse_last[1] = pulse_last[34] = pulse_last[35] = 8;
    const RowCase cases[] = {
        {"tray dot", disc(36, tray_red, DiscForm::dot, 20), 18, dot36},
        {"tray ring", disc(36, tray_grey, DiscForm::ring, 20), 18,
         row_with(36, {{8, 251}, {9, 255}, {10, 131}, {25, 131}, {26, 255}, {27, 251}})},
        {"menu dot", disc(32, tray_red, DiscForm::dot, 16), 16, dot_row(32, 8, 23, 250)},
        {"menu ring", disc(32, tray_red, DiscForm::ring, 16), 16,
         row_with(32, {{8, 250}, {9, 255}, {10, 133}, {21, 133}, {22, 255}, {23, 250}})},
        {"ripple at 0", tray_image(tray_red, DiscForm::dot, Ripple::pulsing, 0), 18, pulse0},
        {"ripple at 0.5", tray_image(tray_red, DiscForm::dot, Ripple::pulsing, 0.5), 18,
         pulse_half},
        {"ripple at 0.9375", tray_image(tray_red, DiscForm::dot, Ripple::pulsing, 0.9375), 18,
         pulse_last},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(alpha_row(c.image, c.row), c.alphas);
    }
}

TEST(TrayImage, CountsAndColoursOfWholeImages) {
    auto dot = disc(36, tray_red, DiscForm::dot, 20);
    ASSERT_EQ(dot.width, 36u);
    ASSERT_EQ(dot.rgba.size(), 36u * 36u * 4u);
    // 332 pixels are touched and 276 are fully opaque, which leaves 56 partly covered edge pixels.
    EXPECT_EQ(count_alpha(dot, 1), 332);
    EXPECT_EQ(count_alpha(dot, 255), 276);
    expect_only_colour(dot, tray_red);

    auto ring = disc(36, tray_grey, DiscForm::ring, 20);
    // The ring touches far fewer pixels than the dot and leaves its centre pixel (18, 18) clear.
    EXPECT_EQ(count_alpha(ring, 1), 176);
    EXPECT_EQ(alpha(ring, 18, 18), 0);
    expect_only_colour(ring, tray_grey);

    // With no ripple the phase is ignored, and the result equals the plain 36-size disc.
    EXPECT_EQ(tray_image(tray_blue, DiscForm::ring, Ripple::none, 0.5),
              disc(36, tray_blue, DiscForm::ring, 20));
}

TEST(TrayImage, FaintestRipplePixelsCarryTheColourWithAlphaZero) {
    // At phase 0.5 the ripple's outer fringe covers some pixels by less than 1/255: they take
    // the colour, their alpha truncates to 0.
    auto frame = tray_image(tray_red, DiscForm::dot, Ripple::pulsing, 0.5);
    expect_only_colour(frame, tray_red);
    // Byte offset of pixel (17, 5): (5 * 36 + 17) * 4 = 788.
    const std::size_t at = (std::size_t{5} * 36 + 17) * 4;
    // Since expect_only_colour just passed, any pixel that is not all zero must carry tray_red
    // exactly, so these are that colour's channels while the alpha stays 0.
    EXPECT_EQ(frame.rgba[at], 0xFF);
    EXPECT_EQ(frame.rgba[at + 1], 0x45);
    EXPECT_EQ(frame.rgba[at + 2], 0x3A);
    EXPECT_EQ(frame.rgba[at + 3], 0);
    int coloured_clear = 0;
    for (std::size_t i = 0; i < frame.rgba.size(); i += 4) {
        coloured_clear += frame.rgba[i] == 0xFF && frame.rgba[i + 3] == 0 ? 1 : 0;
    }
    EXPECT_EQ(coloured_clear, 8);
}

TEST(TrayImage, RippleNeverFadesTheDotAndSpreadsOverTheFrames) {
    auto still = disc(36, tray_amber, DiscForm::dot, 20);
    int previous_reach = 0;
    // Each frame is sampled at phase i * 0.0625, and no alpha may fall below the still dot's, so
    // the ripple only ever adds coverage.
    for (int i = 0; i < ripple_frames; ++i) {
        SCOPED_TRACE(i);
        auto frame = tray_image(tray_amber, DiscForm::dot, Ripple::pulsing, i * 0.0625);
        for (std::size_t p = 3; p < still.rgba.size(); p += 4) {
            ASSERT_GE(frame.rgba[p], still.rgba[p]);
        }
        // The ripple's outermost visible pixel on the middle row moves outwards.
        int reach = 0;
        // Scans columns 0 to 7 of the middle row, left of the dot, for the first visible pixel;
        // reach is its distance from column 18, so column 0 gives 18 and no visible pixel gives 0.
        for (int x = 0; x < 8; ++x) {
            if (alpha(frame, static_cast<std::uint32_t>(x), 18) > 0) {
                reach = 18 - x;
                break;
            }
        }
        EXPECT_GE(reach, previous_reach);
        previous_reach = reach;
    }
    // The last frame must reach column 0, the image edge, which matches the alpha of 8 at column 0
    // in the 0.9375 row above.
    EXPECT_EQ(previous_reach, 18);
}

TEST(TrayImage, EmptySizeGivesAnEmptyImage) {
    // Size 0 yields width 0 and no bytes rather than an error.
    auto image = disc(0, tray_red, DiscForm::dot, 20);
    EXPECT_EQ(image.width, 0u);
    EXPECT_TRUE(image.rgba.empty());
}

} // namespace
} // namespace pilloscope
