#pragma once
// Which painter WebKit's web processes use. WebKit paints with Skia on the GPU unless
// WEBKIT_SKIA_ENABLE_CPU_RENDERING says otherwise; on a display that renders in software that
// GPU is Mesa's llvmpipe, where a minute's new ages cost about three times what Skia's CPU
// painter needs, and its GL context some 70 MB. The display is known only once it is open,
// when other threads run and may read the environment; setenv may move the environment under
// them when it adds a name, but only swaps the string of a name already there, and glibc keeps
// the old string. So the name gets its place while the process has one thread.

namespace pilloscope::platform {

// First in main, before any thread starts: gives the variable WebKit's default, "0", unless
// the user set it.
void reserve_web_painter();

// The web processes started from now on paint on the CPU, unless the user chose a painter.
void paint_web_on_cpu();

} // namespace pilloscope::platform
