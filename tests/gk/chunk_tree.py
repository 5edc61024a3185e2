#!/usr/bin/env python3
"""Independent reader of the native geometry file, for the tests.

Walks the file the way the format is defined, with its own table of kinds,
and prints one line per chunk: depth, typecode (8 hex digits) and the
length or value, the same lines the library's walker is made to print.
CRC-checked bodies are checked with binascii.crc_hqx(fields, 0x1021), the
fields being the body ahead of the kernel objects nested in it.
Exits 1 with a message on anything malformed.
"""
import binascii
import struct
import sys

VALUE_BIT = 0x80000000
END = 0xFFFFFFFF

CONTAINERS = {0x00400010, 0x02000004, 0x02000005, 0x02000006}
STRINGS = {0x00400002, 0x00400003, 0x00400011, 0x02000001}
KERNEL = set(range(0x00010003, 0x0001000A))
CRC = {k + 0x100 for k in KERNEL}
MIXED_FIXED = {0x00100001: 24, 0x00800001: 96}
MESH = 0x00100011


class Bad(Exception):
    pass


def tiles_with_kernel_objects(data, pos, end):
    """True when data[pos:end] is whole kernel-object chunks, end to end."""
    while pos < end:
        if end - pos < 8:
            return False
        typecode, length = struct.unpack_from("<Ii", data, pos)
        if typecode not in KERNEL or length < 10 or length > end - pos - 8:
            return False
        pos += 8 + length
    return True


def crc_matches(data, pos, end, stored):
    """A CRC-checked body covers its own fields; the kernel objects it owns
    follow those fields (before the CRC) and carry CRCs of their own.  The
    fields end where the CRC of the bytes so far is the stored one and the
    rest is kernel-object chunks."""
    crc = 0x1021
    for p in range(pos, end + 1):
        if crc == stored and tiles_with_kernel_objects(data, p, end):
            return True
        if p < end:
            crc = binascii.crc_hqx(data[p:p + 1], crc)
    return False


def walk(data, pos, end, depth, top, out):
    """Reads chunks in data[pos:end]; returns where reading stopped."""
    while True:
        if top and end - pos < 4:
            return end  # the normal end: at a boundary or inside a typecode
        if pos == end:
            return pos
        if end - pos < 8:
            raise Bad("chunk header cut at %d" % pos)
        typecode, length = struct.unpack_from("<Ii", data, pos)
        pos += 8
        out.append("%d %08X %d" % (depth, typecode, length))
        if typecode & VALUE_BIT:
            if typecode == END and not top:
                return pos
            continue
        if length < 0 or length > end - pos:
            raise Bad("chunk %08X of length %d does not fit at %d" % (typecode, length, pos))
        body_end = pos + length
        if top and (typecode & 0x7FFF0000) == 0x00010000 and typecode not in KERNEL:
            pass  # unknown kernel code: passed over
        elif typecode in KERNEL:
            if length < 10:
                raise Bad("kernel object too short")
            inner = []
            stop = walk(data, pos, body_end, depth + 1, False, inner)
            if "%d %08X" % (depth + 1, typecode + 0x100) not in [" ".join(l.split()[:2]) for l in inner]:
                raise Bad("kernel object without its body")
            out.extend(inner)
            assert stop <= body_end
        elif typecode in CRC:
            if length < 2:
                raise Bad("CRC chunk too short")
            (stored,) = struct.unpack_from(">H", data, body_end - 2)
            if not crc_matches(data, pos, body_end - 2, stored):
                raise Bad("CRC mismatch in %08X" % typecode)
        elif typecode in STRINGS:
            if length < 4:
                raise Bad("string chunk too short")
            (count,) = struct.unpack_from("<i", data, pos)
            if count != length - 4:
                raise Bad("string count %d in a chunk of %d" % (count, length))
        elif typecode in CONTAINERS or typecode in MIXED_FIXED or typecode == MESH:
            p = pos
            if typecode in MIXED_FIXED:
                p += MIXED_FIXED[typecode]
            elif typecode == MESH:
                if length < 8:
                    raise Bad("mesh too short")
                points, faces = struct.unpack_from("<ii", data, pos)
                if points < 0 or faces < 0:
                    raise Bad("negative mesh counts")
                p += 8 + 24 * points + 12 * faces
            if p > body_end:
                raise Bad("mixed chunk prefix past its end")
            walk(data, p, body_end, depth + 1, False, out)
        pos = body_end


def main():
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    try:
        if len(data) < 40 or data[:24] != b"3D Geometry File Format ":
            raise Bad("not a geometry file")
        version = int(data[24:32].decode("ascii").split()[0])
        if version <= 0:
            raise Bad("bad version")
        typecode, length = struct.unpack_from("<Ii", data, 32)
        if typecode != 1 or length < 0 or 40 + length > len(data):
            raise Bad("bad comment chunk")
        out = []
        walk(data, 40 + length, len(data), 0, True, out)
    except (Bad, ValueError, IndexError, struct.error) as e:
        print("error: %s" % e)
        return 1
    print("\n".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
