// Still images: overlay surface formats to bottom-up rows of 24-bit pixels stored blue, green,
// red (the layout of a 24-bit DIB). Source row y (from the top) goes to destination row
// height - 1 - y. Strides are in bytes.
#pragma once
#include <cstdint>

// Two pixels from one 4-byte 4:2:2 macropixel (Y0 U Y1 V for YUY2, U Y0 V Y1 for UYVY); each
// result is 0x00BBGGRR.
void YuvPairToRgb(const uint8_t *macropixel, uint32_t *first, uint32_t *second, bool yuy2);
void ConvertYuvImage(uint8_t *destination, int width, int height, int destinationStride,
                     const uint8_t *source, int sourceStride, bool yuy2);
// 16-bit pixels r5 << 11 | g6 << 5 | b5.
void ConvertRgb565Image(uint8_t *destination, int width, int height, int destinationStride,
                        const uint8_t *source, int sourceStride);
// 16-bit pixels r5 << 10 | g5 << 5 | b5, bit 15 ignored.
void ConvertRgb555Image(uint8_t *destination, int width, int height, int destinationStride,
                        const uint8_t *source, int sourceStride);
