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
    };
    Kind kind;
    std::string component;  // the component at fault (empty for the whole name)
    char character = 0;     // the byte at fault, for the character kinds
};

// The first problem of `name`, or none when it is a usable relative name.
[[nodiscard]] std::optional<NameProblem> FindNameProblem(const std::string& name);

// Raises ECompressDataError naming the entry when FindNameProblem finds
// one: `name` is empty, absolute or drive-relative, has a UNC or "\\?\"
// prefix, a ".." or empty component, a ":" anywhere, a device name (CON,
// PRN, AUX, NUL, COM1-9, LPT1-9, also with an extension), a component
// ending in "." or " ", a NUL or another control byte (0x01-0x1F), or one
// of < > " | ? *. Both "\" and "/" separate components.
void CheckStoredName(const std::string& name);

// CheckStoredName, then the name's components in order (folders, then the
// file), for the caller to join with its own separator.
std::vector<std::string> StoredNameComponents(const std::string& name);

} // namespace zr
