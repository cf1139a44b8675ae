// The capture summary's figures and texts, by table.
#include "CaptureReport.h"
#include <gtest/gtest.h>

TEST(OstrelReport, SummaryFigures)
{
    struct Case {
        long elapsedMs, captured, dropped, frameSize;
        const char *text;
    };
    const Case cases[] = {
        // 1.05 MB/s keeps its zero: 1.050, not 1.50.
        {10000, 300, 2, 35000,
         "Captured 300 frames in 10.0 sec (2 dropped): 30.0 fps 1.050 M/sec\r\n"},
        {2500, 74, 0, 921600,
         "Captured 74 frames in 2.5 sec (0 dropped): 29.6 fps 27.279 M/sec\r\n"},
        {1234, 37, 1, 1000, "Captured 37 frames in 1.2 sec (1 dropped): 29.9 fps 0.029 M/sec\r\n"},
        // Nothing elapsed: no rates, no division.
        {0, 0, 0, 921600, "Captured 0 frames in 0.0 sec (0 dropped): 0.0 fps 0.000 M/sec\r\n"},
    };
    for (const Case &c : cases) {
        CaptureFigures f = ComputeFigures(c.elapsedMs, c.captured, c.frameSize);
        EXPECT_EQ(c.text, SummaryText(f, c.captured, c.dropped, false));
    }
    CaptureFigures f = ComputeFigures(10000, 300, 35000);
    EXPECT_EQ(
        "CapTime: 10.0 s, Frame: 300, DropFrame: 2, FrameRate: 30.0 fps, CapRate : 1.050 MB/s",
        RealtimeText(f, 300, 2));
    std::string japanese = SummaryText(f, 300, 2, true);
    EXPECT_NE(std::string::npos, japanese.find(": 1.050 MByte/sec\r\n\r\n"));
    EXPECT_NE(std::string::npos, japanese.find(": 10.0 \x95\x62\r\n"));
}
