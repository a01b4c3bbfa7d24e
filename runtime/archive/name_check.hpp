// The check every caller runs before it turns a stored name into a path.
// Stored names come from the publication file and decide where files are
// written, so a name that could leave the extraction folder or address
// something other than a plain file is refused as a damaged publication.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zr {

// What makes a stored name unusable, with the part of the name at fault.
struct NameProblem {
    enum class Kind {
        Empty,                // the whole name is empty
        Colon,                // a ':' anywhere (drive or stream separator)
        Absolute,             // starts with "\" or "/" (also UNC, "\\?\")
        EmptyComponent,       // "a\\b", "a\", "dir/"
        ParentFolder,         // a ".." component
        TrailingDotOrSpace,   // a component ending in "." or " "
        DeviceName,           // CON, NUL, COM1... also with an extension
        Nul,                  // a NUL byte
        ControlCharacter,     // a byte 0x01-0x1F
        ReservedCharacter,    // one of < > " | ? *
        InvalidUtf8,          // a Unicode name that is no well-formed UTF-8
        LookAlikeSeparator,   // a Unicode character that stands for "\", "/" or ":" (fullwidth solidus...)
        DirectionControl,     // a Unicode character that reorders the text shown (right-to-left override...)
    };
    Kind kind;
    std::string component;  // the component at fault (empty for the whole name)
    char character = 0;     // the byte at fault, for the character kinds
};

// How the bytes of a stored name make characters: one byte each (every
// 8-bit code page of one byte per character; the default), the double-byte
// code pages 932, 936, 949 and 950, whose trail bytes (0x5C "\" and 0x7C
// "|" among them) belong to the character of the lead byte before them and
// are not checked as characters of their own, or UTF-8 (kUtf8Names).
inline constexpr int kUtf8Names = 65001;

// Whether `codePage` is one of the double-byte code pages the names may be in.
bool IsDoubleByteCodePage(int codePage) noexcept;

// The first problem of `name`, or none when it is a usable relative name.
// A UTF-8 name is checked as it stands and in the form a conversion to an
// 8-bit code page would give it (fullwidth and other compatibility forms of
// ASCII folded: "\uFF0E\uFF0E" is "..", "CON\uFF0Etxt" is a device name);
// besides, characters that stand for a separator or a colon, characters
// that reorder the shown text, C1 control characters and ill-formed UTF-8
// are refused.
[[nodiscard]] std::optional<NameProblem> FindNameProblem(const std::string& name, int codePage = 0);

// Raises ECompressDataError naming the entry when FindNameProblem finds
// one: `name` is empty, absolute or drive-relative, has a UNC or "\\?\"
// prefix, a ".." or empty component, a ":" anywhere, a device name (CON,
// PRN, AUX, NUL, COM1-9, LPT1-9, also with an extension), a component
// ending in "." or " ", a NUL or another control byte (0x01-0x1F), or one
// of < > " | ? *. Both "\" and "/" separate components.
void CheckStoredName(const std::string& name, int codePage = 0);

// CheckStoredName, then the name's components in order (folders, then the
// file), for the caller to join with its own separator.
std::vector<std::string> StoredNameComponents(const std::string& name, int codePage = 0);

} // namespace zr
