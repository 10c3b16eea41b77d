#pragma once
// The application definition: one header for all of it.

#include "pilloscope/definition/app_context.hpp"
#include "pilloscope/definition/app_definition.hpp"
#include "pilloscope/definition/asset_table.hpp"
#include "pilloscope/definition/page_grants.hpp"
#include "pilloscope/definition/permission_catalogue.hpp"
#include "pilloscope/definition/semver.hpp"
