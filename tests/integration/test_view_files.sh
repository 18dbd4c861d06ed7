#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The view mode from the command line: several files in one run, a missing file, no file at
# all, and every prefix of real files (made by dump2dcm and dcmconv) cut at each byte, each of
# which must end in a listing or in the error line, with exit code 0 and never a crash.
#
# usage: bash test_view_files.sh <dicom-binary> <source-dir>

dicom=$(realpath "$1")
source_dir=$(realpath "$2")
fixtures=$source_dir/tests/fixtures
source "$source_dir/tests/integration/lib.sh"
enter_work "$fixtures/dd.txt"

dump2dcm -q "$fixtures/view-base.dump" base.dcm || exit 1
dump2dcm -q "$fixtures/view-encapsulated.dump" encapsulated.dcm || exit 1
dcmconv -q +ti -e base.dcm implicit.dcm || exit 1
dcmconv -q +tb base.dcm big.dcm || exit 1
dcmconv -q -F +ti base.dcm bare.dcm || exit 1

# Three files, the second missing: two listings in order, one error line, exit code 0.
"$dicom" -v base.dcm missing.dcm implicit.dcm > three.out 2> three.err
status=$?
headings=$(grep '^\[-------DICOM Object: ' three.out)
check "three files exit with 0" [ "$status" -eq 0 ]
check "the two files present are listed in order" \
    [ "$headings" = $'[-------DICOM Object: base.dcm--------]\n[-------DICOM Object: implicit.dcm--------]' ]
check "the missing file gives one error line on standard error" \
    [ "$(cat three.err)" = "Error loading filename: missing.dcm" ]

# -v alone prints nothing and exits with 0.
"$dicom" -v > alone.out 2> alone.err
status=$?
check "-v alone exits with 0 and prints nothing" \
    [ "$status" -eq 0 -a ! -s alone.out -a ! -s alone.err ]

# Without any dictionary every element is Type Unknown, and the file is still listed: a copy
# of the tool with no share/dicom/dd.txt beside it, run where no dd.txt is. (Paths stay
# relative: an argument beginning with "/" is an option.)
mkdir nodict nodict/bin
cp "$dicom" nodict/bin/dicom
(cd nodict && bin/dicom -v ../base.dcm > ../nodict.out 2> ../nodict.err)
all_unknown() {
    ! grep -qE $'^\t*\\([0-9a-f]{4}, [0-9a-f]{4}, -?[0-9]+, [A-Z]{2}, ' nodict.out &&
        grep -qxF '(0010, 0010, 08, Type Unknown) "Doe^John"' nodict.out
}
check "without dd.txt every element line is Type Unknown" all_unknown

# Every prefix of each file, all in one run: each must end in its listing or its error line,
# and the run in exit code 0. A prefix that ends between two top-level elements is a valid
# file and is listed; any other one fails to load.
clean_outcome() {
    local file=$1
    local size cut status
    rm -rf cuts && mkdir cuts
    size=$(stat -c %s "$file")
    for ((cut = 0; cut < size; cut++)); do
        head -c "$cut" "$file" > "cuts/$(printf '%05d' "$cut").dcm"
    done
    timeout 300 "$dicom" -v cuts/*.dcm > cuts.out 2> cuts.err
    status=$?
    if [ "$status" -ne 0 ]; then
        echo "  $file: exit $status after $(grep -c '^\[-------DICOM Object: ' cuts.out) listings"
        return 1
    fi
    {
        sed -n 's/^\[-------DICOM Object: \(.*\)--------\]$/\1/p' cuts.out
        sed -n 's/^Error loading filename: //p' cuts.err
    } | sort > outcomes
    if ! (cd cuts && ls ./*.dcm | sed 's|^\./|cuts/|') | diff - outcomes > /dev/null; then
        echo "  $file: not every prefix gave exactly one listing or error line"
        return 1
    fi
    if [ "$(grep -vc '^Error loading filename: ' cuts.err)" -ne 0 ]; then
        echo "  $file: other text on standard error: $(grep -v -m 1 '^Error loading' cuts.err)"
        return 1
    fi
}
for file in base.dcm implicit.dcm big.dcm bare.dcm encapsulated.dcm; do
    check "$file cut at every byte: a listing or the error line, exit 0" clean_outcome "$file"
done

finish
