#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fails when a tracked source file does not carry the licence identifier where it belongs:
# - C and C++ sources and headers: "// SPDX-License-Identifier: MIT" as the first line;
# - scripts with a "#!" line (shell, Python): "# SPDX-License-Identifier: MIT" right after it;
# - scripts without one (sourced shell, the bash completion, Python modules) and the build
#   files (CMakeLists.txt, *.cmake, Makefile): "# SPDX-License-Identifier: MIT" first;
# - the manual page: ".\" SPDX-License-Identifier: MIT" first.
# Data (the dictionary, fixtures, corpora) and prose (README, LICENSE, doc/copyright) carry none.
set -euo pipefail
cd "$(dirname "$0")/.."
identifier="SPDX-License-Identifier: MIT"
missing=0

# Line $2 of the file $1 must be the text $3.
expect_line() {
    if [ "$(sed -n "$2{p;q}" "$1")" != "$3" ]; then
        echo "$1:$2: not \"$3\"" >&2
        missing=$((missing + 1))
    fi
}

while IFS= read -r -d '' file; do
    case $file in
    *.cpp | *.h | *.c) expect_line "$file" 1 "// $identifier" ;;
    *.1) expect_line "$file" 1 ".\\\" $identifier" ;;
    *)
        if [ "$(head -c 2 "$file")" = "#!" ]; then
            expect_line "$file" 2 "# $identifier"
        else
            expect_line "$file" 1 "# $identifier"
        fi
        ;;
    esac
done < <(git ls-files -z -- '*.cpp' '*.h' '*.c' '*.sh' '*.py' 'CMakeLists.txt' '*/CMakeLists.txt' \
    '*.cmake' Makefile .ci/run doc/dicom.1 share/bash-completion/completions/dicom)

[ "$missing" -eq 0 ] || {
    echo "licence identifier: $missing file(s) without it" >&2
    exit 1
}
echo "licence identifier: ok"
