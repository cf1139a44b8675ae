// A host drives the built Ketrel.dll over the fixture disc through the stand-in navigator and
// Pirel's decoders and renderers: titles, chapters, times, streams, menus, domains, the BCD time
// of the navigator's events, stop and eject; the probe that must leave a playing engine alone;
// error message boxes shown one at a time.
#include "DvdFixture.h"
#include "PluginHost.h"
#include "SettingsKey.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <dshow.h>
#include <dvdevcod.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

const int kDomainTitleMenu = 2, kDomainRootMenu = 3, kDomainTitle = 4;

HRESULT RegisterServer(const char *dll)
{
    HMODULE m = LoadLibraryA(qvtest::BinaryPathWindows(dll).c_str());
    if (!m) return E_FAIL;
    auto fn = reinterpret_cast<HRESULT(STDAPICALLTYPE *)()>(
        reinterpret_cast<void *>(GetProcAddress(m, "DllRegisterServer")));
    return fn ? fn() : E_FAIL;
}

void SetDvdSetting(const char *name, const std::string *text, DWORD number)
{
    HKEY root;
    char path[300];
    SettingsKey::PathOf(4, "DVD", &root, path, sizeof path);
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr));
    if (text)
        RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(text->c_str()),
                       DWORD(text->size() + 1));
    else
        RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&number),
                       sizeof number);
    RegCloseKey(key);
}

// Message boxes of this process, watched from a second thread: each is recorded and closed after
// a short while, and the most open at one time is kept.
class BoxWatcher {
public:
    BoxWatcher() : thread_([this] { Run(); }) {}
    ~BoxWatcher()
    {
        stop_ = true;
        thread_.join();
    }
    std::vector<std::string> Texts()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return texts_;
    }
    int MostOpen() const { return mostOpen_; }

private:
    static BOOL CALLBACK CollectBox(HWND w, LPARAM p)
    {
        DWORD pid = 0;
        char cls[32] = "";
        GetWindowThreadProcessId(w, &pid);
        GetClassNameA(w, cls, sizeof cls);
        if (pid == GetCurrentProcessId() && strcmp(cls, "#32770") == 0 && IsWindowVisible(w))
            reinterpret_cast<std::vector<HWND> *>(p)->push_back(w);
        return TRUE;
    }
    void Run()
    {
        std::vector<HWND> seen;
        while (!stop_) {
            std::vector<HWND> open;
            EnumWindows(CollectBox, reinterpret_cast<LPARAM>(&open));
            if (int(open.size()) > mostOpen_) mostOpen_ = int(open.size());
            for (HWND w : open) {
                if (std::find(seen.begin(), seen.end(), w) != seen.end()) continue;
                seen.push_back(w);
                char caption[128] = "", text[512] = "";
                GetWindowTextA(w, caption, sizeof caption);
                GetDlgItemTextA(w, 0xFFFF, text, sizeof text);
                std::lock_guard<std::mutex> hold(lock_);
                texts_.push_back(std::string(caption) + "|" + text);
            }
            // Held open a while so that a nested box would show up beside it.
            Sleep(400);
            for (HWND w : open) PostMessageA(w, WM_COMMAND, IDOK, 0);
        }
    }
    std::atomic<bool> stop_{false};
    std::atomic<int> mostOpen_{0};
    std::mutex lock_;
    std::vector<std::string> texts_;
    std::thread thread_;
};

