#!/usr/bin/env python3
"""Wraps an MPEG-1 system stream of 2324-byte packs into a RIFF CDXA file of 2352-byte
Mode 2 Form 2 sectors, as a VideoCD holds it: usage IN OUT LEAD TRAIL [--short-last-block]
(LEAD and TRAIL non-MPEG sectors, submode 0, before and after the MPEG sectors;
--short-last-block adds trailing sectors until the file's last 32 KiB block is shorter
than one sector)."""
import struct
import sys

SECTOR, DATA = 2352, 2324
SYNC = b"\x00" + b"\xff" * 10 + b"\x00"


def sector(index, submode, data):
    minute, second, frame = index // 4500, index // 75 % 60, index % 75
    bcd = lambda v: (v // 10) << 4 | v % 10
    header = bytes([bcd(minute), bcd(second + 2), bcd(frame), 2])
    sub = bytes([1, 1, submode, 0x0F if submode else 0]) * 2
    data = data.ljust(DATA, b"\x00")
    return SYNC + header + sub + data + b"\x00" * 4


def main():
    src, dst, lead, trail = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    short = "--short-last-block" in sys.argv
    mpeg = open(src, "rb").read()
    sectors = [sector(i, 0, b"") for i in range(lead)]
    for off in range(0, len(mpeg), DATA):
        chunk = mpeg[off:off + DATA]
        video = chunk[:4] == b"\x00\x00\x01\xba" and b"\x00\x00\x01\xe0" in chunk
        # Form 2 real-time sectors: submode video 0x02 or audio 0x04, plus Form 2 (0x20).
        sectors.append(sector(len(sectors), 0x62 if video else 0x64, chunk))
    sectors += [sector(len(sectors), 0, b"") for _ in range(trail)]
    while short and (44 + SECTOR * len(sectors)) % 32768 >= SECTOR:
        sectors.append(sector(len(sectors), 0, b""))
    body = b"".join(sectors)
    fmt = struct.pack("<4sI4s4sI", b"RIFF", len(body) + 36, b"CDXA", b"fmt ", 16)
    fmt += bytes(16)  # CD-XA file attributes; bytes 34-35 (after 14 more) must be 0
    fmt += struct.pack("<4sI", b"data", len(body))
    assert len(fmt) == 44
    open(dst, "wb").write(fmt + body)


if __name__ == "__main__":
    main()
