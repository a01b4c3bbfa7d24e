#include "runtime/archive/pe_image.hpp"
