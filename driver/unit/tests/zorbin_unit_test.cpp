// The external tuner unit with the stand-in filters registered, and without them.
#include "HestleUnit.h"
#include "TestKit.h"
#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include <cstdlib>
#include <string>

namespace {

// Registry home of the crossbar category, the same GUID as kCategoryCrossbar; a subkey here
// appears as one more crossbar when a unit enumerates.
const char kCrossbarInstances[] = "CLSID\\{A799A801-A46D-11D0-A18C-00A02401DCD4}\\Instance\\";
const char kRealCrossbar[] = "{5B6B0A01-3C1E-4F0B-9D7A-2E61C0A81003}";

using ReadLogFn = int(WINAPI *)(char *, int);
using SetStateFn = void(WINAPI *)(long, long);
using RegisterFn = HRESULT(WINAPI *)();

class HestleUnitTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The units are constructed on this thread, and their device enumeration needs COM.
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        std::string path = qvtest::BinaryPathWindows("TunerUnitStandIn.dll");
        module = LoadLibraryA(path.c_str());
        ASSERT_TRUE(module) << path;
        readLog = reinterpret_cast<ReadLogFn>(reinterpret_cast<void *>(GetProcAddress(module, "StandInReadLog")));
        setState = reinterpret_cast<SetStateFn>(reinterpret_cast<void *>(GetProcAddress(module, "StandInSetState")));
        registerServer = reinterpret_cast<RegisterFn>(reinterpret_cast<void *>(GetProcAddress(module, "DllRegisterServer")));
        unregisterServer =
            reinterpret_cast<RegisterFn>(reinterpret_cast<void *>(GetProcAddress(module, "DllUnregisterServer")));
        ASSERT_TRUE(readLog && setState && registerServer && unregisterServer);
    }

    void SetUp() override
    {
        // Removes settings left by an earlier test, so each unit starts from defaults unless the
        // test stores its own.
        RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Quorvex\\Tuner Control");
        SetCrossbarInstance("A_Generic", nullptr);
        SetCrossbarInstance("B_Aux", nullptr);
        // 0x88000000 is the present bit 0x8000000 plus the powered bit 0x80000000; 3 offers stereo
        // and mono.
        setState(static_cast<long>(0x88000000u), 3);
        ASSERT_EQ(registerServer(), S_OK);
        // Drains whatever was recorded so far, so the test's first read holds its own calls.
        Log();
    }

    // The prefix is shared with the other test programs: a registered stand-in would be a tuner
    // unit for them.
    void TearDown() override
    {
        unregisterServer();
        SetCrossbarInstance("A_Generic", nullptr);
        SetCrossbarInstance("B_Aux", nullptr);
    }

    // Adds an extra crossbar under the given key, or deletes that key when name is null. Deleting
    // an absent key is harmless, which lets SetUp and TearDown call this unconditionally.
    static void SetCrossbarInstance(const char *key, const char *name)
    {
        std::string path = std::string(kCrossbarInstances) + key;
        if (!name) {
            RegDeleteKeyA(HKEY_CLASSES_ROOT, path.c_str());
            return;
        }
        HKEY k;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr), 0);
        RegSetValueExA(k, "FriendlyName", 0, REG_SZ, reinterpret_cast<const BYTE *>(name), strlen(name) + 1);
        RegSetValueExA(k, "CLSID", 0, REG_SZ, reinterpret_cast<const BYTE *>(kRealCrossbar), strlen(kRealCrossbar) + 1);
        RegCloseKey(k);
    }

    static void SetSetting(const char *name, DWORD value)
    {
        HKEY k;
        // Creates the key when needed, since SetUp has just deleted it. Settings must be stored
        // before the unit is built, because they are read in its constructor.
        RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Quorvex\\Tuner Control", 0, nullptr, 0, KEY_WRITE, nullptr, &k,
                        nullptr);
        RegSetValueExA(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), sizeof value);
        RegCloseKey(k);
    }

    static void SetSetting(const char *name, const char *value)
    {
        HKEY k;
        RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Quorvex\\Tuner Control", 0, nullptr, 0, KEY_WRITE, nullptr, &k,
                        nullptr);
        RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value), strlen(value) + 1);
        RegCloseKey(k);
    }

    // What the stand-ins recorded since the last call.
    static std::string Log()
    {
        char buffer[4096] = {};
        readLog(buffer, sizeof buffer);
        return buffer;
    }

    static HMODULE module;
    static ReadLogFn readLog;
    static SetStateFn setState;
    static RegisterFn registerServer, unregisterServer;
};

