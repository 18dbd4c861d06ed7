#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the run-time dictionary share/dicom/dd.txt from DCMTK's data dictionary.

Usage: tools/make-dd.py [SOURCE] > share/dicom/dd.txt
SOURCE defaults to /usr/share/libdcmtk17/dicom.dic (Debian package libdcmtk17).

Each entry becomes one tag line, in ascending tag order:
    (0008,0016) VR="UI" VM="1" Keyword="SOPClassUID"
Rules:
- Repeating groups and element ranges, such as (6000-60FF,0010), are written out
  for every tag of the range (even numbers only unless the source says -o- or -u-),
  since a dictionary line describes exactly one tag.
- Entries with several possible VRs list them all, the one this tool uses first
  (the loader takes the first two letters): OW or OB for overlay, pixel and
  waveform data, US or SS for pixel values and descriptors, OW or US or SS for
  LUT data. Directory offsets (up) are UL.
- Items and delimiters (FFFE,E000/E00D/E0DD) have no VR and are left out.
- Every group that the file lists gets its group length (gggg,0000) as UL.
- Private and illegal group patterns are left out.
- Retired entries keep the standard's keyword, without DCMTK's RETIRED_ prefix,
  and carry Retired="yes".
"""

import re
import sys

DEFAULT_SOURCE = "/usr/share/libdcmtk17/dicom.dic"

# DCMTK's internal VR names and how this dictionary writes them.
SPECIAL_VRS = {
    "ox": "OW or OB",
    "px": "OW or OB",
    "xs": "US or SS",
    "lt": "OW or US or SS",
    "up": "UL",
}
STANDARD_VR = re.compile(r"^[A-Z]{2}$")
RANGE = re.compile(r"^([0-9A-Fa-f]{4})(?:-(?:([ou])-)?([0-9A-Fa-f]{4}))?$")
TAG = re.compile(r"^\(([^,]+),([^)]+)\)$")


def expand(field):
    """The numbers that one group or element field of the source stands for."""
    match = RANGE.match(field)
    if not match:
        raise ValueError(f"unreadable tag field {field!r}")
    first = int(match.group(1), 16)
    if not match.group(3):
        return [first]
    last = int(match.group(3), 16)
    kind = match.group(2)
    if kind == "u":
        return list(range(first, last + 1))
    wanted = 1 if kind == "o" else 0
    return [n for n in range(first, last + 1) if n % 2 == wanted]


def read_source(path):
    """Yields (tag field, vr, keyword, vm, version) for every entry of the source."""
    with open(path, encoding="utf-8") as source:
        for number, line in enumerate(source, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            fields = line.split("\t")
            if len(fields) != 5:
                raise ValueError(f"{path}:{number}: expected 5 fields, found {len(fields)}")
            yield fields


def entry_for(vr, keyword, vm, version):
    """The attributes of one dictionary line, or None when the entry is left out."""
    if vr == "na":
        return None
    if vr in SPECIAL_VRS:
        vr = SPECIAL_VRS[vr]
    elif not STANDARD_VR.match(vr):
        raise ValueError(f"unknown VR {vr!r} for {keyword}")
    retired = keyword.startswith("RETIRED_") or version.endswith("/retired")
    keyword = keyword[len("RETIRED_"):] if keyword.startswith("RETIRED_") else keyword
    return {"vr": vr, "vm": vm, "keyword": keyword, "retired": retired}


def collect(path):
    """Maps (group, element) to its entry; single tags win over ranges."""
    single, ranged, generic = {}, {}, []
    for tag, vr, keyword, vm, version in read_source(path):
        match = TAG.match(tag)
        if not match:
            raise ValueError(f"unreadable tag {tag!r}")
        if version in ("PRIVATE", "ILLEGAL"):
            continue
        entry = entry_for(vr, keyword, vm, version)
        if entry is None:
            continue
        if version == "GENERIC":
            generic.append((expand(match.group(1)), expand(match.group(2)), entry))
            continue
        groups, elements = expand(match.group(1)), expand(match.group(2))
        target = single if len(groups) == 1 and len(elements) == 1 else ranged
        for group in groups:
            for element in elements:
                if (group, element) in target:
                    raise ValueError(f"({group:04X},{element:04X}) listed twice")
                target[(group, element)] = entry
    entries = dict(ranged)
    entries.update(single)
    add_generic(entries, generic)
    return entries


def add_generic(entries, generic):
    """Gives the groups already listed the generic entries (the group lengths)."""
    present = sorted({group for group, _ in entries})
    for groups, elements, entry in generic:
        allowed = set(groups)
        for group in present:
            if group not in allowed:
                continue
            for element in elements:
                entries.setdefault((group, element), entry)


def line_for(group, element, entry):
    line = f'({group:04X},{element:04X}) VR="{entry["vr"]}" VM="{entry["vm"]}"'
    line += f' Keyword="{entry["keyword"]}"'
    if entry["retired"]:
        line += ' Retired="yes"'
    return line


def provenance(path):
    """The source's own note on the edition of the standard it was made from."""
    with open(path, encoding="utf-8") as source:
        for line in source:
            if line.startswith("# Generated automatically from"):
                return line[1:].strip()
    return "edition not stated"


def main(argv):
    if len(argv) > 2:
        sys.stderr.write("usage: make-dd.py [dicom.dic]\n")
        return 2
    path = argv[1] if len(argv) == 2 else DEFAULT_SOURCE
    entries = collect(path)
    out = sys.stdout
    out.write("# DICOM data dictionary for the dicom tool.\n")
    out.write("# Made by tools/make-dd.py from DCMTK's dicom.dic; do not edit by hand.\n")
    out.write(f"# Source: {provenance(path)}\n")
    out.write("# Lines: (gggg,eeee) VR=\"..\" VM=\"..\" Keyword=\"..\" [Retired=\"yes\"]\n")
    for group, element in sorted(entries):
        out.write(line_for(group, element, entries[(group, element)]) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
