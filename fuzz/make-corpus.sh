#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Writes the seed corpus of the fuzz targets into fuzz/corpus/<target>/ from the view mode
# fixtures (tests/fixtures/view-*.dump, made into files with dump2dcm and dcmconv), the files
# DCMTK made in tests/fixtures/dcmtk (every long-form VR, big endian, compressed images, UN
# sequences, files without a transfer syntax, a DICOMDIR, cut files), one C-ECHO request
# command set and one of each association PDU. The seeds are committed; run this again after
# changing the fixtures.
#
# usage: fuzz/make-corpus.sh
set -euo pipefail

source=$(cd "$(dirname "$0")/.." && pwd)
fixtures=$source/tests/fixtures
corpus=$source/fuzz/corpus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

dump2dcm -q "$fixtures/view-base.dump" explicit.dcm
dump2dcm -q "$fixtures/view-encapsulated.dump" encapsulated.dcm
dcmconv -q +te -e explicit.dcm explicit-undefined.dcm
dcmconv -q +ti -e explicit.dcm implicit-undefined.dcm
dcmconv -q +tb explicit.dcm big.dcm
dcmconv -q -F +ti explicit.dcm bare-implicit.dcm
dcmconv -q -F +ti -e explicit.dcm bare-implicit-undefined.dcm

rm -rf "$corpus/DynamicParseFuzz" "$corpus/ImplicitParseFuzz" "$corpus/ExplicitParseFuzz"
mkdir -p "$corpus/DynamicParseFuzz" "$corpus/ImplicitParseFuzz" "$corpus/ExplicitParseFuzz"
for file in explicit.dcm explicit-undefined.dcm implicit-undefined.dcm big.dcm bare-implicit.dcm \
    encapsulated.dcm; do
    cp "$file" "$corpus/DynamicParseFuzz/$file"