HMODULE HestleUnitTest::module;
ReadLogFn HestleUnitTest::readLog;
SetStateFn HestleUnitTest::setState;
RegisterFn HestleUnitTest::registerServer, HestleUnitTest::unregisterServer;

} // namespace

// With no devices listed the filter pointers stay null, and each call must return without reaching
// a filter, hence the empty log at the end.
TEST_F(HestleUnitTest, WithoutTheFiltersTheUnitIsAbsentAndDoesNothing)
{
    ASSERT_EQ(unregisterServer(), S_OK);
    HestleUnit unit;
    EXPECT_EQ(unit.ChosenTuner(), nullptr);
    EXPECT_EQ(unit.ChosenAudio(), nullptr);
    EXPECT_EQ(unit.ChosenCrossbar(), nullptr);
    EXPECT_FALSE(unit.PresentAndPowered());
    EXPECT_EQ(unit.StateBits(), 0u);
    unit.Tune(25, 2);
    unit.RouteInput(5);
    unit.SetAudioMode(0x10000);
    unit.SetProperty(0x1000000, 3);
    EXPECT_EQ(unit.AvailableAudio(), 192);
    EXPECT_EQ(Log(), "");
}

TEST_F(HestleUnitTest, ChoosesFiltersAndAppliesStoredSettings)
{
    SetSetting("FILTER_TVTUNER", "No Such Tuner");
    SetSetting("FILTER_TVAUDIO", "HESTLE TvAudio");
    // Above one byte on purpose: 0x1FF must arrive as 0xFF, giving 0x03ff0000. That equals the
    // default volume line, so the log shows it twice with bass between.
    SetSetting("HESTLE_VOLUME", 0x1FF);
    SetSetting("HESTLE_BASS", 0x12);
    SetCrossbarInstance("A_Generic", "Generic TV Crossbar");
    SetCrossbarInstance("B_Aux", "HESTLE Aux Crossbar");
    HestleUnit unit;
    ASSERT_TRUE(unit.ChosenTuner());
    EXPECT_STREQ(unit.ChosenTuner()->friendlyName, "HESTLE TvTuner") << "an unknown name keeps the first tuner";
    ASSERT_TRUE(unit.ChosenAudio());
    EXPECT_STREQ(unit.ChosenAudio()->friendlyName, "HESTLE TvAudio");
    ASSERT_TRUE(unit.ChosenCrossbar());
    EXPECT_STREQ(unit.ChosenCrossbar()->friendlyName, "HESTLE TvCrossbar") << "wins wherever it stands";
    EXPECT_EQ(unit.ChosenCrossbar()->selected, 1u);
    // Volume 255 first, then the stored values in table order, only their low byte.
    EXPECT_EQ(Log(), "audio mode 0x03ff0000\naudio mode 0x01120000\naudio mode 0x03ff0000\n");
    EXPECT_TRUE(unit.PresentAndPowered());
    EXPECT_EQ(unit.StateBits(), 0x88000000u);
    // Drops the powered bit while the filters stay chosen, so the false result comes from the
    // state bits alone.
    setState(0x08000000, 3);
    EXPECT_FALSE(unit.PresentAndPowered()) << "present without power";

    // Without the unit's own crossbar: a "TV" crossbar gives way to a later "HESTLE" one.
    SetCrossbarInstance(kRealCrossbar, nullptr);
    // Filters are chosen during construction, so the changed registry shows only in a new unit;
    // the first keeps its crossbar.
    HestleUnit second;
    ASSERT_TRUE(second.ChosenCrossbar());
    EXPECT_STREQ(second.ChosenCrossbar()->friendlyName, "HESTLE Aux Crossbar");
}

