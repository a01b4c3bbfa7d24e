// The PE image layout (placeholder, filled in by the PE reader work).
#pragma once
