/*
 * Runs a table of cases through software_rendering_notice, which takes the GL renderer string and
 * the LIBGL_ALWAYS_SOFTWARE value. Each case expects either no notice, or one fixed sentence whose
 * parentheses hold the case's why text. The cases cover CPU renderers, GPUs, a missing or empty
 * renderer, the variable set to true-like and false-like values, and a renderer containing a line
 * break.
 */
#include <pilloscope/platform/software_rendering.hpp>

#include <gtest/gtest.h>

namespace pilloscope::platform {
namespace {

// A display that renders with a GPU keeps its motion; one that draws on the CPU, offers no GL
// or is told to render in software keeps still, and the line names what was found.
TEST(SoftwareRendering, TellsCpuRenderersFromGpusAndNamesTheRendererFound) {
    // One row: a label for SCOPED_TRACE, the inputs, and the expected parenthesised reason.
    struct Case {
        const char* name;
        // nullopt means that no renderer string was obtained at all.
        std::optional<std::string_view> renderer;
        // nullptr means the variable is unset; an empty string means set but empty.
        const char* libgl_always_software;
        // Nothing: a GPU, so no line. Otherwise what the parentheses of the line say.
        std::optional<std::string> why;
    };
    // "1" and "true" count as set and put their prefix before the renderer text, even on a GPU.
    // "0", "FALSE" and "" count as not set. An empty renderer reads like no renderer, and a
    // newline in the renderer becomes a space.
    const Case cases[] = {
        {"llvmpipe", "llvmpipe (LLVM 15.0.6, 256 bits)", nullptr,
         "GL renderer: llvmpipe (LLVM 15.0.6, 256 bits)"},
        {"softpipe", "softpipe", nullptr, "GL renderer: softpipe"},
        {"older Mesa's swrast", "Gallium 0.4 on swrast", nullptr,
         "GL renderer: Gallium 0.4 on swrast"},
        {"the X server's rasterizer", "Software Rasterizer", nullptr,
         "GL renderer: Software Rasterizer"},
        {"SwiftShader", "Google SwiftShader", nullptr, "GL renderer: Google SwiftShader"},
        {"ANGLE over SwiftShader",
         "ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero) (0x0000C0DE)), SwiftShader "
         "driver-5.0.0)",
         nullptr,
         "GL renderer: ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero) (0x0000C0DE)), "
         "SwiftShader driver-5.0.0)"},
        {"WSL's WARP", "D3D12 (Microsoft Basic Render Driver)", nullptr,
         "GL renderer: D3D12 (Microsoft Basic Render Driver)"},
        {"Intel", "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", nullptr, std::nullopt},
        {"AMD", "AMD Radeon RX 6800 (radeonsi, navi21, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)",
         nullptr, std::nullopt},
        {"NVIDIA", "NVIDIA GeForce RTX 3080/PCIe/SSE2", nullptr, std::nullopt},
        {"a GPU inside a virtual machine", "virgl (NVIDIA GeForce RTX 3080/PCIe/SSE2)", nullptr,
         std::nullopt},
        {"no GL", std::nullopt, nullptr, "no GL renderer found"},
        {"an empty renderer", "", nullptr, "no GL renderer found"},
        {"told to render in software on a GPU", "NVIDIA GeForce RTX 3080/PCIe/SSE2", "1",
         "LIBGL_ALWAYS_SOFTWARE is set; GL renderer: NVIDIA GeForce RTX 3080/PCIe/SSE2"},
        {"told so, and Mesa obeyed", "llvmpipe (LLVM 15.0.6, 256 bits)", "true",
         "LIBGL_ALWAYS_SOFTWARE is set; GL renderer: llvmpipe (LLVM 15.0.6, 256 bits)"},
        {"told so, with no GL", std::nullopt, "1",
         "LIBGL_ALWAYS_SOFTWARE is set; no GL renderer found"},
        {"told no", "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", "0", std::nullopt},
        {"told false", "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", "FALSE", std::nullopt},
        {"set empty", "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", "", std::nullopt},
        {"a line break in the renderer", "llvmpipe\nfake line", nullptr,
         "GL renderer: llvmpipe fake line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto notice = software_rendering_notice(c.renderer, c.libgl_always_software);
        // A GPU case expects nullopt and skips the sentence check.
        if (!c.why) {
            EXPECT_EQ(notice, std::nullopt);
            continue;
        }
        // Builds the whole expected sentence, so any change to its wording must change this test
        // too.
        EXPECT_EQ(notice, "The display renders in software (" + *c.why +
                              "), so the pills keep still; a display that renders with a GPU "
                              "shows their motion.");
    }
}

} // namespace
} // namespace pilloscope::platform