TEST_F(HestleUnitTest, TunesRoutesAndSetsAudioModes)
{
    HestleUnit unit;
    // Discards the default volume line written by the constructor; row 0 would otherwise see it.
    Log();
    // The rows share one unit and depend on their order: Tune(3, 1) expects audio mode 1 because
    // the row before it chose mono. Input 9 expects an empty log because no pin has that connector
    // type.
    struct Case {
        std::function<void()> action;
        const char *log;
    } cases[] = {
        {[&] { unit.Tune(25, 2); },
         "tuner input 1 type 0\ntuner channel 25 -1 -1\naudio mode 0x00000002\ncrossbar route 1 <- 0\n"},
        {[&] { unit.Tune(7, 0x11); },
         "tuner input 1 type 1\ntuner channel 7 -1 -1\naudio mode 0x00000002\ncrossbar route 1 <- 0\n"},
        {[&] { unit.RouteInput(5); }, "crossbar route 1 <- 1\n"},
        {[&] { unit.RouteInput(6); }, "crossbar route 1 <- 2\n"},
        {[&] { unit.RouteInput(9); }, ""},
        {[&] { unit.SetAudioMode(0x10000); }, "audio mode 0x00000010\n"},
        {[&] { unit.SetAudioMode(0x20000); }, "audio mode 0x00000020\n"},
        {[&] { unit.SetAudioMode(0x30000); }, "audio mode 0x00000002\naudio mode 0x00000040\n"},
        {[&] { unit.SetAudioMode(0x40000); }, "audio mode 0x00000001\n"},
        {[&] { unit.Tune(3, 1); },
         "tuner input 1 type 1\ntuner channel 3 -1 -1\naudio mode 0x00000001\ncrossbar route 1 <- 0\n"},
        {[&] { unit.SetAudioMode(0x70000); }, "audio mode 0x00000002\n"},
        {[&] { unit.SetProperty(0x6000000, 0x1234); }, "audio mode 0x06340000\n"},
    };
    int row = 0;
    for (const Case &c : cases) {
        c.action();
        EXPECT_EQ(Log(), c.log) << "row " << row;
        ++row;
    }
    // Modes 3 checks that stereo wins over mono; 0x20 and 0x40 show that either language bit alone
    // gives 128.
    struct Available {
        long modes;
        int answer;
    } available[] = {{3, 0}, {1, 64}, {0x20, 128}, {0x40, 128}, {0, 192}};
    for (const Available &a : available) {
        setState(static_cast<long>(0x88000000u), a.modes);
        EXPECT_EQ(unit.AvailableAudio(), a.answer) << "modes " << a.modes;
    }
}

// One thread keeps calling whichever unit is current while this one replaces it five times and
// then drops it.
TEST_F(HestleUnitTest, ACodecThreadKeepsItsUnitAcrossRecreationAndDetach)
{
    RecreateHestleUnit();
    struct Worker {
        static DWORD WINAPI Run(void *stop)
        {
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            DWORD calls = 0;
            while (!*static_cast<volatile LONG *>(stop)) {
                // The reference lasts for one round, so the worker moves on to the newest unit.
                // After the detach it gets null and loops without calls until told to stop.
                if (std::shared_ptr<HestleUnit> unit = AcquireHestleUnit()) {
                    unit->RouteInput(5);
                    unit->SetAudioMode(0x40000);
                    ++calls;
                }
            }
            CoUninitialize();
            return calls;
        }
    };
    volatile LONG stop = 0;
    HANDLE thread = CreateThread(nullptr, 0, Worker::Run, const_cast<LONG *>(&stop), 0, nullptr);
    // Taken before the re-creations, so this reference is to a unit that gets replaced and then
    // outlives the global one.
    std::shared_ptr<HestleUnit> held = AcquireHestleUnit();
    ASSERT_TRUE(held);
    for (int i = 0; i < 5; ++i)
        RecreateHestleUnit();
    DestroyHestleUnit();
    EXPECT_EQ(AcquireHestleUnit(), nullptr);
    // The unit held across the re-creations and the detach still works.
    Log();
    held->RouteInput(6);
    // Searches instead of comparing the whole log, because the worker may still be finishing a
    // call that writes to the same log.
    EXPECT_NE(Log().find("crossbar route 1 <- 2"), std::string::npos);
    InterlockedExchange(const_cast<LONG *>(&stop), 1);
    // The worker reads stop from this stack frame, so it must end before the test returns. Waiting
    // also makes the exit code valid: a running thread would report STILL_ACTIVE, 259, and pass
    // the check below.
    ASSERT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
    DWORD calls = 0;
    GetExitCodeThread(thread, &calls);
    CloseHandle(thread);
    EXPECT_GT(calls, 0u);
}
