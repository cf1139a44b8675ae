// Tamsel.exe as a process under the test display with the simulated receiver: single instance,
// start-up without a receiver, profile selection and program start, key strokes and actions sent
// to programs of other processes, the viewer's signal, and the idle main loop.
#include "TamselProcess.h"

namespace {
using tamseltest::TamselProcess;

// Receiver codes of buttons.
constexpr BYTE kCode1 = 1, kCode2 = 2, kCode3 = 3, kCodeUp = 16, kCodeP1 = 26, kCodeP2 = 27,
               kCodeBack = 48, kCodeNoButton = 32;

TEST_F(TamselProcess, OneInstanceAndAStartUpWithoutReceiverEnds)
{
    Start();
    // A second manager ends at once.
    qvtest::ProgramResult second = qvtest::RunProgram("\"" + folder + "\\Tamsel.exe\"", 15000);
    EXPECT_TRUE(second.ended);
    EXPECT_EQ(0u, second.exitCode);
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(process, 0));
    Stop();

    // No receiver (the system's HID access) and "/startup": ends before showing its icon...
    SetEnvironmentVariableA("VELT_SIMULATOR", nullptr);
    qvtest::ProgramResult startup =
        qvtest::RunProgram("\"" + folder + "\\Tamsel.exe\" /startup", 15000);
    EXPECT_TRUE(startup.ended);
    // ...unless ExitNoVelt is 0: it runs and waits for a receiver.
    ASSERT_TRUE(qvtest::SetRegistryDword(HKEY_LOCAL_MACHINE, TAMSEL_SETTINGS_KEY, "ExitNoVelt", 0));
    Start("/startup", false);
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(process, 500));
}

TEST_F(TamselProcess, ProfileButtonStartsTheProgramAndKeysReachItWithModifiers)
{
    WriteProfile("keys.rcm", "Peer", "RcPeerKeys",
                 {{"1", ",88,1,0,0"}, {"2", ",65,0,0,0"}, {"3", ",112,0,1,1"}, {"UP", "UP,0,0,0,0"}});
    SetSlot(0, "keys.rcm", PeerCommand("RcPeerKeys"));
    Start();
    // P1: no window of the profile exists, so its program is started.
    Press(kCodeP1);
    ASSERT_TRUE(WaitForPeerLog("window RcPeerKeys", tamseltest::kStartMs)) << PeerLog();
    HWND peer = FindWindowA("RcPeerKeys", nullptr);
    ASSERT_NE(nullptr, peer);

    Press(kCode1);  // X with Shift
    ASSERT_TRUE(WaitForPeerLog("up 10")) << PeerLog();
    Press(kCode2);  // A alone
    ASSERT_TRUE(WaitForPeerLog("up 41")) << PeerLog();
    Press(kCode3);  // F1 with Ctrl and Alt
    ASSERT_TRUE(WaitForPeerLog("up 12")) << PeerLog();
    Press(kCodeUp);  // an action: the tag of "UP"
    ASSERT_TRUE(WaitForPeerLog("tag 55500000 0")) << PeerLog();
    std::string log = PeerLog();
    const char *order[] = {
        "down 10 shift=1 ctrl=0 alt=0", "down 58 shift=1 ctrl=0 alt=0", "up 58", "up 10",
        "down 41 shift=0 ctrl=0 alt=0", "up 41",
        "down 12 shift=0 ctrl=0 alt=1", "down 11 shift=0 ctrl=1 alt=1",
        "down 70 shift=0 ctrl=1 alt=1", "up 70", "up 11", "up 12", "tag 55500000 0"};
    size_t at = 0;
    for (const char *line : order) {
        size_t found = log.find(line, at);
        EXPECT_NE(std::string::npos, found) << line << "\n" << log;
        if (found != std::string::npos) at = found;
    }
    // P1 again: the window exists, no second program.
    Press(kCodeP1);
    Press(kCode2);
    EXPECT_TRUE(WaitForPeerLog("start"));
    size_t starts = 0;
    for (size_t p = 0; (p = PeerLog().find("start ", p)) != std::string::npos; ++p) ++starts;
    EXPECT_EQ(1u, starts);
}

