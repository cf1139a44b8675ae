// The figures and texts of a capture's summary and live statistics.
#pragma once
#include <string>

struct CaptureFigures {
    int seconds, tenths;
    float fps;
    int fpsWhole, fpsTenth;
    long long bytesPerSecond;
    int megabytes, thousandths;
};

CaptureFigures ComputeFigures(long elapsedMs, long captured, long averageFrameSize);
// The closing summary (Japanese when japanese is set).
std::string SummaryText(const CaptureFigures &f, long captured, long dropped, bool japanese);
// The live statistics line shown while recording.
std::string RealtimeText(const CaptureFigures &f, long captured, long dropped);
