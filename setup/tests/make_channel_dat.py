#!/usr/bin/env python3
"""Writes CHANNEL.DAT fixtures (the card software's binary channel table) into a folder."""
import os
import struct
import sys

HEADER = b"CHANNEL TABLE  Version 1.00"


def text(t):
    data = t.encode("ascii")
    return struct.pack("<I", len(data)) + data


def record(lock, freq, name, size=176):
    r = bytearray(176)
    struct.pack_into("<I", r, 0, size)
    struct.pack_into("<i", r, 12, lock)
    r[16:24] = b"ABCDEFGH"  # text fields the converter cuts at their last byte
    r[24:32] = b"IJKLMNOP"
    struct.pack_into("<i", r, 36, freq)
    n = name.encode("ascii")[:127]
    r[44:44 + len(n)] = n
    return bytes(r)


def band(tag, title, texts, presets, records, record_size=176, title_length=None):
    out = bytearray()
    t = title.encode("ascii")
    out += struct.pack("<I", len(t) if title_length is None else title_length)
    if (title_length if title_length is not None else len(t)) and \
            (title_length if title_length is not None else len(t)) <= 128:
        out += t.ljust(128, b"\0")[:128]
    out += tag
    for s in texts:
        out += s if isinstance(s, bytes) else text(s)
    out += struct.pack("<I", 12) + bytes(presets)
    out += struct.pack("<II", record_size, len(records))
    for r in records:
        out += r
    return bytes(out)


def table(tv, catv, header=HEADER):
    return header.ljust(32, b"\0") + b"\0" * 32 + tv + catv


def main(folder):
    os.makedirs(folder, exist_ok=True)
    tv_records = [record(0, 91250 + 6000 * i, "TV%d" % (i + 1)) for i in range(5)]
    tv_records[2] = record(1, 103250, "News")
    tv_presets = [3, 1, 0, 0, 0, 0, 0, 0, 0, 3, 5, 2]  # button 0 and 9 select record 3
    catv_records = [record(0, 100000 + i, "CATV%d" % (i + 1)) for i in range(15)]
    catv_presets = [0, 0, 14, 0, 13, 0, 0, 0, 0, 0, 0, 0]
    catv_presets[1] = 15  # button 1: its TV byte is set, so no Preset
    good = table(band(b"TV  ", "Tokyo", ["Kanto", "Tokyo", "UHF"], tv_presets, tv_records),
                 band(b"CATV", "Cable", ["", "", ""], catv_presets, catv_records))
    files = {
        "good.dat": good,
        "bad_header.dat": table(band(b"TV  ", "T", ["a", "b", "c"], tv_presets, tv_records),
                                b"", header=b"CHANNEL TABLE  Version 1.01"),
        "size175.dat": table(band(b"TV  ", "T", ["G", "P", "R"], tv_presets,
                                  tv_records[:2] + [record(0, 1, "x", 175)] + tv_records[3:]),
                             band(b"CATV", "C", ["", "", ""], catv_presets, catv_records)),
        "long_text.dat": table(band(b"TV  ", "T", [b"\x00\x10\x00\x00" + b"g" * 4096, "P", "R"],
                                    tv_presets, tv_records), b""),
        "many_records.dat": table(band(b"TV  ", "T", ["G", "P", "R"], tv_presets,
                                       [record(0, i, "R%d" % i) for i in range(129)]), b""),
        "truncated.dat": good[:len(good) - 100],
    }
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv[1])
