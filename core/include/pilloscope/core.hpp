#pragma once
// Everything the monitoring core offers the shell.

#include "pilloscope/config.hpp"
#include "pilloscope/files.hpp"
#include "pilloscope/loop_analysis.hpp"
#include "pilloscope/loop_log.hpp"
#include "pilloscope/loop_reading.hpp"
#include "pilloscope/status.hpp"
#include "pilloscope/text.hpp"
#include "pilloscope/dismissals.hpp"
#include "pilloscope/status_list.hpp"