TEST_F(TamselProcess, TheViewersSignalSwitchesTheCurrentSlot)
{
    WriteProfile("keys.rcm", "Peer", "RcPeerKeys", {{"BACK", "BACK,0,0,0,0"}});
    WriteProfile("viewer.rcm", "HALYARD", "Halyard_VideoWindowClass",
                 {{"BACK", "BACK,0,0,0,0"}, {"UP", "UP,0,0,0,0"}});
    WriteProfile("viewer2.rcm", "HALYARD", "Halyard_VideoWindowClass", {{"UP", "F12,0,0,0,0"}});
    SetSlot(0, "keys.rcm", PeerCommand("RcPeerKeys"));
    SetSlot(1, "viewer.rcm", "");
    SetSlot(4, "viewer2.rcm", "");
    Start();
    HANDLE viewerEvent = OpenEventA(EVENT_MODIFY_STATE, FALSE, "TAMSEL_HALYARD");
    ASSERT_NE(nullptr, viewerEvent);
    Press(kCodeP1);
    ASSERT_TRUE(WaitForPeerLog("window RcPeerKeys", tamseltest::kStartMs));
    Press(kCodeBack);
    ASSERT_TRUE(WaitForPeerLog("tag 50524556 0")) << PeerLog();  // BACK posts "PREV"

    // A viewer window appears and signals: its slot becomes current; of two viewer slots the
    // higher one wins (slot 4 maps UP to F12, whose tag is "L12").
    StartPeer("Halyard_VideoWindowClass");
    ASSERT_TRUE(SetEvent(viewerEvent));
    Settle();
    Press(kCodeUp);
    EXPECT_TRUE(WaitForPeerLog("tag 4C313200 0")) << PeerLog();

    // The viewer ends and signals: no slot is current, buttons go nowhere.
    HWND viewer = FindWindowA("Halyard_VideoWindowClass", nullptr);
    PostMessageA(viewer, WM_CLOSE, 0, 0);
    ASSERT_TRUE(qvtest::WaitUntil([] { return !FindWindowA("Halyard_VideoWindowClass", nullptr); }, 5000));
    ASSERT_TRUE(SetEvent(viewerEvent));
    Settle();
    std::string before = PeerLog();
    Press(kCodeBack);
    Press(kCodeUp);
    Settle();
    EXPECT_EQ(before, PeerLog());
    CloseHandle(viewerEvent);
}

TEST_F(TamselProcess, AButtonOfNoKindDropsTheCurrentSlot)
{
    WriteProfile("keys.rcm", "Peer", "RcPeerKeys", {{"BACK", "BACK,0,0,0,0"}});
    SetSlot(0, "keys.rcm", PeerCommand("RcPeerKeys"));
    Start();
    Press(kCodeP1);
    ASSERT_TRUE(WaitForPeerLog("window RcPeerKeys", tamseltest::kStartMs));
    Press(kCode1);  // unassigned: nothing, the slot stays current
    Press(kCodeBack);
    ASSERT_TRUE(WaitForPeerLog("tag 50524556 0"));
    Press(kCodeNoButton);  // no button: the slot is dropped
    std::string before = PeerLog();
    Press(kCodeBack);
    Settle();
    EXPECT_EQ(before, PeerLog());
    // POWER without a current slot selects slot 0 again.
    Press(11);
    Press(kCodeBack);
    qvtest::WaitUntil([&] { return PeerLog() != before; }, 5000);
    EXPECT_NE(before, PeerLog());
}

TEST_F(TamselProcess, AnUnquotedProgramPathStartsThatProgramOnly)
{
    // "<folder>\My Apps\Peer.exe" read as a command line without quotes would start
    // "<folder>\My.exe" with the rest as arguments.
    std::string apps = folder + "\\My Apps";
    ASSERT_TRUE(CreateDirectoryA(apps.c_str(), nullptr));
    ASSERT_TRUE(qvtest::CopyTestModuleAs("rc_peer.exe", apps + "\\", {"Peer.exe"}));
    ASSERT_TRUE(qvtest::CopyTestModuleAs("rc_peer.exe", folder + "\\", {"My.exe"}));
    WriteProfile("peer.rcm", "Peer", "RcPeerWindow", {});
    SetSlot(2, "peer.rcm", apps + "\\Peer.exe");
    Start();
    Press(kCodeP1 + 2);
    ASSERT_TRUE(WaitForPeerLog("window RcPeerWindow", tamseltest::kStartMs)) << PeerLog();
    EXPECT_TRUE(PeerLogHas("start " + apps + "\\Peer.exe")) << PeerLog();
    EXPECT_FALSE(PeerLogHas("My.exe")) << PeerLog();
}

