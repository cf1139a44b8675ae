// Receiver discovery over the system's HID interfaces and the simulated receiver, and the read
// thread that turns input reports into command 40002.
#include "Receiver.h"
#include "TestKit.h"
#include "VeltSim.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

void UpdateTrayIcon() {}

namespace {

struct Posted {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
std::vector<Posted> posted;

LRESULT CALLBACK Collect(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND) {
        posted.push_back({message, wParam, lParam});
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

class RcReceiver : public ::testing::Test {
protected:
    void SetUp() override
    {
        posted.clear();
        Receiver.stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        Receiver.mainWindow =
            qvtest::MakeMessageWindow(qvtest::RegisterWindowClass("RcReceiverSink", Collect), Collect);
    }
    void TearDown() override
    {
        StopReceiver();
        DestroyWindow(Receiver.mainWindow);
        CloseHandle(Receiver.stopEvent);
        Simulate(nullptr);
    }
    // Names the simulated receiver (null: the system's HID access).
    void Simulate(const char *setting)
    {
        SetEnvironmentVariableA("VELT_SIMULATOR", setting);
        VeltSimReset();
    }
    // Pumps until n commands arrived.
    bool WaitForCommands(size_t n, unsigned ms = 5000)
    {
        return qvtest::PumpUntil([&] { return posted.size() >= n; }, ms);
    }
};

TEST_F(RcReceiver, WineHasNoReceiver)
{
    ASSERT_EQ(SystemHidAccess(), ReceiverHidAccess());
    ReceiverDevice device;
    EXPECT_FALSE(FindReceiverDevice(TAMSEL_VENDOR_ID, kReceiverProductId, &device));
    StartReceiver(false);
    EXPECT_FALSE(Receiver.present);
    EXPECT_EQ(nullptr, Receiver.device);
    EXPECT_EQ(nullptr, Receiver.thread);
    StopReceiver();  // with nothing held it only clears the state
    EXPECT_FALSE(Receiver.present);
}

TEST_F(RcReceiver, DiscoveryTakesTheConsumerCollectionOfTheReceiver)
{
    VeltReportFeed feed("RcReceiverTest");
    const struct {
        const char *setting;
        bool found;
        const char *path;
    } cases[] = {
        // A keyboard collection of the same receiver comes first and is skipped.
        {"pipe=RcReceiverTest;pages=1,12", true, "\\\\?\\hid#velt_sim#1"},
        {"pipe=RcReceiverTest;pages=12", true, "\\\\?\\hid#velt_sim#0"},
        {"pipe=RcReceiverTest;pages=1", false, nullptr},
        {"pipe=RcReceiverTest;pages=12;product=0x0402", false, nullptr},
        {"pipe=RcReceiverTest;pages=12;vendor=0x0001", false, nullptr},
        // A match whose reading end cannot open counts as absent.
        {"pipe=NoSuchPipe;pages=12", false, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.setting);
        Simulate(c.setting);
        ReceiverDevice d;
        ASSERT_EQ(c.found, FindReceiverDevice(TAMSEL_VENDOR_ID, kReceiverProductId, &d));
        if (!c.found) continue;
        EXPECT_STREQ(c.path, d.path);
        EXPECT_TRUE(d.openedRead);
        EXPECT_FALSE(d.openedWrite);
        EXPECT_TRUE(d.openedOverlapped);
        EXPECT_FALSE(d.openedExclusive);
        EXPECT_EQ(kConsumerUsagePage, d.caps.UsagePage);
        EXPECT_EQ(8, d.caps.InputReportByteLength);
        EXPECT_EQ(TAMSEL_VENDOR_ID, d.attributes.VendorID);
        EXPECT_EQ(1, d.input.valueCount);
        CloseReceiverDevice(&d, true);
        EXPECT_EQ(nullptr, d.path);
        EXPECT_EQ(INVALID_HANDLE_VALUE, d.handle);
    }
}

TEST_F(RcReceiver, ReportsBecomeButtonCommands)
{
    Simulate("pipe=RcReceiverReports");
    VeltReportFeed feed("RcReceiverReports");
    StartReceiver(false);
    ASSERT_TRUE(Receiver.present);
    ASSERT_TRUE(feed.WaitForReader(5000));
    EXPECT_EQ(1, feed.SendButton(7));
    EXPECT_EQ(1, feed.SendButton(0));       // a release: command with code 0
    EXPECT_EQ(1, feed.SendButton(9, 5));    // too short: dropped
    EXPECT_EQ(1, feed.SendButton(8, 9));    // another length than the report's: dropped
    EXPECT_EQ(1, feed.SendButton(0xC8));    // sign-extended; the manager takes the low byte
    EXPECT_EQ(1, feed.SendButton(33));
    ASSERT_TRUE(WaitForCommands(4)) << posted.size();
    qvtest::PumpMessagesFor(100);
    ASSERT_EQ(4u, posted.size());
    const LPARAM codes[] = {7, 0, LPARAM(-56), 33};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(WPARAM(kCommandButton), posted[i].wParam);
        EXPECT_EQ(codes[i], posted[i].lParam);
    }
    // Stopping joins the thread while its read is pending and frees the device.
    StopReceiver();
    EXPECT_FALSE(Receiver.present);
    EXPECT_EQ(nullptr, Receiver.device);
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(Receiver.stopEvent, 0));
    // A new probe (as after a device change) takes the receiver again.
    StartReceiver(false);
    ASSERT_TRUE(Receiver.present);
    ASSERT_TRUE(qvtest::WaitUntil([&] { return feed.SendButton(3) >= 1; }, 5000));
    EXPECT_TRUE(WaitForCommands(5));
}

TEST_F(RcReceiver, RefusedReadsBackOffAndAGoneDeviceEndsTheThread)
{
    // Every read refused at once with a passing error: the thread waits between tries.
    Simulate("pipe=RcReceiverFaults;fault=readfail");
    VeltReportFeed feed("RcReceiverFaults");
    StartReceiver(false);
    ASSERT_TRUE(Receiver.present);
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(Receiver.thread, 1000));
    LONG refused = VeltSimRefusedReads();
    EXPECT_GE(refused, 2);
    EXPECT_LE(refused, 15);  // a read loop at full speed makes many thousands in a second
    StopReceiver();

    // Refused as not connected: the device is gone, the thread ends on its own.
    Simulate("pipe=RcReceiverFaults;fault=readgone");
    StartReceiver(false);
    ASSERT_TRUE(Receiver.present);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(Receiver.thread, 5000));
    EXPECT_EQ(1, VeltSimRefusedReads());
    StopReceiver();

    // Unplugged while a read is pending: the read fails, the thread ends.
    Simulate("pipe=RcReceiverFaults");
    StartReceiver(false);
    ASSERT_TRUE(Receiver.present);
    // Dropping the feed's readers (the earlier runs' among them, which it may take in late)
    // unplugs the receiver.
    EXPECT_TRUE(qvtest::WaitUntil(
        [&] {
            feed.DisconnectAll();
            return WaitForSingleObject(Receiver.thread, 50) == WAIT_OBJECT_0;
        },
        5000));
}

}  // namespace
