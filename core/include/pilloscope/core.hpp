#pragma once
// Everything the monitoring core offers the shell.

#include "pilloscope/config.hpp"
#include "pilloscope/files.hpp"
#include "pilloscope/hook_settings.hpp"
#include "pilloscope/status.hpp"
#include "pilloscope/text.hpp"
