#!/usr/bin/env python3
"""Writes the encoder chip's microcode file: header ".ve3\\0", flags with bit 15, then
records {u16 type, u16 address, u16 count, body} (type 1: u32 words, type 2: u16 words)."""
import struct
import sys

out = bytearray(b".ve3\0" + b"\0\0\0" + struct.pack("<I", 0x8000))
words = [(0x5A5A0000 + i * 0x01010101) & 0xFFFFFFFF for i in range(256)]
out += struct.pack("<HHH", 1, 0, len(words)) + b"".join(struct.pack("<I", w) for w in words)
halves = [(0x1000 + i) & 0xFFFF for i in range(64)]
out += struct.pack("<HHH", 2, 0x10, len(halves)) + b"".join(struct.pack("<H", h) for h in halves)
out += struct.pack("<HHH", 4, 0, 2) + struct.pack("<HH", 0, 0)
with open(sys.argv[1], "wb") as f:
    f.write(out)
