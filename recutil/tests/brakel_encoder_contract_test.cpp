// The library's calls into the encoder interface, through the real Yarnel.dll over the card
// driver library and its simulated card: stored picture settings applied without a dialog, the
// fine-tuning parameter reaching the tuned channel, and a Video CD job giving the client back as
// it found it.
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>
#include "TestKit.h"
#include "brakel.h"
#include "channeltable.h"
#include "encoderlib.h"
#include "inifile.h"
#include "libstate.h"
#include "paramfile.h"
#include "test_util.h"
#include "userio.h"

using namespace brakel;
using namespace brakel_test;

namespace {

const char kRecorder[] = "SOFTWARE\\Quorvex\\PAVILO\\Settings\\dll\\Video\\Recorder\\QPVKOV";

// The encoder interface as the caller holds it: Yarnel.dll and one initialised client.
class EncoderContract : public ::testing::Test {
public:
    void SetUp() override
    {
        dir = qvtest::FreshDirWindows("contract");
        SetEnvironmentVariableA("KOV72_SIMULATOR", Board());
        yarnel = LoadLibraryA("Yarnel.dll");
        ASSERT_NE(nullptr, yarnel);
        int id = 0;
        ASSERT_EQ(0, Call<decltype(&ENC_GET_ID)>("ENC_GET_ID", &id));
        client = id;
        ASSERT_EQ(0, Call<decltype(&ENC_Initialize_Ex)>("ENC_Initialize_Ex", client, 0, nullptr))
            << Call<decltype(&ENC_Get_Last_Error)>("ENC_Get_Last_Error", client);
    }
    void TearDown() override
    {
        if (!yarnel) return;
        if (client) {
            Call<decltype(&ENC_Terminate)>("ENC_Terminate", client);
            Call<decltype(&ENC_RELEASE_ID)>("ENC_RELEASE_ID", client);
        }
        FreeLibrary(yarnel);
        EXPECT_EQ(0, EncoderRefCount());
    }
    // An entry point of the loaded library, called by name (1 when it is missing).
    template <typename Fn, typename... A> int Call(const char *name, A... args)
    {
        Fn f = reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(yarnel, name)));
        EXPECT_TRUE(f) << name;
        return f ? f(args...) : 1;
    }
    int Status()
    {
        int state = 0;
        Call<decltype(&ENC_Get_Status)>("ENC_Get_Status", client, &state);
        return state;
    }
    bool WaitForState(int want, DWORD ms)
    {
        for (DWORD t0 = GetTickCount(); GetTickCount() - t0 < ms; Sleep(50))
            if (Status() == want) return true;
        return Status() == want;
    }
    std::string Probe(const std::string &winPath)
    {
        return qvtest::RunHostCommand(
                   "/usr/bin/ffprobe -v error -show_entries stream=codec_name -of csv=p=0 " +
                   qvtest::WindowsToUnixPath(winPath))
            .Text();
    }

    // The simulated card: one board with the MPEG encoder.
    virtual const char *Board() const { return "boards=1;flags=0x8000001"; }

    HMODULE yarnel = nullptr;
    int client = 0;
    std::string dir;
};

void SetDword(const std::string &key, const char *name, DWORD value)
{
    ASSERT_TRUE(qvtest::SetRegistryDword(HKEY_CURRENT_USER, key, name, value));
}

// Takes away what the test below stores.
void ClearStoredSettings()
{
    RegDeleteKeyA(HKEY_CURRENT_USER, (std::string(kRecorder) + "\\SVIDEO").c_str());
    HKEY k;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kRecorder, 0, KEY_ALL_ACCESS, &k) != ERROR_SUCCESS) return;
    for (const char *name :
         {"OverlayBrightness", "OverlayContrast", "OverlaySaturation", "InputBrightness"})
        RegDeleteValueA(k, name);
    RegCloseKey(k);
}

int g_messages = 0;
int CountMessage(const char *, UINT)
{
    ++g_messages;
    return IDOK;
}

