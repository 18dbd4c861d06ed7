#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Where the tool finds its data dictionary. The build is installed with `cmake --install` into
# a temporary prefix and run on samples/sample.dcm from other folders: dd.txt in the current
# directory wins, also when it holds nothing usable; without one the installed dictionary is
# used, also after the tree has been moved and through a symbolic link; with neither every
# element is "Type Unknown". The built tool itself, in a build directory directly under the
# source tree, finds the source tree's share/dicom/dd.txt the same way.
#
# usage: bash test_dictionary_lookup.sh <dicom-binary> <source-dir>

dicom=$(realpath "$1")
source_dir=$(realpath "$2")
sample=$source_dir/samples/sample.dcm
source "$source_dir/tests/integration/lib.sh"
cd "$work" || exit 1

DESTDIR= cmake --install "$(dirname "$dicom")" --prefix "$work/tree" > install.log || exit 1
# The sanitizer builds name their binary the same; the installed one is always bin/dicom.
installed=$work/tree/bin/dicom

# Lists the sample with the tool at $1, run from the folder $2.
view() {
    (cd "$2" && "$1" -v "$sample")
}
has_line() {
    grep -qxF "$1" "$2"
}
no_line_matching() {
    ! grep -q "$1" "$2"
}
named=', [A-Z][A-Z], [A-Za-z]*) ' # an element line with a type and a keyword

# The listing by the tool $2 from the folder $3, kept in $4: exit 0, the line $5 among its
# lines, and no line matching $6.
check_listing() {
    local what=$1 tool=$2 folder=$3 out=$4 line=$5 absent=$6 status
    view "$tool" "$folder" > "$out"
    status=$?
    check "$what: exit 0" [ "$status" -eq 0 ]
    check "$what: $line" has_line "$line" "$out"
    check "$what: no line matches $absent" no_line_matching "$absent" "$out"
}

# No dd.txt here: the installed dictionary names every element.
mkdir empty
check_listing "installed tree, empty folder" "$installed" empty installed.out \
    '(0010, 0010, 08, PN, PatientName) "Doe^John"' "Type Unknown"

# The built tool from the same empty folder: the source tree's share/dicom/dd.txt, the same
# listing as the installed tree gives.
if [ "$(realpath "$(dirname "$dicom")/..")" = "$source_dir" ]; then
    view "$dicom" empty > built.out
    check "built tool, empty folder: the source tree's dictionary" cmp -s installed.out built.out
else
    echo "note - $dicom is not in a build directory directly under $source_dir; not checked"
fi

# A dd.txt in the current directory wins, and nothing of the installed one is mixed in.
mkdir own
printf '(0010,0010) VR="PN" Keyword="OwnPatientName"\n' > own/dd.txt
view "$installed" own > own.out
check "dd.txt in the current directory wins" \
    has_line '(0010, 0010, 08, PN, OwnPatientName) "Doe^John"' own.out
check "the installed dictionary is not mixed in" \
    has_line '(0010, 0020, 08, Type Unknown) "ID12345 "' own.out

# A dd.txt without records still wins: the designed empty dictionary.
mkdir hollow
printf '# nothing here\n' > hollow/dd.txt
check_listing "a dd.txt without records wins" "$installed" hollow hollow.out \
    '(0010, 0010, 08, Type Unknown) "Doe^John"' "$named"

# The tree moved elsewhere, and reached through a symbolic link, still finds its dictionary.
mv tree moved
mkdir links
ln -s "$work/moved/bin/dicom" links/dicom
view "$work/moved/bin/dicom" empty > moved.out
check "moved tree: same listing as before the move" cmp -s installed.out moved.out
view "$work/links/dicom" empty > linked.out
check "through a symbolic link: same listing" cmp -s installed.out linked.out

# Neither: every element is Type Unknown, as without any dictionary.
rm moved/share/dicom/dd.txt
check_listing "no dictionary anywhere" "$work/moved/bin/dicom" empty neither.out \
    '(0010, 0010, 08, Type Unknown) "Doe^John"' "$named"

finish
