// The time stamps of a 32-bit PE file, for reproducible builds: every
// field that records when a file was made, set to one given time.
//
//   file header       TimeDateStamp
//   export directory  TimeDateStamp
//   debug directory   TimeDateStamp of each entry
//   resources         TimeDateStamp of every directory table, and the
//                     version block's file date (VS_FIXEDFILEINFO, as a
//                     Windows FILETIME)
//
// The header checksum is updated when the file has one. Parts that the
// headers place outside the file are skipped; raises zr::Error only for a
// file that is no 32-bit PE.
#pragma once

#include <cstdint>
#include <vector>

namespace zr {

void SetPeTimeStamps(std::vector<std::uint8_t>& file, std::uint32_t unixTime);

} // namespace zr
