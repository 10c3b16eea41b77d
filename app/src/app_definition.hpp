#pragma once
// The application definition the shell starts from.

#include <pilloscope/definition/definition.hpp>
