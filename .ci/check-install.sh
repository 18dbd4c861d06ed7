#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# CI: the build installed into a fresh DESTDIR, used as a user would use it. The installed
# tool, run from an empty folder, lists samples/sample.dcm with the names of the installed
# dictionary (the same listing as the built tool gives with share/dicom/dd.txt); --help and
# --version answer; the installed man page is doc/dicom.1 as gzip -9n makes it, and lint clean;
# the installed bash completion registers itself.
#
# usage: .ci/check-install.sh [build-dir]   (default build, already built)
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
build=$(realpath "${1:-build}")
version=$(sed -n 's/^project(dicom VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

fail() {
    echo "check-install: $*" >&2
    exit 1
}

DESTDIR=$stage/root cmake --install "$build" --prefix /usr/local > /dev/null
prefix=$stage/root/usr/local
for file in bin/dicom share/dicom/dd.txt share/man/man1/dicom.1.gz \
    share/bash-completion/completions/dicom share/lintian/overrides/dicom \
    share/doc/dicom/README.md share/doc/dicom/copyright share/doc/dicom/changelog.Debian.gz; do
    [ -f "$prefix/$file" ] || fail "$file not installed"
done

mkdir "$stage/empty"
(cd "$stage/empty" && "$prefix/bin/dicom" -v "$source_dir/samples/sample.dcm") > "$stage/installed.out"
(cd "$stage/empty" && "$build/dicom" -v "$source_dir/samples/sample.dcm") > "$stage/built.out"
grep -qxF '(0010, 0010, 08, PN, PatientName) "Doe^John"' "$stage/installed.out" ||
    fail "the installed tool did not name (0010,0010) from the installed dictionary"
! grep -q "Type Unknown" "$stage/installed.out" || fail "Type Unknown in the installed listing"
cmp -s "$stage/installed.out" "$stage/built.out" ||
    fail "the installed listing differs from the build's with share/dicom/dd.txt"
[ -z "$(ls -A "$stage/empty")" ] || fail "the tool wrote into the current folder"

(cd "$stage/empty" && "$prefix/bin/dicom" --help) > "$stage/help.out" 2> "$stage/help.err" ||
    fail "--help did not exit with 0"
[ ! -s "$stage/help.err" ] || fail "--help wrote to standard error"
for form in "-e] host" "-f host" "-m host" "-t file host port" "-se [port]" "-ss [port]" \
    "-sc [port]" "-fX listenport host port loglevel" "-v file"; do
    grep -qF -- "$form" "$stage/help.out" || fail "--help does not show \"$form\""
done
[ "$("$prefix/bin/dicom" --version)" = "dicom $version" ] || fail "--version is not \"dicom $version\""

man_page=$prefix/share/man/man1/dicom.1.gz
cmp -s <(gzip -9nc doc/dicom.1) "$man_page" || fail "the installed man page is not doc/dicom.1 by gzip -9n"
zcat "$man_page" > "$stage/dicom.1"
lint=$(groff -man -ww -z "$stage/dicom.1" 2>&1) || fail "groff failed on the man page"
[ -z "$lint" ] || fail "groff warns about the man page: $lint"
mandoc -T lint "$stage/dicom.1" || fail "mandoc -T lint reports the man page"

completion=$(bash --norc --noprofile -c \
    "source '$prefix/share/bash-completion/completions/dicom'; complete -p dicom")
[ "$completion" = "complete -F _dicom dicom" ] || fail "the installed completion does not register"
echo "check-install: installed tree, dictionary, --help, --version, man page and completion all right"
