// The manager and a running viewer (Orvane.exe with the card plug-in on the simulated card):
// the viewer's start makes the viewer's profile current, and a button of the simulated receiver
// reaches the viewer as an action that tunes the simulated card.
#include "ChannelCarriers.h"
#include "TamselProcess.h"
#include "ViewerProcessSupport.h"

namespace {
using tamseltest::TamselProcess;

constexpr const char *kViewerSettings = "Software\\Quorvex\\Halyard\\Settings";
constexpr BYTE kCodeRight = 19;

class TamselViewer : public TamselProcess {
protected:
    void SetUp() override
    {
        TamselProcess::SetUp();
        viewerFolder = folder + "\\";
        ASSERT_NO_FATAL_FAILURE(viewertest::InstallViewer(viewerFolder, {"Ustrel.dll"}));
        ASSERT_TRUE(qvtest::CopyFromBin({"halyard.rcm"}, viewerFolder));
        std::string bin = tamseltest::Unslashed(qvtest::BinaryDirWindows());
        ASSERT_TRUE(qvtest::SetRegistryText(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\KOV7200", "Path", bin));
        // The manager finds the viewer (and its default profile) through the viewer's path.
        char old[MAX_PATH] = "";
        DWORD size = sizeof old;
        hadViewerPath = !SHGetValueA(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\Halyard", "Path",
                                     nullptr, old, &size);
        oldViewerPath = old;
        ASSERT_TRUE(qvtest::SetRegistryText(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\Halyard", "Path", folder));
        ASSERT_TRUE(qvtest::SetRegistryText(HKEY_CURRENT_USER, kViewerSettings, "CapturePath", viewerFolder));
        ASSERT_TRUE(qvtest::SetRegistryText(HKEY_CURRENT_USER, kViewerSettings, "VideoInput", "TV Tuner"));
        ASSERT_TRUE(qvtest::SetRegistryDword(HKEY_CURRENT_USER, kViewerSettings, "TunerChannel", 1));
        ASSERT_TRUE(qvtest::SetRegistryDword(HKEY_CURRENT_USER, kViewerSettings, "TunerCATV", 0));
        cardLog = folder + "\\card.log";
        card.reset(new qvtest::SimulatedCardEnv(("boards=1;flags=0x8003001;log=" + cardLog).c_str()));
    }
    void TearDown() override
    {
        viewertest::EndViewer(viewer);
        viewer = nullptr;
        TamselProcess::TearDown();
        card.reset();
        qvtest::SetRegistryDword(HKEY_CURRENT_USER, kViewerSettings, "TunerChannel", 1);
        if (hadViewerPath)
            qvtest::SetRegistryText(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\Halyard", "Path", oldViewerPath);
        else
            SHDeleteValueA(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\Halyard", "Path");
    }
    // The card's tunings so far.
    size_t TunerMessages() { return qvtest::SimulatedCardTunings(cardLog).size(); }
    uint32_t LastTuned()
    {
        std::vector<uint32_t> tuned = qvtest::SimulatedCardTunings(cardLog);
        return tuned.empty() ? 0 : tuned.back();
    }
    std::string viewerFolder, cardLog, oldViewerPath;
    bool hadViewerPath = false;
    std::unique_ptr<qvtest::SimulatedCardEnv> card;
    HANDLE viewer = nullptr;
};

TEST_F(TamselViewer, ChannelUpOnTheRemoteTunesTheViewersCard)
{
    Start();
    ASSERT_NO_FATAL_FAILURE(viewertest::StartViewer(viewerFolder, &viewer));
    // The viewer's start signalled the manager; the default profile of slot P1 became current.
    EXPECT_EQ(folder + "\\Orvane.exe", SlotValue(0, "path"));
    Settle();
    ASSERT_TRUE(qvtest::WaitUntil([&] { return TunerMessages() > 0; }, 10000)) << "the viewer tunes at its start";
    size_t before = TunerMessages();
    Press(kCodeRight);  // "RIGHT": channel up
    EXPECT_TRUE(qvtest::WaitUntil([&] { return TunerMessages() > before; }, 10000))
        << qvtest::ReadFileText(cardLog);
    EXPECT_EQ(CarrierKHz(1, 2), LastTuned()) << "the card is on channel 2";
    ASSERT_TRUE(viewertest::SetEventIfOpen("HALYARD_EVENT_EXIT"));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(viewer, 20000));
    DWORD channel = 0, size = sizeof channel;
    SHGetValueA(HKEY_CURRENT_USER, kViewerSettings, "TunerChannel", nullptr, &channel, &size);
    EXPECT_EQ(2u, channel) << "the viewer stores the channel it tuned";
}

}  // namespace
