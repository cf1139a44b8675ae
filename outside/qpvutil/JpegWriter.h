// A baseline JPEG encoder (ISO/IEC 10918-1, sequential DCT, Huffman tables of its annex K) for
// still pictures: 8-bit RGB in, YCbCr 4:4:4 out.
#pragma once
#include <cstdint>
#include <string>

// rgb: rows top-down, 3 bytes per pixel (R, G, B). quality 1..100.
std::string EncodeJpeg(const uint8_t *rgb, int width, int height, int quality);
