#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The view mode against DCMTK's dcmdump. The committed dumps are turned into files in every
# encoding the tool reads (dump2dcm, dcmconv); for each file the elements that `dicom -v` lists
# must be the ones dcmdump shows: the same tags in the same order and nesting, the same value
# lengths, the same fragments, the same numbers for US, SS, UL, SL and OW values and the same
# tags for AT values. The files DCMTK made from the other dumps (tests/fixtures/dcmtk: every
# long-form VR in three encodings, compressed images) are held to the same.
#
# usage: bash test_view_vs_dcmdump.sh <dicom-binary> <source-dir>

dicom=$(realpath "$1")
source_dir=$(realpath "$2")
fixtures=$source_dir/tests/fixtures
source "$source_dir/tests/integration/lib.sh"
enter_work "$fixtures/dd.txt"

# Both listings become one record a line: "E <depth> <tag> <length> [values]" for an element
# (group lengths left out, sequences and pixel sequences with length 0, as the tool keeps
# them), "START" and "END" around each item.
normalize='
import re, sys

NUMBERS = {"US", "SS", "UL", "SL", "OW"}
SHOWN = 11  # values the tool prints at most
TAGS_SHOWN = 3  # AT values the tool prints at most

def element(depth, group, elem, length, values):
    if elem == "0000":
        return []
    record = f"E {depth} {group},{elem} {length}"
    return [record + (" " + " ".join(values) if values else "")]

def tool(lines):
    line_re = re.compile(r"^(\t*)\((\w{4}), (\w{4}), (-?\d+), (?:(\w\w), [^)]*|Type Unknown)\) (.*)$")
    out = []
    for line in lines:
        if line == "> Start of Sequence":
            out.append("START")
            continue
        if line == "> End of Sequence":
            out.append("END")
            continue
        m = line_re.match(line)
        if not m:
            continue
        tabs, group, elem, length, vr, value = m.groups()
        values = []
        if vr in NUMBERS and value != "(null)":
            values = value.split()[:SHOWN]
        if vr == "AT":
            values = [g + "," + e for g, e in re.findall(r"\((\w{4}), (\w{4})\)", value)]
        out += element(len(tabs), group, elem, int(length), values)
    return out