// Flag 0x10000000: no sheet; flag 1 applies the stored overlay values, flag 0x10 the input's
// own values (here S-video's, over the base key's): the picture controls the card supports, the
// volume and, on a board with the decoder chip, its values. A value of the wrong type is not a
// stored value.
void ApplyStoredCase(EncoderContract &t, bool chipBoard)
{
    const int client = t.client;
    ClearStoredSettings();
    const std::string svideo = std::string(kRecorder) + "\\SVIDEO";
    SetDword(kRecorder, "OverlayBrightness", 100);
    SetDword(kRecorder, "OverlaySaturation", 40);
    SetDword(kRecorder, "InputBrightness", 11);  // the base key: not the input's
    SetDword(svideo, "InputBrightness", 150);
    SetDword(svideo, "InputHue", static_cast<DWORD>(-20));
    SetDword(svideo, "InputContrast", 90);
    SetDword(svideo, "InputVolume", 60);
    SetDword(svideo, "fYcNr", 2);
    SetDword(svideo, "w0x003c", 0x16208);  // the low 16 bits count
    SetDword(svideo, "w0x003d", 0x0A10);
    SetDword(svideo, "fGR", 1);
    HKEY k;
    ASSERT_EQ(ERROR_SUCCESS,
              RegOpenKeyExA(HKEY_CURRENT_USER, svideo.c_str(), 0, KEY_ALL_ACCESS, &k));
    RegSetValueExA(k, "InputSaturation", 0, REG_SZ, reinterpret_cast<const BYTE *>("7"), 2);
    RegCloseKey(k);

    Video_Parameter vp{};
    ASSERT_EQ(0,
              t.Call<decltype(&ENC_Get_Video_Parameter)>("ENC_Get_Video_Parameter", client, &vp));
    vp.input = 1;
    ASSERT_EQ(0,
              t.Call<decltype(&ENC_Set_Video_Parameter)>("ENC_Set_Video_Parameter", client, &vp));
    Overlay_Parameter overlayBefore{};
    ASSERT_EQ(0, t.Call<decltype(&ENC_Get_Overlay_Parameter)>("ENC_Get_Overlay_Parameter", client,
                                                              &overlayBefore));
    const int types[4] = {1, 2, 4, 8};
    int before[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(0, t.Call<decltype(&ENC_Get_Video_Parameter_Ex)>("ENC_Get_Video_Parameter_Ex",
                                                                   client, types[i], &before[i]));
    MN673794_Parameter chipBefore{};
    ASSERT_EQ(0, t.Call<decltype(&ENC_Get_MN673794_Parameter)>("ENC_Get_MN673794_Parameter", client,
                                                               &chipBefore));

    SetUserMessageHook(CountMessage);
    g_messages = 0;
    EXPECT_EQ(1, BRAKEL_ParameterDialog(client, nullptr, 0x10000011));
    SetUserMessageHook(nullptr);
    EXPECT_EQ(0, g_messages) << "no dialog and no message";
    EXPECT_EQ(0, Lib().dialogOpen);
    EXPECT_EQ(0, EncoderRefCount());

    Overlay_Parameter o{};
    ASSERT_EQ(
        0, t.Call<decltype(&ENC_Get_Overlay_Parameter)>("ENC_Get_Overlay_Parameter", client, &o));
    EXPECT_EQ(100, o.brightness);
    EXPECT_EQ(overlayBefore.contrast, o.contrast) << "not stored: kept";
    EXPECT_EQ(40, o.saturation);
    // A board with the decoder chip has only hue and saturation among the picture controls.
    const int want[4] = {chipBoard ? before[0] : 150, -20, chipBoard ? before[2] : 90, before[3]};
    for (int i = 0; i < 4; ++i) {
        int v = 12345;
        ASSERT_EQ(0, t.Call<decltype(&ENC_Get_Video_Parameter_Ex)>("ENC_Get_Video_Parameter_Ex",
                                                                   client, types[i], &v));
        EXPECT_EQ(want[i], v) << "picture control " << types[i];
    }
    int volume = 0;
    ASSERT_EQ(0, t.Call<decltype(&ENC_Get_Audio_Encode_Volume)>("ENC_Get_Audio_Encode_Volume",
                                                                client, &volume));
    EXPECT_EQ(60, volume);
    MN673794_Parameter chip{};
    ASSERT_EQ(0, t.Call<decltype(&ENC_Get_MN673794_Parameter)>("ENC_Get_MN673794_Parameter", client,
                                                               &chip));
    EXPECT_EQ(chipBoard ? 2 : chipBefore.ycMode, chip.ycMode);
    EXPECT_EQ(chipBoard ? 0x6208 : chipBefore.reg3c, chip.reg3c);
    EXPECT_EQ(chipBoard ? 0x0A10 : chipBefore.reg3d, chip.reg3d);
    EXPECT_EQ(chipBoard ? 1 : chipBefore.ghostReducer, chip.ghostReducer);

    ClearStoredSettings();
}

TEST_F(EncoderContract, ParameterDialogAppliesTheStoredSettingsWithoutADialog)
{
    ApplyStoredCase(*this, false);
}

// A process keeps the simulated board it first opened: this board runs in a process of its own
// (the test brakel_encoder_contract_chip_test).
class EncoderContractChipBoard : public EncoderContract {
protected:
    void SetUp() override
    {
        if (!getenv("QV_CHIP_BOARD_PROCESS"))
            GTEST_SKIP() << "runs as brakel_encoder_contract_chip_test";
        EncoderContract::SetUp();
    }
    const char *Board() const override { return "boards=1;flags=0x8002001"; }
};

TEST_F(EncoderContractChipBoard, ParameterDialogAppliesTheStoredSettingsWithoutADialog)
{
    ApplyStoredCase(*this, true);
}

// A first-series card gets each stored fine-tuning value for its band and channel: selecting that
// channel afterwards reads the value back, other channels and the other band keep none.
TEST_F(EncoderContract, FineTuningReachesTheStoredBandAndChannel)
{
    TvTable().Clear();
    CatvTable().Clear();
    ChannelRecord r;
    memset(&r, 0, sizeof r);
    r.size = sizeof r;
    r.channel = 4;
    r.fineTune = 7;
    TvTable().records.push_back(r);
    r.channel = 2;
    r.fineTune = 0;
    TvTable().records.push_back(r);
    BRAKEL_InitValue(kFirstSeriesCard, nullptr, 0);
    EXPECT_EQ(1, BRAKEL_SetTunerParam(0, client));
    BRAKEL_InitValue(0, nullptr, 0);
    TvTable().Clear();
    struct {
        int channel, flags, fine;
    } cases[] = {{4, 0x1, 7}, {2, 0x1, 0}, {1, 0x1, 0}, {4, 0x2, 0}};
    for (auto &c : cases) {
        Tuner_Channel_Info info{};
        ASSERT_EQ(0, Call<decltype(&TUNER_SELECT_Channel)>("TUNER_SELECT_Channel", client,
                                                           c.channel, c.flags, &info, ""))
            << c.channel;
        EXPECT_EQ(c.fine, static_cast<int32_t>(info.words[6]))
            << "channel " << c.channel << " band flags " << c.flags;
    }
}

struct JobEvents {
    std::mutex lock;
    std::vector<int> kinds;
    static int Callback(int kind, intptr_t, int, void *user)
    {
        JobEvents *e = static_cast<JobEvents *>(user);
        std::lock_guard<std::mutex> g(e->lock);
        e->kinds.push_back(kind);
        return 0;
    }
    bool Seen(int kind)
    {
        std::lock_guard<std::mutex> g(lock);
        for (int k : kinds)
            if (k == kind) return true;
        return false;
    }
};

// A Video CD item records as Video CD; once its job is closed the client is out of Video CD mode
// again, so the next recording on it is an MPEG-2 program stream.
TEST_F(EncoderContract, VideoCdJobSetsTheModeBackWhenClosed)
{
    std::string pra = dir + "vcd.pra", mpeg = dir + "vcd.mpg", next = dir + "next.mpg";
    WriteItemOfThisMinute(pra, "Video CD");  // it must not end before it is closed
    WriteEncoderPreset(pra.c_str(), 2, mpeg.c_str(), "", 1);
    IniSetInt(pra.c_str(), "MPEG", "Kind", 4);
    IniSetInt(pra.c_str(), "MPEG", "Stream", 2);
    IniFlush(pra.c_str());

    JobEvents ev;
    void *job = BRAKEL_CreateRecordingJob(client, 0, pra.c_str(), &JobEvents::Callback, &ev);
    ASSERT_NE(nullptr, job);
    int mode = -1;
    EXPECT_EQ(0, Call<decltype(&ENC_Get_VideoCD_Mode)>("ENC_Get_VideoCD_Mode", client, &mode));
    EXPECT_EQ(1, mode);
    EXPECT_TRUE(WaitForState(kStateRecording, 10000)) << "state " << Status();
    for (DWORD t0 = GetTickCount(); GetTickCount() - t0 < 10000 &&
                                    GetFileAttributesA(mpeg.c_str()) == INVALID_FILE_ATTRIBUTES;)
        Sleep(50);
    Sleep(1500);  // some pictures in the file
    char name[260] = {0};
    BRAKEL_CloseRecordingJob(job, name, sizeof name);
    EXPECT_EQ(kStateIdle, Status());
    EXPECT_EQ(0, Call<decltype(&ENC_Get_VideoCD_Mode)>("ENC_Get_VideoCD_Mode", client, &mode));
    EXPECT_EQ(0, mode);
    EXPECT_NE(std::string::npos, Probe(mpeg).find("mpeg1video")) << "the job recorded Video CD";

    // The next item sets its own MPEG-2 coding, as every job does.
    Video_Encode_Parameter_Ex v{};
    ASSERT_EQ(0, Call<decltype(&ENC_Get_Video_Encode_Parameter_Ex)>(
                     "ENC_Get_Video_Encode_Parameter_Ex", client, &v));
    v.V_CodingMode = 2;
    v.ProfileAndLevel = 72;
    v.ConvertType = 0;
    v.ImageLeft = 0;
    v.Width = 720;
    v.Height = 480;
    v.Bitrate = 6000000;
    ASSERT_EQ(0, Call<decltype(&ENC_Set_Video_Encode_Parameter_Ex)>(
                     "ENC_Set_Video_Encode_Parameter_Ex", client, &v));
    ASSERT_EQ(0,
              Call<decltype(&ENC_Set_Movie_File)>("ENC_Set_Movie_File", client, 0, next.c_str()));
    ASSERT_EQ(0, Call<decltype(&ENC_Set_Record_Time)>("ENC_Set_Record_Time", client, 2, 1));
    ASSERT_EQ(0, Call<decltype(&ENC_Init_Movie)>("ENC_Init_Movie", client));
    ASSERT_EQ(0, Call<decltype(&ENC_Record_Movie)>("ENC_Record_Movie", client, 0));
    EXPECT_TRUE(WaitForState(kStateIdle, 15000));
    std::string streams = Probe(next);
    EXPECT_NE(std::string::npos, streams.find("mpeg2video")) << streams;
    EXPECT_EQ(std::string::npos, streams.find("mpeg1video")) << streams;
}

}  // namespace
