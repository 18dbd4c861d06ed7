# SPDX-License-Identifier: MIT
"""Encoders for the files the bench scripts make: elements, the meta information and the
head of a secondary capture or CT image in implicit VR little endian."""
import struct


def explicit(group, elem, vr, value):
    if vr in (b"OB", b"OW"):
        return struct.pack("<HH2sHI", group, elem, vr, 0, len(value)) + value
    return struct.pack("<HH2sH", group, elem, vr, len(value)) + value


def implicit(group, elem, value):
    return struct.pack("<HHI", group, elem, len(value)) + value


def tag(group, elem, length):
    return struct.pack("<HHI", group, elem, length)


def even(text):
    data = text.encode()
    return data + (b"\0" if len(data) % 2 else b"")


def us(value):
    return struct.pack("<H", value)


def meta(sop_class, instance, syntax):
    """The preamble, "DICM" and the meta information group (explicit VR little endian)."""
    group = (explicit(0x0002, 0x0001, b"OB", b"\0\1")
             + explicit(0x0002, 0x0002, b"UI", even(sop_class))
             + explicit(0x0002, 0x0003, b"UI", even(instance))
             + explicit(0x0002, 0x0010, b"UI", even(syntax)))
    return (b"\0" * 128 + b"DICM" + explicit(0x0002, 0x0000, b"UL", struct.pack("<I", len(group)))
            + group)


def image(sop_class, instance, rows, columns, pixels, patient, study):
    """An image's data set up to the pixel data element's header (the pixels follow), in study
    `study`, series `study`.1."""
    return (implicit(0x0008, 0x0016, even(sop_class))
            + implicit(0x0008, 0x0018, even(instance))
            + implicit(0x0008, 0x0060, even("OT"))
            + implicit(0x0010, 0x0010, even(patient))
            + implicit(0x0010, 0x0020, even("BENCH"))
            + implicit(0x0020, 0x000D, even(study))
            + implicit(0x0020, 0x000E, even(study + ".1"))
            + implicit(0x0028, 0x0002, us(1))
            + implicit(0x0028, 0x0004, even("MONOCHROME2"))
            + implicit(0x0028, 0x0010, us(rows))
            + implicit(0x0028, 0x0011, us(columns))
            + implicit(0x0028, 0x0100, us(16))
            + implicit(0x0028, 0x0101, us(16))
            + implicit(0x0028, 0x0102, us(15))
            + implicit(0x0028, 0x0103, us(0))
            + struct.pack("<HHI", 0x7FE0, 0x0010, len(pixels)))
