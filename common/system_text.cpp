#include "common/system_text.hpp"

namespace zr::win {
namespace {
UINT g_codePage = CP_ACP;
}

void SetTextCodePage(UINT codePage) noexcept { g_codePage = codePage; }
UINT TextCodePage() noexcept { return g_codePage; }

std::wstring WideText(std::string_view text, UINT codePage) {
    const int size = static_cast<int>(text.size());
    const int n = size == 0 ? 0 : MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(codePage, 0, text.data(), size, out.data(), n);
    return out;
}

std::string TextFromWide(std::wstring_view text, UINT codePage) {
    const int size = static_cast<int>(text.size());
    const int n = size == 0 ? 0 : WideCharToMultiByte(codePage, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(codePage, 0, text.data(), size, out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring WideText(std::string_view text) { return WideText(text, g_codePage); }
std::string TextFromWide(std::wstring_view text) { return TextFromWide(text, g_codePage); }

std::string TextFromAnsi(const std::string& text) {
    if (g_codePage == CP_ACP) return text;
    return TextFromWide(WideText(text, CP_ACP));
}

std::size_t PathLength(std::string_view text) { return g_codePage == CP_ACP ? text.size() : WideText(text).size(); }

} // namespace zr::win
