// The handle owners moved to common/win32_handle.hpp; this forward keeps
// code that still includes the old path compiling.
#pragma once

#include "common/win32_handle.hpp"