// The graph Ketrel registered in the running object table (its "GraphEdit" setting).
IMediaEventSink *RegisteredGraphSink()
{
    IRunningObjectTable *rot = nullptr;
    IEnumMoniker *monikers = nullptr;
    IMediaEventSink *sink = nullptr;
    if (FAILED(GetRunningObjectTable(0, &rot))) return nullptr;
    char pid[32];
    snprintf(pid, sizeof pid, "pid %08lx", GetCurrentProcessId());
    if (SUCCEEDED(rot->EnumRunning(&monikers))) {
        IMoniker *m = nullptr;
        while (!sink && monikers->Next(1, &m, nullptr) == S_OK) {
            IBindCtx *ctx = nullptr;
            LPOLESTR name = nullptr;
            CreateBindCtx(0, &ctx);
            if (SUCCEEDED(m->GetDisplayName(ctx, nullptr, &name))) {
                char narrow[200] = "";
                WideCharToMultiByte(CP_ACP, 0, name, -1, narrow, sizeof narrow, nullptr, nullptr);
                IUnknown *object = nullptr;
                if (strstr(narrow, "FilterGraph") && strstr(narrow, pid) &&
                    SUCCEEDED(rot->GetObject(m, &object))) {
                    object->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void **>(&sink));
                    object->Release();
                }
                CoTaskMemFree(name);
            }
            ctx->Release();
            m->Release();
        }
        monikers->Release();
    }
    rot->Release();
    return sink;
}

class KetrelHost : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        CoInitialize(nullptr);
        std::string why;
        disc_ = DvdFixtureWindows(&why);
        ASSERT_FALSE(disc_.empty()) << why;
        ASSERT_EQ(S_OK, RegisterServer("Pirel.dll"));
        ASSERT_EQ(S_OK, RegisterServer("IvarelNavigator.dll"));
        SetDvdSetting("DriveLetter", &disc_, 0);
        SetDvdSetting("GraphEdit", nullptr, 1);
        ASSERT_TRUE(plugin_.Load(qvtest::BinaryPathWindows("Ketrel.dll").c_str()));
        host_ = CreateHostWindow();
    }
    void TearDown() override { plugin_.BLF_Terminate(); }
    // An engine playing the disc in its renderer window.
    void StartPlaying()
    {
        ASSERT_TRUE(plugin_.BLF_Initialize(host_, 0)) << Boxes();
        ASSERT_TRUE(plugin_.BLF_CreateOverlayWindow(host_, 0, 0, 640, 480)) << Boxes();
        ASSERT_TRUE(plugin_.BLF_Play()) << Boxes();
        EXPECT_EQ(kBlfStatusRunning, plugin_.BLF_GetStatus());
        ASSERT_TRUE(PumpUntil(
            [] {
                int d = 0;
                return plugin_.DVD_GetDomain(&d) && d == kDomainTitle;
            },
            5000));
    }
    std::string Boxes()
    {
        std::string all;
        for (const std::string &t : boxes_.Texts()) all += t + "\n";
        return all;
    }
    static int Value(BOOL (*get)(int *))
    {
        int v = -1;
        return get(&v) ? v : -1;
    }

    static PluginTable plugin_;
    static HWND host_;
    static std::string disc_;
    BoxWatcher boxes_;
};
PluginTable KetrelHost::plugin_;
HWND KetrelHost::host_ = nullptr;
std::string KetrelHost::disc_;

