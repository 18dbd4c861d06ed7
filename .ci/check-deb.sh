#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# CI: the Debian package. Builds dicom_<version>-<release>_<arch>.deb with CPack, checks it
# with lintian (any error or warning fails), checks its control data and contents, installs it
# with dpkg -i, runs the installed dicom -v from another folder (names from
# /usr/share/dicom/dd.txt), finds its man page and bash completion, and removes it again with
# dpkg -r. It refuses to run when a package named dicom or a /usr/bin/dicom is already there,
# and removes its package on every way out.
#
# usage: .ci/check-deb.sh [build-dir]   (default build, already built; run as root or with sudo)
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
build=$(realpath "${1:-build}")
version=$(sed -n 's/^project(dicom VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
cached() {
    sed -n "s/^$1:STRING=//p" "$build/CMakeCache.txt"
}
release=$(cached DICOM_PACKAGE_RELEASE)
maintainer=$(cached DICOM_PACKAGE_MAINTAINER)
deb=$build/dicom_${version}-${release}_$(dpkg --print-architecture).deb
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
work=$(mktemp -d)
installed_here=0

fail() {
    echo "check-deb: $*" >&2
    exit 1
}
# installed, not-installed, or a state between (half-installed, config-files, ...).
package_state() {
    local state
    state=$(dpkg-query -W -f='${db:Status-Status}' dicom 2>/dev/null || true)
    echo "${state:-not-installed}"
}
cleanup() {
    if [ "$installed_here" -eq 1 ] && [ "$(package_state)" != "not-installed" ]; then
        $sudo dpkg -r dicom > /dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

state=$(package_state)
[ "$state" = "not-installed" ] ||
    fail "a package named dicom is already on this machine ($state); not touching it"
[ ! -e /usr/bin/dicom ] || fail "/usr/bin/dicom exists already; not touching it"

rm -f "$build"/dicom_*.deb
(cd "$build" && cpack > "$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack failed"; }
[ -f "$deb" ] || fail "no $(basename "$deb") made"

# lintian says "running with root privileges is not recommended!" on standard error as root.
lintian_status=0
lintian --fail-on error,warning "$deb" > "$work/lintian" 2> "$work/lintian.err" || lintian_status=$?
if [ "$lintian_status" -ne 0 ] || grep -q '^[EW]: ' "$work/lintian"; then
    cat "$work/lintian" "$work/lintian.err"
    fail "lintian reports errors or warnings (exit status $lintian_status)"
fi

[ "$(dpkg-deb -f "$deb" Maintainer)" = "$maintainer" ] ||
    fail "Maintainer is not DICOM_PACKAGE_MAINTAINER ($maintainer)"
depends=$(dpkg-deb -f "$deb" Depends)
case "$depends" in
*libc6*libssl3*libstdc++6*) ;;
*) fail "Depends lacks libc6, libssl3 or libstdc++6: $depends" ;;
esac
dpkg-deb -c "$deb" | awk '{print $6}' > "$work/contents"
for file in ./usr/bin/dicom ./usr/share/dicom/dd.txt ./usr/share/man/man1/dicom.1.gz \
    ./usr/share/bash-completion/completions/dicom ./usr/share/doc/dicom/copyright \
    ./usr/share/doc/dicom/changelog.Debian.gz; do
    grep -qxF "$file" "$work/contents" || fail "$file missing from the package"
done

installed_here=1
$sudo dpkg -i "$deb" > /dev/null
[ "$(package_state)" = "installed" ] || fail "dpkg -i did not install dicom"
mkdir "$work/elsewhere"
(cd "$work/elsewhere" && dicom -v "$source_dir/samples/sample.dcm") > "$work/listing"
grep -qxF '(0010, 0010, 08, PN, PatientName) "Doe^John"' "$work/listing" ||
    fail "dicom -v from another folder did not use /usr/share/dicom/dd.txt"
! grep -q "Type Unknown" "$work/listing" || fail "Type Unknown in the listing"
[ "$(dicom --version)" = "dicom $version" ] || fail "installed --version is not dicom $version"
[ "$(man -w dicom)" = /usr/share/man/man1/dicom.1.gz ] || fail "man -w dicom does not find the page"
completion=$(bash --norc --noprofile -c \
    'source /usr/share/bash-completion/completions/dicom; complete -p dicom')
[ "$completion" = "complete -F _dicom dicom" ] || fail "the installed completion does not register"

$sudo dpkg -r dicom > /dev/null
[ "$(package_state)" = "not-installed" ] || fail "dpkg -r left dicom in state $(package_state)"
[ ! -e /usr/bin/dicom ] && [ ! -e /usr/share/dicom ] || fail "dpkg -r left files behind"
echo "check-deb: $(basename "$deb") lintian clean (Depends: $depends), installed, used, removed"
