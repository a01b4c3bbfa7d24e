#include "builder/version_info.hpp"
