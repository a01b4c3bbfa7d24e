// The runtime package: resource "ENG" (RCDATA) of a publication executable,
// which carries the runtime module compressed.
//
//   offset  size  field
//   0       2     "ZR"
//   2       4     unpacked length: bytes of the module image
//   6       4     tail length: stored bytes at the very end
//   10      4     CRC-32 of the module file (image, then tail)
//   14      1     LZMA properties (pb * 5 + lp) * 9 + lc; here lc 3, lp 0, pb 2
//   15      4     LZMA dictionary size, at most 32 MiB
//   19      ...   LZMA data of the image after the branch transform, no end mark
//   end-T   T     the stored tail
//
// The image is the module as linked; the tail is its resource store
// (BuildModuleTail, builder/store/module_tail.hpp), which the launcher appends
// unchanged so that it ends the module file, where the runtime looks for
// it. `zrsfx build` puts the package into PublicationResources::package
// (builder/package/pe_resources.hpp); `zrsfx info` and the tests read it back with
// UnpackRuntimePackage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zr {

inline constexpr std::size_t kRuntimePackageHeaderSize = 19;
inline constexpr std::uint32_t kRuntimePackageMaxDictionary = 0x2000000;

struct RuntimePackage {
    std::vector<std::uint8_t> image;  // branch transform undone
    std::vector<std::uint8_t> tail;
    std::uint32_t checksum = 0;       // as stored (equal to the computed one after unpacking)
    std::uint8_t properties = 0;
    std::uint32_t dictionary = 0;

    std::vector<std::uint8_t> ModuleFile() const;
};

// Compresses `image` (lc 3, lp 0, pb 2, a dictionary covering the image,
// at most 32 MiB) and appends `tail` stored. Raises zr::Error when the
// encoder fails or the sizes do not fit the format's 32-bit fields.
std::vector<std::uint8_t> BuildRuntimePackage(const std::vector<std::uint8_t>& image,
                                              const std::vector<std::uint8_t>& tail);

// The reverse, with every header field checked the way the launcher checks
// it and, unlike the launcher, the module checksum too. Raises zr::Error
// naming the fault.
RuntimePackage UnpackRuntimePackage(const std::uint8_t* data, std::size_t size);

} // namespace zr