TEST_F(KetrelHost, PlaysTheFixtureDisc)
{
    ASSERT_NO_FATAL_FAILURE(StartPlaying());
    int min = -1, max = -1;
    EXPECT_EQ(1, Value(plugin_.DVD_GetTitle));
    // Playing since the start took a while (the plug-in waits 1.5 s): back to the first chapter.
    ASSERT_TRUE(plugin_.DVD_SetChapterInTitle(1, 1));
    EXPECT_TRUE(PumpUntil([] { return Value(plugin_.DVD_GetChapter) == 1; }, 3000));
    ASSERT_TRUE(plugin_.DVD_GetTitleMinMax(&min, &max));
    EXPECT_EQ(1, min);
    EXPECT_EQ(2, max);
    ASSERT_TRUE(plugin_.DVD_GetChapterMinMax(&min, &max));
    EXPECT_EQ(3, max);
    ASSERT_TRUE(plugin_.DVD_GetChapterMinMaxInTitle(2, &min, &max));
    EXPECT_EQ(2, max);

    // Chapters: before the first one the navigator refuses, which counts as done.
    EXPECT_TRUE(plugin_.BLF_Prev());
    EXPECT_EQ(1, Value(plugin_.DVD_GetChapter));
    EXPECT_TRUE(plugin_.BLF_Next());
    EXPECT_TRUE(PumpUntil([] { return Value(plugin_.DVD_GetChapter) == 2; }, 3000));
    EXPECT_TRUE(plugin_.BLF_Prev());
    EXPECT_TRUE(PumpUntil([] { return Value(plugin_.DVD_GetChapter) == 1; }, 3000));
    EXPECT_FALSE(plugin_.DVD_SetChapterInTitle(1, 0));
    EXPECT_FALSE(plugin_.DVD_SetChapterInTitle(1, 4));

    // Title time and a jump to a time in the title (into its second chapter).
    int length = 0;
    ASSERT_TRUE(plugin_.BLF_Get_Media_Time(&length));
    EXPECT_EQ(6000, length);
    EXPECT_FALSE(plugin_.BLF_Set_Play_Position(length + 1000));
    ASSERT_TRUE(plugin_.BLF_Set_Play_Position(3000));
    EXPECT_TRUE(PumpUntil([] { return Value(plugin_.BLF_Get_Play_Position) >= 3000; }, 3000));
    EXPECT_EQ(2, Value(plugin_.DVD_GetChapter));

    // Audio streams and their languages; sub-pictures off through stream 63.
    ASSERT_TRUE(plugin_.DVD_GetAudioStreamMinMax(&min, &max));
    EXPECT_EQ(0, min);
    EXPECT_EQ(1, max);
    ASSERT_TRUE(plugin_.DVD_SetAudioStream(1));
    EXPECT_EQ(1, Value(plugin_.DVD_GetAudioStream));
    EXPECT_FALSE(plugin_.DVD_SetAudioStream(2));
    char english[64] = "", french[64] = "";
    ASSERT_TRUE(plugin_.DVD_GetAudioLanguage(0, english, sizeof english));
    ASSERT_TRUE(plugin_.DVD_GetAudioLanguage(1, french, sizeof french));
    EXPECT_NE(std::string(english), std::string(french));
    EXPECT_NE(std::string::npos, std::string(french).find("Fr")) << french;
    ASSERT_TRUE(plugin_.DVD_SetSubpictureStream(63));
    EXPECT_EQ(63, Value(plugin_.DVD_GetSubpictureStream));

    // Menus move to the disc's menu domains and back.
    ASSERT_TRUE(plugin_.DVD_ShowTitleMenu());
    EXPECT_TRUE(PumpUntil([] { return Value(plugin_.DVD_GetDomain) == kDomainTitleMenu; }, 3000));
    ASSERT_TRUE(plugin_.DVD_ShowRootMenu());
    EXPECT_TRUE(PumpUntil([] { return Value(plugin_.DVD_GetDomain) == kDomainRootMenu; }, 3000));
    ASSERT_TRUE(plugin_.DVD_ResumeFromMenu());
    EXPECT_TRUE(PumpUntil([] { return Value(plugin_.DVD_GetDomain) == kDomainTitle; }, 3000));
    EXPECT_FALSE(plugin_.DVD_ResumeFromMenu());

    // Paused, the navigator's clock stands; a BCD time event 1:23:45 reads as 5,025,000 ms.
    ASSERT_TRUE(plugin_.BLF_Pause());
    EXPECT_EQ(kBlfStatusPaused, plugin_.BLF_GetStatus());
    IMediaEventSink *sink = RegisteredGraphSink();
    ASSERT_NE(nullptr, sink);
    ASSERT_EQ(S_OK, sink->Notify(EC_DVD_CURRENT_TIME, 0x00452301, 0));
    sink->Release();
    EXPECT_TRUE(PumpUntil([] { return Value(plugin_.BLF_Get_Play_Position) == 5025000; }, 3000))
        << Value(plugin_.BLF_Get_Play_Position);
    ASSERT_TRUE(plugin_.BLF_Pause());
    EXPECT_EQ(kBlfStatusRunning, plugin_.BLF_GetStatus());

    ASSERT_TRUE(plugin_.BLF_Stop());
    EXPECT_EQ(kBlfStatusStopped, plugin_.BLF_GetStatus());
    EXPECT_TRUE(boxes_.Texts().empty()) << Boxes();
}

