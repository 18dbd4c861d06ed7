#!/usr/bin/env bash
# Where the installed tool finds its data dictionary. The build is installed with
# `cmake --install` into a temporary prefix and run on samples/sample.dcm from other folders:
# dd.txt in the current directory wins, also when it holds nothing usable; without one the
# installed dictionary is used, also after the tree has been moved and through a symbolic
# link; with neither every element is "Type Unknown".
#
# usage: bash test_dictionary_lookup.sh <dicom-binary> <source-dir>
set -u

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

# No dd.txt here: the installed dictionary names every element.
mkdir empty
view "$installed" empty > installed.out
status=$?
check "installed tree, empty folder: exit 0" [ "$status" -eq 0 ]
check "installed tree, empty folder: names from the installed dictionary" \
    has_line '(0010, 0010, 08, PN, PatientName) "Doe^John"' installed.out
check "installed tree, empty folder: no element is Type Unknown" \
    no_line_matching "Type Unknown" installed.out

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
view "$installed" hollow > hollow.out
check "a dd.txt without records wins: every element Type Unknown" \
    has_line '(0010, 0010, 08, Type Unknown) "Doe^John"' hollow.out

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
view "$work/moved/bin/dicom" empty > neither.out
status=$?
check "no dictionary anywhere: exit 0" [ "$status" -eq 0 ]
check "no dictionary anywhere: every element Type Unknown" \
    has_line '(0010, 0010, 08, Type Unknown) "Doe^John"' neither.out
check "no dictionary anywhere: no element named" \
    no_line_matching ', [A-Z][A-Z], [A-Za-z]*) ' neither.out

finish