done
for file in "$fixtures"/dcmtk/*.dcm; do
    cp "$file" "$corpus/DynamicParseFuzz/dcmtk-$(basename "$file")"
done
cp bare-implicit.dcm "$corpus/ImplicitParseFuzz/data-set"
cp bare-implicit-undefined.dcm "$corpus/ImplicitParseFuzz/data-set-undefined-lengths"

python3 - "$corpus" "$fixtures/dcmtk" <<'EOF'
import struct, sys

corpus, dcmtk = sys.argv[1], sys.argv[2]

def data_set(path):
    """The data set of a file: what follows the preamble, DICM and the meta group."""
    data = open(path, "rb").read()
    assert data[128:132] == b"DICM" and data[132:136] == b"\2\0\0\0"
    (meta_length,) = struct.unpack_from("<I", data, 140)
    return data[144 + meta_length:]

def implicit(group, elem, value):
    return struct.pack("<HHI", group, elem, len(value)) + value

# The ExplicitParseFuzz input: a byte whose lowest bit picks big endian, then the message.
for name, order, path in [("data-set", 0, "explicit.dcm"),
                          ("data-set-undefined-lengths", 0, "explicit-undefined.dcm"),
                          ("data-set-big-endian", 1, "big.dcm"),
                          ("encapsulated-pixel-data", 0, "encapsulated.dcm"),
                          ("long-form-vrs", 0, f"{dcmtk}/long-form.dcm"),
                          ("long-form-vrs-big-endian", 1, f"{dcmtk}/long-form-big.dcm"),
                          ("jpeg-ls", 0, f"{dcmtk}/jpeg-ls.dcm"),
                          ("un-sequences", 0, f"{dcmtk}/un-sequences.dcm"),
                          ("un-sequences-big-endian", 1, f"{dcmtk}/un-sequences-big.dcm")]:
    with open(f"{corpus}/ExplicitParseFuzz/{name}", "wb") as f:
        f.write(bytes([order]) + data_set(path))

# A C-ECHO request as the verification client sends it.
elements = (implicit(0x0000, 0x0002, b"1.2.840.10008.1.1\0")
            + implicit(0x0000, 0x0100, struct.pack("<H", 0x0030))
            + implicit(0x0000, 0x0110, struct.pack("<H", 1))
            + implicit(0x0000, 0x0800, struct.pack("<H", 0x0101)))
with open(f"{corpus}/ImplicitParseFuzz/c-echo-rq", "wb") as f:
    f.write(implicit(0x0000, 0x0000, struct.pack("<I", len(elements))) + elements)
EOF
# The AssociationStreamFuzz input: whole associations as a client sends them to dicom -sc.
mkdir -p "$corpus/AssociationStreamFuzz"
python3 - "$corpus" <<'EOF'
import struct, sys

corpus = sys.argv[1]

def implicit(group, elem, value):
    if len(value) % 2:
        value += b"\0"
    return struct.pack("<HHI", group, elem, len(value)) + value

def item(kind, body):
    return struct.pack(">BBH", kind, 0, len(body)) + body

def pdu(kind, body):
    return struct.pack(">BBI", kind, 0, len(body)) + body

def command(elements):
    body = b"".join(elements)
    return implicit(0, 0, struct.pack("<I", len(body))) + body

def pdata(context, control, data):
    return pdu(4, struct.pack(">IBB", len(data) + 2, context, control) + data)

def request(contexts):
    fixed = struct.pack(">HH", 1, 0) + b"FUZZ-SCP        FUZZ-SCU        " + bytes(32)
    items = item(0x10, b"1.2.840.10008.3.1.1.1")
    for context, sop_class in contexts:
        items += item(0x20, bytes([context, 0, 0, 0]) + item(0x30, sop_class)
                      + item(0x40, b"1.2.840.10008.1.2"))
    return pdu(1, fixed + items + item(0x50, item(0x51, struct.pack(">I", 16384))))

def us(value):
    return struct.pack("<H", value)

release = pdu(5, bytes(4))
verification = b"1.2.840.10008.1.1"
secondary_capture = b"1.2.840.10008.5.1.4.1.1.7"
echo = command([implicit(0, 0x0002, verification), implicit(0, 0x0100, us(0x0030)),
                implicit(0, 0x0110, us(1)), implicit(0, 0x0800, us(0x0101))])
store = command([implicit(0, 0x0002, secondary_capture), implicit(0, 0x0100, us(0x0001)),
                 implicit(0, 0x0110, us(2)), implicit(0, 0x0700, us(0)),
                 implicit(0, 0x0800, us(0)), implicit(0, 0x1000, b"1.2.3.4")])
data = (implicit(0x0008, 0x0016, secondary_capture) + implicit(0x0008, 0x0018, b"1.2.3.4")
        + implicit(0x0010, 0x0010, b"Fuzz^Stream") + implicit(0x7FE0, 0x0010, bytes(64)))
with open(f"{corpus}/AssociationStreamFuzz/echo-release", "wb") as f:
    f.write(request([(1, verification)]) + pdata(1, 3, echo) + release)
with open(f"{corpus}/AssociationStreamFuzz/store-echo-release", "wb") as f:
    f.write(request([(1, verification), (3, secondary_capture)]) + pdata(3, 3, store)
            + pdata(3, 2, data) + pdata(1, 3, echo) + release)
EOF

# PDURoundTripFuzz: one of each association PDU it reads, as on the wire (type byte first).
rm -rf "$corpus/PDURoundTripFuzz"
python3 - "$corpus/PDURoundTripFuzz" <<'EOF'
import struct, sys, os

corpus = sys.argv[1]

def item(kind, value):
    return struct.pack(">BBH", kind, 0, len(value)) + value

def pdu(kind, body):
    return struct.pack(">BBI", kind, 0, len(body)) + body

def titles(called, calling):
    return (struct.pack(">HH", 1, 0) + called.ljust(16).encode() + calling.ljust(16).encode()
            + bytes(32))

def user_information(extra=b""):
    return item(0x50, item(0x51, struct.pack(">I", 16384))
                + item(0x52, b"1.2.826.0.1.3680043.9.7.1") + extra
                + item(0x55, b"ROUNDTRIP"))

application_context = item(0x10, b"1.2.840.10008.3.1.1.1")

def proposed(context_id, abstract, transfers):
    return item(0x20, struct.pack(">BBBB", context_id, 0, 0, 0) + item(0x30, abstract.encode())
                + b"".join(item(0x40, t.encode()) for t in transfers))

def answer(context_id, result, transfer):
    return item(0x21, struct.pack(">BBBB", context_id, 0, result, 0) + item(0x40, transfer.encode()))

implicit, explicit, big = "1.2.840.10008.1.2", "1.2.840.10008.1.2.1", "1.2.840.10008.1.2.2"
role = item(0x54, struct.pack(">H", 17) + b"1.2.840.10008.1.1" + bytes([1, 0]))
window = item(0x53, struct.pack(">HH", 1, 1))
seeds = {
    "associate-rq": pdu(0x01, titles("ROUND-SCP", "ROUND-SCU") + application_context
                        + proposed(1, "1.2.840.10008.1.1", [implicit])
                        + proposed(3, "1.2.840.10008.5.1.4.1.1.7", [explicit, implicit, big])
                        + user_information(window + role)),
    "associate-rq-odd-uids": pdu(0x01, titles("A", "B") + application_context
                                 + proposed(5, "1.2.840.10008.5.1.4.1.2.2.1", [implicit])
                                 + user_information()),
    "associate-ac": pdu(0x02, titles("ROUND-SCP", "ROUND-SCU") + application_context
                        + answer(1, 0, implicit) + answer(3, 4, implicit)
                        + answer(5, 3, implicit) + user_information()),
    "associate-rj": pdu(0x03, bytes([0, 1, 1, 7])),
    "release-rq": pdu(0x05, bytes(4)),
    "release-rp": pdu(0x06, bytes(4)),
}
os.makedirs(corpus, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(corpus, name), "wb") as f:
        f.write(data)
EOF

ls -l "$corpus"/*
