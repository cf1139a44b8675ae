// The whole road of an own item: HALVOR_ScheduleItemAdd creates its job, the prefix's Task
// Scheduler runs Halvor at the job's minute, the resident scheduler's engine drives the viewer
// (a fake one, as Orvane.exe), and the result file reads KOVCODE 0.
#include <gtest/gtest.h>
#include <mstask.h>
#include <cstring>
#include "../../recutil/brakel.h"
#include "ScheduleItemSupport.h"
#include "TestKit.h"
#include "items.h"
#include "jobstore.h"

namespace {

// The steps build on each other: the programs and registry paths must be in place before the
// service starts, and the item must be added before its minute comes.
TEST(ScheduleRun, AnOwnItemIsRecordedByTheViewerAtItsMinute)
{
    const std::string app = qvtest::FreshDirWindows("app");
    // Halvor and its libraries are copied into a folder of the test's own, and the fake viewer
    // goes beside them as Orvane.exe, the name under which it gets started.
    for (const char *f : {"Halvik.dll", "Halvor.exe", "Brakel.dll", "Mirrow.dll", "Yarnel.dll",
                          "Zorbin.dll", "Wendal.dll"})
        ASSERT_TRUE(CopyFileA(qvtest::BinaryPathWindows(f).c_str(), (app + f).c_str(), FALSE)) << f;
    ASSERT_TRUE(CopyFileA(qvtest::TestPathWindows("halvik_fake_viewer.exe").c_str(),
                          (app + "Orvane.exe").c_str(), FALSE));
    // These three values lead the programs to the test's folder, for the programs as well as for
    // the result file.
    qvtest::ScopedRegistryText card(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\KOV7200", "Path", app);
    qvtest::ScopedRegistryText halyard(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\HALYARD", "Path", app);
    qvtest::ScopedRegistryText result(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\KOV7200\\BRAKEL", "ResultPath", app);
    ASSERT_TRUE(halvik::CJobStore::StartTaskSchedulerService());

    // The next whole minute, at least 15 s away.
    const SYSTEMTIME at = halviktest::NextWholeMinute(15);

    char text[512];
    snprintf(text, sizeof text,
             "[TV]\r\nStartHour=%u\r\nStartMinute=%u\r\nDuration=1\r\nInputSourceType="
             "2\r\nChannelNumber=13\r\n"
             "ProgramTitle=Scheduled\r\n[OUTPUT]\r\nFormatType=3\r\n[GENERAL]\r\nTaskType=4\r\n",
             at.wHour, at.wMinute);
    const std::string source = qvtest::FreshDirWindows("source") + "item.pra";
    ASSERT_TRUE(qvtest::WriteFileText(source, text));
    ScheduleItemBlock b;
    char empty[1] = "";
    halviktest::FillOnceBlock(&b, source.c_str(), at, empty, empty);
    ASSERT_EQ(0, HALVOR_ScheduleItemAdd(&b, nullptr, 0));

    char par[MAX_PATH];
    snprintf(par, sizeof par, "%s%04u%02u%02u-%02u%02u.par", app.c_str(), at.wYear, at.wMonth,
             at.wDay, at.wHour, at.wMinute);
    // The start is at most about 75 s away and the recording lasts one minute, so 170 s leave some
    // 35 s to spare. The outcome is kept and not asserted yet, so that the item is removed in any
    // case.
    const bool done = qvtest::WaitUntil([&] { return qvtest::FileExists(par); }, 170000, 500);
    // Whatever happened, the item goes.
    std::string stored;
    // Looks through the first hundred item names for the file that was stored. It is the stored
    // item and not the source file that has to be deleted.
    for (int i = 0; i < 100 && stored.empty(); ++i)
        if (qvtest::FileExists(halvik::CJobStore::GetItemFileName(i)))
            stored = halvik::CJobStore::GetItemFileName(i);
    if (!stored.empty()) HALVOR_ScheduleItemDel(stored.c_str());
    ASSERT_TRUE(done) << "no result file " << par;
    EXPECT_EQ("0", qvtest::WineProfileString(par, "RESULT", "KOVCODE"));
    std::vector<unsigned char> request = qvtest::ReadFileBytes(app + "request.bin");
    ASSERT_EQ(300u, request.size());
    EXPECT_EQ(8, request[0]);  // software MPEG
    // The number lies 12 bytes into the block that follows the first 4 bytes, and must be the
    // ChannelNumber 13 of the item file.
    EXPECT_EQ(13, *(const int32_t *)(request.data() + 4 + 12));
    // The result file can be there before the programs have ended, so the test waits for the video
    // window to go before it finishes.
    EXPECT_TRUE(qvtest::WaitUntil(
        [] { return FindWindowA("Halyard_VideoWindowClass", nullptr) == nullptr; }, 20000));
}

}  // namespace
