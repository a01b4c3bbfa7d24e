// The check every caller runs before it turns a stored name into a path.
// Stored names come from the publication file and decide where files are
// written, so a name that could leave the extraction folder or address
// something other than a plain file is refused as a damaged publication.
#pragma once

#include <string>
#include <vector>

namespace zr {

// Raises ECompressDataError naming the entry when `name` is empty, absolute
// or drive-relative, has a UNC or "\\?\" prefix, a ".." or empty component,
// a ":" anywhere, a device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, also
// with an extension), a component ending in "." or " ", a NUL or another
// control byte (0x01-0x1F), or one of < > " | ? *. Both "\" and "/"
// separate components.
void CheckStoredName(const std::string& name);

// CheckStoredName, then the name's components in order (folders, then the
// file), for the caller to join with its own separator.
std::vector<std::string> StoredNameComponents(const std::string& name);

} // namespace zr
