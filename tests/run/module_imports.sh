#!/usr/bin/env bash
# The runtime module's import table holds only the libraries that every run
# needs: comdlg32 and ole32, which few runs call, and shell32, which a run
# with "/zrr" and a remembered browser never calls, are loaded on first use
# (common/system_library.hpp), and the folder name's random number comes
# from advapi32, not bcrypt. A direct call to one of their functions would
# still link, from the toolchain's default import libraries, and bring its
# library back into every start; this catches that.
#   module_imports.sh OBJDUMP DLLStub.dll
set -euo pipefail
objdump=$1 module=$2
imports=$("$objdump" -p "$module" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z')
status=0
for lib in comdlg32.dll ole32.dll shell32.dll bcrypt.dll; do
  if grep -qx "$lib" <<<"$imports"; then
    echo "FAIL: $module imports $lib at load time (see the comment at the top of $0)"
    status=1
  fi
done
[ "$status" = 0 ] && echo "ok: load-time imports: $(tr '\n' ' ' <<<"$imports")"
exit "$status"
