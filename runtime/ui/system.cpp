#include "runtime/ui/system.hpp"

#include "common/errors.hpp"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace zr::win {

HINSTANCE CodeInstance() noexcept { return reinterpret_cast<HINSTANCE>(&__ImageBase); }

UniqueFont CreateDialogFont() {
    HFONT font = CreateFontA(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, "Tahoma");
    if (!font) RaiseLastSystemError();
    return UniqueFont(font);
}

} // namespace zr::win