def dcmdump(lines):
    line_re = re.compile(r"^( *)\((\w{4}),(\w{4})\) (\w\w) (.*?)\s+# *(u/l|\d+), \d+ ")
    out = []
    for line in lines:
        m = line_re.match(line)
        if not m:
            continue
        spaces, group, elem, vr, value, length = m.groups()
        if vr == "up":  # a DICOMDIR offset, UL in the file
            vr = "UL"
        depth = len(spaces) // 4
        tag = (group, elem)
        if tag == ("fffe", "e000") and vr == "pi":
            out += ["START"] + element((len(spaces) + 2) // 4, group, elem, int(length), []) + ["END"]
            continue
        if tag == ("fffe", "e000"):
            out.append("START")
            continue
        if tag == ("fffe", "e00d"):
            out.append("END")
            continue
        if tag == ("fffe", "e0dd"):
            continue
        if vr == "SQ" or value.startswith("(PixelSequence"):
            out += element(depth, group, elem, 0, [])
            continue
        values = []
        if vr in NUMBERS and value and not value.startswith("("):
            parts = value.split("\\")
            if vr in ("UL", "SL"):
                parts = ["".join(parts)]
            values = [p.lower() for p in parts[:SHOWN]]
        if vr == "AT" and value.startswith("(") and not value.startswith("(no value"):
            values = [p.strip("()") for p in value.split("\\")[:TAGS_SHOWN]]
        out += element(depth, group, elem, int(length), values)
    return out

kind, path = sys.argv[1], sys.argv[2]
with open(path, encoding="latin-1") as f:
    lines = f.read().split("\n")
print("\n".join(tool(lines) if kind == "tool" else dcmdump(lines)))
'

make_fixtures() {
    dump2dcm -q "$fixtures/view-base.dump" base.dcm &&
        dump2dcm -q "$fixtures/view-encapsulated.dump" encapsulated.dcm &&
        dcmconv +te -e base.dcm explicit-undefined.dcm &&
        dcmconv +ti base.dcm implicit.dcm &&
        dcmconv +ti -e base.dcm implicit-undefined.dcm &&
        dcmconv +ti +g base.dcm implicit-group-lengths.dcm &&
        dcmconv +tb base.dcm big.dcm &&
        dcmconv +tb -e base.dcm big-undefined.dcm &&
        dcmconv -F +ti base.dcm bare-implicit.dcm &&
        dcmconv -F +te -e base.dcm bare-explicit.dcm
}

check "fixtures made with dump2dcm and dcmconv" make_fixtures
[ "$failures" -eq 0 ] || finish

# The listing of one file: exit code 0, nothing on standard error, no library message, the
# heading line first, and the same records as dcmdump's listing.
agrees_with_dcmdump() {
    local file=$1 status count difference
    "$dicom" -v "$file" > "$file.tool" 2> "$file.err"
    status=$?
    if [ "$status" -ne 0 ] || [ -s "$file.err" ]; then
        echo "  exit $status, standard error: $(head -c 200 "$file.err")"
        return 1
    fi
    if [ "$(head -n 1 "$file.tool")" != "[-------DICOM Object: $file--------]" ]; then
        echo "  first line: $(head -n 1 "$file.tool")"
        return 1
    fi
    if grep -q "DICOM ERROR" "$file.tool"; then
        echo "  library message: $(grep -m 1 "DICOM ERROR" "$file.tool")"
        return 1
    fi
    dcmdump +L "$file" > "$file.dcmdump" 2>&1
    python3 -c "$normalize" tool "$file.tool" > "$file.tool.records"
    python3 -c "$normalize" dcmdump "$file.dcmdump" > "$file.dcmdump.records"
    count=$(grep -c '^E ' "$file.dcmdump.records")
    if [ "$count" -lt 5 ]; then
        echo "  dcmdump shows only $count elements"
        return 1
    fi
    if ! difference=$(diff "$file.tool.records" "$file.dcmdump.records"); then
        echo "  first differences (< dicom -v, > dcmdump):"
        echo "$difference" | head -n 20 | sed 's/^/    /'
        return 1
    fi
}

for file in base.dcm explicit-undefined.dcm implicit.dcm implicit-undefined.dcm \
    implicit-group-lengths.dcm big.dcm big-undefined.dcm bare-implicit.dcm bare-explicit.dcm \
    encapsulated.dcm; do
    check "$file: tags, lengths, nesting and numbers agree with dcmdump" agrees_with_dcmdump "$file"
done

# image.dcm is left out: its pixel data is OB, which the listing shows as the dictionary's OW;
# so are jpeg-meta-native.dcm and jpeg-meta-implicit-encapsulated.dcm, whose implicit VR data
# sets dcmdump reads as the JPEG baseline their meta names, and fails; the cut-* files cannot
# load (below). The others include a bare big endian data set, a meta group without (0002,0010),
# UN elements of undefined length (listed as the sequences they are), a DICOMDIR, and under a
# meta naming implicit VR a data set whose first element is 3000 bytes long and one whose first
# element is a private sequence of undefined length.
for fixture in "$fixtures"/dcmtk/*.dcm; do
    file=$(basename "$fixture")
    case $file in image.dcm | jpeg-meta-native.dcm | jpeg-meta-implicit-encapsulated.dcm) continue ;; esac
    [ "${file#cut-}" != "$file" ] && continue
    cp "$fixture" "$file"
    check "$file: tags, lengths, nesting, numbers and tags agree with dcmdump" \
        agrees_with_dcmdump "$file"
done

# Files that end inside an item fail to load, with a report of the element or item and the
# bytes missing, and the error line last (also where both streams go to one file). The
# DICOMDIR's last item runs 24 bytes past the end of its sequence and of the file, which
# dcmdump lists as far as it goes.
cut_reports() {
    case $1 in
    cut-last-item.dcm)
        printf '%s\n' "DICOM ERROR Data ended inside 00200013 during load of DCM file" \
            "DICOM ERROR Missing bytes = 1" ;;
    cut-dicomdir.dcm)
        printf '%s\n' "DICOM ERROR Data ended inside fffee000 during load of DCM file" \
            "DICOM ERROR Missing bytes = 24" "DICOM ERROR In sequence 00041220" ;;
    esac
}
for file in cut-last-item.dcm cut-dicomdir.dcm; do
    cp "$fixtures/dcmtk/$file" .
    "$dicom" -v "$file" > "$file.tool" 2>&1
    check "$file: does not load, exit code 0, the report, then the error line" \
        [ $? -eq 0 -a "$(cat "$file.tool")" = "$(cut_reports "$file")
Error loading filename: $file" ]
done

# AT values read as the tags written, in every encoding and inside the item; the values of the
# long-form VRs without a display rule stay unprinted.
for file in long-form.dcm long-form-big.dcm long-form-big-undefined.dcm long-form-implicit.dcm; do
    check "$file: AT values are the tags written, top level and nested" \
        bash -c "grep -qxF '(0020, 9165, 12, AT, DimensionIndexPointer) (0010, 0020) (0028, 0010) (7fe0, 0010) ' $file.tool &&
            grep -qxF \$'\\t(0020, 9165, 08, AT, DimensionIndexPointer) (0008, 0016) (0020, 000d) ' $file.tool"
    check "$file: an OV value is not printed" \
        grep -qxF '(0072, 0081, 16, OV, SelectorOVValue) ' "$file.tool"
done

# The file format listing begins with the meta group under the group length the listing
# computes; a bare data set begins with its first group.
check "implicit.dcm: listing begins with the computed (0002,0000)" \
    grep -q '^(0002, 0000, 04, UL, FileMetaInformationGroupLength) ' <(sed -n 2p implicit.dcm.tool)
check "bare-implicit.dcm: listing begins with group 0008" \
    grep -q '^(0008, 0000, 04, Type Unknown) ' <(sed -n 2p bare-implicit.dcm.tool)

# Binary values three levels down in a big endian file read as the numbers written.
for file in big.dcm big-undefined.dcm; do
    check "$file: US values three items deep read 65535 1 772" \
        grep -qxF $'\t\t\t(0028, 0011, 06, US, Columns) 65535 1 772 ' "$file.tool"
done

finish
