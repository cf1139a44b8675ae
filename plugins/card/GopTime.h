// The time code of an MPEG file's last GOP header: what the card plug-in reports as a file's length.
#pragma once
#include <windows.h>
#include <cstddef>
#include <cstdint>

// From a GOP header's time code bytes (after 00 00 01 B8): hours, minutes, seconds in ms; the
// picture count is ignored.
int GopTimeCodeMs(const uint8_t timeCode[3]);
// The file must start with a pack or sequence header and be at least 4096 bytes; searched from its
// end backwards in 4096-byte blocks that overlap by three bytes, so that a start code across a
// block boundary is found. False when no GOP header is found or the file cannot be read.
bool LastGopTimeMs(const char *path, int *ms);
