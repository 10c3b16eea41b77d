#pragma once
// Everything the monitoring core offers the shell.

#include "pilloscope/config.hpp"
#include "pilloscope/dismissals.hpp"
#include "pilloscope/files.hpp"
#include "pilloscope/hook_commands.hpp"
#include "pilloscope/hook_events.hpp"
#include "pilloscope/hook_settings.hpp"
#include "pilloscope/loop_analysis.hpp"
#include "pilloscope/loop_log.hpp"
#include "pilloscope/loop_reading.hpp"
#include "pilloscope/session_host.hpp"
#include "pilloscope/session_status.hpp"
#include "pilloscope/sessions.hpp"
#include "pilloscope/status.hpp"
#include "pilloscope/status_list.hpp"
#include "pilloscope/text.hpp"
#include "pilloscope/transcripts.hpp"