TEST_F(KetrelHost, ProbeLeavesAPlayingEngineAlone)
{
    ASSERT_NO_FATAL_FAILURE(StartPlaying());
    EXPECT_FALSE(plugin_.BLF_CanInitialize(0));
    EXPECT_EQ(kBlfStatusRunning, plugin_.BLF_GetStatus());
    EXPECT_EQ(1, Value(plugin_.DVD_GetTitle));
    int ms = 0;
    EXPECT_TRUE(plugin_.BLF_Get_Media_Time(&ms));
    ASSERT_TRUE(plugin_.BLF_Terminate());
    // Without an engine the probe creates one of its own and ends it again.
    EXPECT_TRUE(plugin_.BLF_CanInitialize(0));
    EXPECT_FALSE(plugin_.BLF_CanInitialize(3));
    EXPECT_EQ(0, plugin_.BLF_GetStatus());
    EXPECT_FALSE(plugin_.BLF_Terminate());
}

TEST_F(KetrelHost, ErrorBoxesAreShownOneAtATime)
{
    ASSERT_NO_FATAL_FAILURE(StartPlaying());
    IMediaEventSink *sink = RegisteredGraphSink();
    ASSERT_NE(nullptr, sink);
    // Two errors pending at once: the second is handled after the first box is closed, not
    // from inside its message loop.
    sink->Notify(EC_DVD_ERROR, DVD_ERROR_Unexpected, 0);
    sink->Notify(EC_DVD_ERROR, DVD_ERROR_IncompatibleSystemAndDecoderRegions, 0);
    sink->Release();
    EXPECT_TRUE(PumpUntil([&] { return boxes_.Texts().size() >= 2; }, 15000)) << Boxes();
    Pump(300);
    std::vector<std::string> texts = boxes_.Texts();
    ASSERT_EQ(2u, texts.size()) << Boxes();
    EXPECT_EQ(1, boxes_.MostOpen());
    EXPECT_EQ(
        "The error occurred.|The unexpected error occurred. This DVD-Video disc is unreproducible.",
        texts[0]);
    EXPECT_EQ("The error occurred.|The region of a system and the region of a decoder are not in "
              "agreement.",
              texts[1]);
}

TEST_F(KetrelHost, AnswersWithoutAnEngine)
{
    int input = 0;
    EXPECT_TRUE(plugin_.BLF_GetVideoInputSource(&input));
    EXPECT_EQ(15, input);
    int caps = 0;
    ASSERT_NE(nullptr, plugin_.BLF_Get_Module_Info);
    EXPECT_TRUE(plugin_.BLF_Get_Module_Info(&caps));
    EXPECT_EQ(0x280000, caps);
    char name[32] = "";
    EXPECT_TRUE(plugin_.BLF_GetModuleName(name));
    EXPECT_STREQ("qpvdvd.dll", name);
    OverlayParamRange range = {};
    EXPECT_TRUE(plugin_.BLF_GetOverlayParamRange(kBlfParamBrightness, &range));
    EXPECT_EQ(16, range.max);
    EXPECT_FALSE(plugin_.BLF_Play());
    EXPECT_FALSE(plugin_.DVD_GetTitleMinMax(nullptr, nullptr));
    // No drive behind the letter: the door command fails.
    EXPECT_FALSE(plugin_.BLF_Eject('Q', 1));
}

}  // namespace