TEST_F(TamselProcess, WaitingForAPlayersWindowKeepsTheManagerAnswering)
{
    // The player's window comes three seconds after its start.
    WriteProfile("dvd.rcm", "IvarelDVD", "RcPeerDvd", {{"BACK", "BACK,0,0,0,0"}});
    SetSlot(0, "dvd.rcm", PeerCommand("RcPeerDvd", "--delay 3000 --show noactivate"));
    // The user's program of the moment holds the foreground.
    HWND user = CreateWindowExA(0, "STATIC", "user", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 300, 300,
                                200, 100, nullptr, nullptr, nullptr, nullptr);
    SetForegroundWindow(user);
    ASSERT_EQ(user, GetForegroundWindow());
    Start();
    ASSERT_EQ(1, feed->SendButton(kCodeP1));
    ASSERT_TRUE(WaitForPeerLog("start", tamseltest::kStartMs));
    qvtest::PumpMessagesFor(200);
    // While the manager waits for the window it still answers at once.
    // (A manager that sleeps through its looks answers only once the window is there.)
    DWORD_PTR unused;
    EXPECT_TRUE(SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, 2000, &unused));
    EXPECT_FALSE(PeerLogHas("window RcPeerDvd"));  // the answer came before the window
    // Once shown (without activating itself), the window is brought to the front by the
    // manager's next look, and the slot becomes current.
    ASSERT_TRUE(WaitForPeerLog("window RcPeerDvd", 10000));
    EXPECT_TRUE(qvtest::PumpUntil(
        [] {
            HWND dvd = FindWindowA("RcPeerDvd", nullptr);
            return dvd && GetForegroundWindow() == dvd;
        },
        5000))
        << [] {
               char cls[64] = "";
               GetClassNameA(GetForegroundWindow(), cls, sizeof cls);
               return std::string("foreground: ") + cls;
           }();
    EXPECT_TRUE(qvtest::PumpUntil(
        [&] { return feed->SendButton(kCodeBack) == 1 && WaitForPeerLog("tag 50524556 0", 200); },
        5000))
        << PeerLog();
    DestroyWindow(user);
}

TEST_F(TamselProcess, DeviceChangesReprobeOnceAndTrayCommandsSelectSlots)
{
    WriteProfile("keys.rcm", "Peer", "RcPeerKeys", {{"BACK", "BACK,0,0,0,0"}});
    SetSlot(1, "keys.rcm", PeerCommand("RcPeerKeys"));
    Start();
    // The tray menu's slot command starts the slot's program; unknown ids are ignored.
    PostMessageA(window, WM_COMMAND, 41099, 0);
    PostMessageA(window, WM_COMMAND, 41001, 0);
    ASSERT_TRUE(WaitForPeerLog("window RcPeerKeys", tamseltest::kStartMs)) << PeerLog();

    // The receiver is unplugged and plugged in again: a burst of device changes leads to one
    // new probe a second after the last, which finds it.
    feed->DisconnectAll();
    for (int i = 0; i < 3; ++i) PostMessageA(window, WM_DEVICECHANGE, 7 /* DBT_DEVNODES_CHANGED */, 0);
    ASSERT_TRUE(feed->WaitForReader(5000));
    qvtest::PumpMessagesFor(1500);
    EXPECT_EQ(1, feed->Readers());
    // The slot stays current across the re-probe.
    Press(kCodeBack);
    EXPECT_TRUE(WaitForPeerLog("tag 50524556 0")) << PeerLog();
}

TEST_F(TamselProcess, TheTraysMiddleButtonSelectsTheFirstSlot)
{
    WriteProfile("keys.rcm", "Peer", "RcPeerKeys", {});
    SetSlot(0, "keys.rcm", PeerCommand("RcPeerKeys"));
    Start();
    PostMessageA(window, 0x8064, 2, WM_MBUTTONDOWN);  // another icon: ignored
    Settle();
    EXPECT_FALSE(PeerLogHas("start"));
    PostMessageA(window, 0x8064, 1, WM_MBUTTONDOWN);
    EXPECT_TRUE(WaitForPeerLog("window RcPeerKeys", tamseltest::kStartMs)) << PeerLog();
}

// CPU clock ticks (1/100 s) the Unix processes of the manager in this test's folder used.
long ManagerTicks(const std::string &folderName)
{
    bool finished = false;
    std::string text = qvtest::RunHostText(
        "t=0; for p in $(pgrep -f '" + folderName + "\\\\Tamsel.exe'); do "
        "t=$((t + $(awk '{print $14 + $15}' /proc/$p/stat))); done; echo $t",
        &finished, 10000);
    return finished ? atol(text.c_str()) : -1;
}

TEST_F(TamselProcess, TheIdleManagerDoesNotSpin)
{
    Start();
    // A wait list that fails at once (a null handle in it) turns the loop into a busy one. Its
    // time goes to the Unix process (Wine's own process times do not show it).
    long before = ManagerTicks("TheIdleManagerDoesNotSpin");
    ASSERT_GT(before, 0);
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(process, 1500));
    long used = ManagerTicks("TheIdleManagerDoesNotSpin") - before;
    EXPECT_LT(used, 15) << "clock ticks of CPU time in 1.5 s";
}

}  // namespace
