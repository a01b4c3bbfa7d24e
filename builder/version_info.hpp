// Version information resource (placeholder).
#pragma once
