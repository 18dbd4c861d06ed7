#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The bash completion script share/bash-completion/completions/dicom: it registers itself for
# dicom, and a table of command lines gives the completions expected (modes, the gateway forms,
# file names for -v and -t, host names, log levels, nothing where a port or AE title goes; the
# TLS options before the mode and their values).
# Every option it offers is one that dicom --help shows.
#
# usage: bash test_bash_completion.sh <dicom-binary> <source-dir>

dicom=$(realpath "$1")
source_dir=$(realpath "$2")
completion=$source_dir/share/bash-completion/completions/dicom
source "$source_dir/tests/integration/lib.sh"
cd "$work" || exit 1

registered=$(bash --norc --noprofile -c "source '$completion'; complete -p dicom")
check "sourcing it registers the completion of dicom" \
    [ "$registered" = "complete -F _dicom dicom" ]

printf '127.0.0.1 pacs.example pacs-backup.example\n' > hosts
export HOSTFILE=$work/hosts
"$dicom" --help > help.out
mkdir files files/notes
cd files || exit 1
touch sample.dcm second.dcm "my file.dcm"
source "$completion"

# Splits a command line into COMP_WORDS as bash does (":" is a word of its own) and completes
# its last word; prints the completions sorted, one per line.
complete_line() {
    local line=$1 word
    COMP_WORDS=()
    for word in $line; do
        while [[ $word == *:* ]]; do
            [ -z "${word%%:*}" ] || COMP_WORDS+=("${word%%:*}")
            COMP_WORDS+=(:)
            word=${word#*:}
        done
        [ -z "$word" ] || COMP_WORDS+=("$word")
    done
    [[ $line != *" " ]] || COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _dicom
    [ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort
}

first="--help --version -1 -e -f -fF -fb -fe -ff -fp -l: -m -r: -sc -se -ss -t -v"
tls="--tls --tls-ca-dir --tls-ca-file --tls-cert --tls-forward --tls-key --tls-key-password-file
--tls-listen --tls-profile --tls-verify"
tls=$(echo $tls)
later="-1 -e -f -l: -m -r: -sc -se -ss -v"
hosts="pacs-backup.example pacs.example"
files="my file.dcm|notes|sample.dcm|second.dcm"
# expected completions ("|" between them, empty for none) and the command line
cases=(
    "$(echo $first $tls | tr ' ' '\n' | LC_ALL=C sort | paste -sd '|')=dicom "
    "${tls// /|}=dicom --tls"
    "if-present|ignore|require=dicom --tls-verify "
    "bcp195-ex|bcp195-nd=dicom --tls --tls-profile b"
    "notes=dicom --tls-ca-dir "
    "$files=dicom --tls --tls-key "
    "-sc|-se|-ss=dicom --tls --tls-key k.pem --tls-cert c.pem -s"
    "${later// /|}=dicom --tls -l:ME -"
    "my file.dcm=dicom --tls --tls-ca-file ca.pem -t my"
    "${hosts// /|}=dicom --tls-listen -fe 4006 p"
    "-sc|-se|-ss=dicom -s"
    "-f|-fF|-fb|-fe|-ff|-fp=dicom -f"
    "-l:=dicom -l"
    "${later// /|}=dicom -l:ME -"
    "=dicom -l:ME"
    "${hosts// /|}=dicom -l:ME -r:QR -f pa"
    "=dicom -e pacs.example "
    "=dicom pacs.example -"
    "=dicom -se 1"
    "$files=dicom -v "
    "sample.dcm|second.dcm=dicom -v sample.dcm s"
    "notes=dicom -l:ME -v sample.dcm n"
    "my file.dcm=dicom -t my"
    "${hosts// /|}=dicom -t sample.dcm p"
    "=dicom -t sample.dcm 127.0.0.1 "
    "${hosts// /|}=dicom -fe 4006 p"
    "=dicom -fe 4006 127.0.0.1 "
    "0|1|2|3|4=dicom -fb 4006 127.0.0.1 11112 "
    "2=dicom -fe 4006 127.0.0.1 11112 1 2"
)
for case in "${cases[@]}"; do
    expected=${case%%=*}
    line=${case#*=}
    got=$(complete_line "$line" | paste -sd '|')
    check "'$line' completes to '$expected'" [ "$got" = "$expected" ]
done

for option in $first $tls; do
    case $option in
    -f?) option=-fX ;;
    esac
    check "dicom --help shows $option" grep -qE -- "[[ ]$option" ../help.out
done

finish
