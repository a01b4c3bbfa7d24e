// Property: reading resources out of any bytes either works or raises
// zr::Error; and when the writer accepts the bytes as an executable, the
// resources read back from its output are the ones written.
#include <cstdint>
#include <vector>

#include "builder/package/pe_resources.hpp"
#include "builder/package/version_info.hpp"
#include "common/errors.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    try {
        for (const zr::PeResource& r : zr::ReadPeResources(bytes.data(), bytes.size())) {
            try {
                if (r.type == zr::ResourceId::Number(zr::kRtVersion)) zr::ReadVersionInfo(r.data);
                if (r.type == zr::ResourceId::Number(zr::kRtGroupIcon)) zr::IconResources(r.data, "X");
            } catch (const zr::Error&) {
            }
        }
    } catch (const zr::Error&) {
    }

    const std::vector<std::uint8_t> package(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size % 64));
    const std::vector<zr::PeResource> written = {
        {zr::ResourceId::Number(zr::kRtRcdata), zr::ResourceId::Named("ENG"), zr::kResourceLanguage, package},
        {zr::ResourceId::Number(zr::kRtVersion), zr::ResourceId::Number(1), zr::kResourceLanguage,
         zr::BuildVersionInfo({{"FileVersion", "1.0"}})},
    };
    std::vector<std::uint8_t> exe;
    try {
        exe = zr::ReplaceResourceSection(bytes, written);
    } catch (const zr::Error&) {
        return 0;
    }
    const auto back = zr::ReadPeResources(exe.data(), exe.size());  // must not raise
    const zr::PeResource* eng =
        zr::FindPeResource(back, zr::ResourceId::Number(zr::kRtRcdata), zr::ResourceId::Named("ENG"));
    if (eng == nullptr || eng->data != package || back.size() != written.size()) __builtin_trap();
    return 0;
}
