/*
 * Turns a capture's elapsed time, frame count and average frame size into rates, and prints them
 * as a summary or a running status line. ComputeFigures splits each value into whole and fraction
 * integers, which both text functions print without further arithmetic.
 */
#include "CaptureReport.h"
#include <cstdio>

CaptureFigures ComputeFigures(long elapsedMs, long captured, long averageFrameSize)
{
    CaptureFigures f = {};
    // With no time elapsed the rates stay 0 instead of dividing by zero.
    if (elapsedMs >= 1) {
        f.fps = static_cast<float>(captured * 1000.0 / elapsedMs);
        // 250 frames of 33600 bytes in 8000 ms give 31.25 fps and 1050000 bytes a second.
        f.bytesPerSecond = static_cast<long long>(static_cast<double>(captured) / elapsedMs *
                                                  averageFrameSize * 1000.0);
    }
    f.seconds = static_cast<int>(elapsedMs / 1000);
    // Digits are cut off, not rounded: 12345 ms gives 12 seconds and 123 - 120 = 3 tenths.
    f.tenths = static_cast<int>(elapsedMs / 100 - f.seconds * 10L);
    f.fpsWhole = static_cast<int>(f.fps);
    f.fpsTenth = static_cast<int>(f.fps * 10) - f.fpsWhole * 10;
    f.megabytes = static_cast<int>(f.bytesPerSecond / 1000000);
    // A megabyte is 1000000 bytes here: 1050000 gives 1 and 1050 - 1000 = 50, printed as 1.050.
    f.thousandths = static_cast<int>(f.bytesPerSecond / 1000 - f.megabytes * 1000LL);
    return f;
}

// The rate's fraction is thousandths of a megabyte, so it keeps its leading zeros (1.050, not 1.50).
std::string SummaryText(const CaptureFigures &f, long captured, long dropped, bool japanese)
{
    char text[512];
    if (japanese)
        snprintf(text, sizeof text,
                 "\x83\x4c\x83\x83\x83\x76\x83\x60\x83\x83\x81\x40\x81\x40\x81\x40\x81\x40: %d.%d "
                 "\x95\x62\r\n"
                 "\x83\x74\x83\x8c\x81\x5b\x83\x80\x90\x94\x81\x40\x81\x40\x81\x40\x81\x40: %ld\r\n"
                 "\x83\x68\x83\x8d\x83\x62\x83\x76\x83\x74\x83\x8c\x81\x5b\x83\x80\x90\x94: %ld\r\n"
                 "\x83\x74\x83\x8c\x81\x5b\x83\x80\x83\x8c\x81\x5b\x83\x67\x81\x40\x81\x40: %d.%d "
                 "fps\r\n"
                 "\x83\x8c\x81\x5b\x83\x67(AVI\x82\xcc\x82\xdd\x81\x6a\x81\x40: %d.%03d "
                 "MByte/sec\r\n\r\n",
                 f.seconds, f.tenths, captured, dropped, f.fpsWhole, f.fpsTenth, f.megabytes,
                 f.thousandths);
    else
        snprintf(text, sizeof text,
                 "Captured %ld frames in %d.%d sec (%ld dropped): %d.%d fps %d.%03d M/sec\r\n",
                 captured, f.seconds, f.tenths, dropped, f.fpsWhole, f.fpsTenth, f.megabytes,
                 f.thousandths);
    // The returned string copies the local buffer, which snprintf has kept within bounds and
    // terminated.
    return text;
}

std::string RealtimeText(const CaptureFigures &f, long captured, long dropped)
{
    char text[256];
    // Uses the same %03d for the rate's fraction as the summary, so both show the same number.
    snprintf(text, sizeof text,
             "CapTime: %d.%d s, Frame: %ld, DropFrame: %ld, FrameRate: %d.%d fps, CapRate : "
             "%d.%03d MB/s",
             f.seconds, f.tenths, captured, dropped, f.fpsWhole, f.fpsTenth, f.megabytes,
             f.thousandths);
    return text;
}
