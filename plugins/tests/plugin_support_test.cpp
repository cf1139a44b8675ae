// The plug-ins' support library: settings key table and defaults, on-screen text requests, graph
// helpers on Wine's filter graph, graph registration, Ivarel property setters, overlay key colours.
#include "TestKit.h"
#include "DshowHelpers.h"
#include "Ivarel.h"
#include "MixerControl.h"
#include "OverlayProbe.h"
#include "SettingsKey.h"
#include "TipText.h"
#include <control.h>
#include <uuids.h>
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

TEST(SettingsKey, IndexTableDefaultsAndValues)
{
    // Index 42 is not in the table and gets the same base path as 0 and 4. An empty and a null
    // sub-key both append nothing, not even a trailing backslash.
    struct Case {
        int index;
        const char *sub;
        HKEY root;
        const char *path;
    } cases[] = {
        {4, "KOV", HKEY_CURRENT_USER, "Software\\Quorvex\\Halyard\\Settings\\Dll\\KOV"},
        {0, "", HKEY_CURRENT_USER, "Software\\Quorvex\\Halyard\\Settings\\Dll"},
        {42, "DS", HKEY_CURRENT_USER, "Software\\Quorvex\\Halyard\\Settings\\Dll\\DS"},
        {5, nullptr, HKEY_CURRENT_USER, "Software\\Quorvex\\Halyard\\Settings\\Dll\\Video\\Player"},
        {6, "x", HKEY_CURRENT_USER,
         "Software\\Quorvex\\Halyard\\Settings\\Dll\\Video\\Recorder\\ClosedCaption\\x"},
        {7, "", HKEY_LOCAL_MACHINE, "Software\\Quorvex\\Halyard\\Settings"},
        {8, "", HKEY_LOCAL_MACHINE, "Software\\Quorvex\\Halyard\\Settings\\MPEG1 Coder"},
        {9, "", HKEY_CURRENT_USER, "Software\\Ivarel\\Common"},
        {10, "", HKEY_CURRENT_USER, "Software\\Quorvex\\Lumio7300\\lumdsr"},
    };
    // The static PathOf is enough here, so no key has to be opened under HKLM for rows 7 and 8.
    for (const Case &c : cases) {
        HKEY root;
        char path[512];
        SettingsKey::PathOf(c.index, c.sub, &root, path, sizeof path);
        EXPECT_EQ(c.root, root) << c.index;
        EXPECT_STREQ(c.path, path) << c.index;
    }
    // The constructor creates the key when it is missing, so the test needs no prepared registry.
    SettingsKey k(4, "SupportTest");
    ASSERT_TRUE(k.IsOpen());
    RegDeleteValueA(HKEY_CURRENT_USER, "x");  // nothing: values below are written fresh
    EXPECT_EQ(77u, k.GetDword("Missing", 77));
    k.SetDword("Number", 12);
    EXPECT_EQ(12u, k.GetDword("Number", 0));
    char text[261];
    // False reports that the value is missing, yet the buffer still receives the default.
    EXPECT_FALSE(k.GetString("MissingText", "fallback", text));
    EXPECT_STREQ("fallback", text);
    EXPECT_DOUBLE_EQ(2.5, k.GetDouble("MissingDouble", 2.5));
    // This key was never opened, so the read gives the default 5 although "Number" holds 12 in the
    // key above.
    SettingsKey closed;
    EXPECT_EQ(5u, closed.GetDword("Number", 5));
    closed.SetDword("Number", 1);  // ignored
}

// Strings stored without their terminator, at and past the 260 bytes read: what lands in the
// buffer is cut to fit it, and the bytes after it are untouched.
TEST(SettingsKey, StringReadsStayInsideTheirBuffer)
{
    // Opening through SettingsKey first makes sure that the key exists, because RegOpenKeyExA
    // below does not create it.
    SettingsKey k(4, "SupportTest");
    ASSERT_TRUE(k.IsOpen());
    HKEY raw = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER,
                                           "Software\\Quorvex\\Halyard\\Settings\\Dll\\SupportTest",
                                           0, KEY_SET_VALUE, &raw));
    // None of the lengths 259, 260 and 300 reaches the string's own terminator, so each value is
    // stored without one.
    const std::string bytes(300, 'p');
    for (DWORD n : {259u, 260u, 300u})
        RegSetValueExA(raw, ("Unterminated" + std::to_string(n)).c_str(), 0, REG_SZ,
                       reinterpret_cast<const BYTE *>(bytes.data()), n);
    RegCloseKey(raw);
    // With 259 bytes the terminator fits behind the text; with 260 it takes the place of the last
    // byte, leaving 259; 300 bytes exceed the read limit, so the call fails and the 3 characters
    // of "def" are copied.
    struct Case {
        DWORD stored;
        bool read;
        size_t length;  // of what a 260-byte buffer gets
    } cases[] = {{259, true, 259}, {260, true, 259}, {300, false, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        // The int follows the 260 bytes without padding, as 260 is a multiple of 4, so a write
        // even one byte too far changes it.
        struct {
            char text[260];
            int after;
        } field;
        // Filling with 'x' leaves no accidental zero byte, so a terminator found later was put
        // there by the read.
        memset(field.text, 'x', sizeof field.text);
        field.after = 0x01020305;
        std::string name = "Unterminated" + std::to_string(c.stored);
        EXPECT_EQ(c.read, k.GetString(name.c_str(), "def", field.text));
        EXPECT_EQ(0x01020305, field.after);
        EXPECT_EQ(c.length, strnlen(field.text, sizeof field.text));
        char small[8];
        k.GetString(name.c_str(), "default text", small);
        // Stored text and default are both longer than the buffer, so either way 7 characters and
        // a terminator remain.
        EXPECT_EQ(7u, strnlen(small, sizeof small));
    }
}

namespace {
std::vector<std::string> tipTexts;
std::vector<int> tipShows;
LRESULT CALLBACK ViewerProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_COPYDATA) {
        auto *cd = reinterpret_cast<COPYDATASTRUCT *>(l);
        // Identifier and size are both checked before the cast, so a foreign or shorter record is
        // not read as a TipTextRequest.
        if (cd->dwData == kTipTextCopyId && cd->cbData == sizeof(TipTextRequest)) {
            auto *r = static_cast<TipTextRequest *>(cd->lpData);
            // The bounded length keeps the copy inside the record even if the text has no
            // terminator.
            tipTexts.push_back(std::string(r->text, strnlen(r->text, sizeof r->text)));
            tipShows.push_back(r->showMs);
        }
        return TRUE;
    }
    return DefWindowProcA(h, m, w, l);
}
}  // namespace

TEST(TipText, ReachesTheViewerWindowWholeOrCutAt1023)
{
    // This must run before the window below exists, since SendTipText finds the viewer by its
    // class name alone.
    EXPECT_FALSE(SendTipText(nullptr, "no viewer", 0));
    HWND viewer = CreateWindowExA(
        0, qvtest::RegisterWindowClass(kViewerVideoWindowClass, ViewerProc), "", WS_POPUP, 0, 0, 10,
        10, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_TRUE(viewer);
    // 1023 characters just fill the field beside its terminator; 1500 must lose their last 477.
    std::string exact(1023, 'a'), longer(1500, 'b');
    EXPECT_TRUE(SendTipText(viewer, exact.c_str(), 0));
    EXPECT_TRUE(SendTipText(viewer, longer.c_str(), 3000));
    EXPECT_TRUE(SendTipText(viewer, "", -1));
    // The window belongs to this thread, so each send called ViewerProc directly and the records
    // are here without pumping. The refused first call left none.
    ASSERT_EQ(3u, tipTexts.size());
    EXPECT_EQ(exact, tipTexts[0]);
    EXPECT_EQ(std::string(1023, 'b'), tipTexts[1]);
    EXPECT_EQ(3000, tipShows[1]);
    EXPECT_EQ(-1, tipShows[2]);
    DestroyWindow(viewer);
}

TEST(DshowHelpers, PinsRegistrationAndTeardownOnAFilterGraph)
{
    CoInitialize(nullptr);
    {
        // The inner block ends the life of rot, declared further down, before CoUninitialize runs.
        IGraphBuilder *graph = nullptr;
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IGraphBuilder, reinterpret_cast<void **>(&graph)));
        IBaseFilter *source = nullptr;
        ASSERT_EQ(S_OK, AddFilterByClsid(graph, CLSID_AsyncReader, &source, L"Source"));
        // The file source has its output pin once it holds a file.
        std::string file = qvtest::FreshDirWindows("plugin_support_graph") + "data.bin";
        qvtest::WriteFileText(file, std::string(4096, 'x'));
        wchar_t wide[MAX_PATH];
        MultiByteToWideChar(CP_ACP, 0, file.c_str(), -1, wide, MAX_PATH);
        IFileSourceFilter *load = nullptr;
        ASSERT_EQ(S_OK,
                  source->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void **>(&load)));
        ASSERT_EQ(S_OK, load->Load(wide, nullptr));
        load->Release();
        // Direction 1 asks for outputs, as in PINDIR_OUTPUT. With index -1 the matching pins are
        // only counted; index 0 also hands out the first one, with a reference to release.
        PinQuery q;
        q.filter = source;
        q.direction = 1;
        q.connection = 1;
        q.index = -1;
        EXPECT_EQ(1, FindFilterPin(q)) << "one unconnected output, counted, none returned";
        IPin *pin = nullptr;
        q.index = 0;
        q.out = &pin;
        EXPECT_EQ(1, FindFilterPin(q));
        ASSERT_TRUE(pin);
        pin->Release();
        // The reader has no input pin. pin still holds the address released above, so finding it
        // null shows that a failed search clears the caller's pointer.
        q.direction = 0;
        q.out = &pin;
        EXPECT_EQ(0, FindFilterPin(q));
        EXPECT_EQ(nullptr, pin);
        EXPECT_FALSE(CountConnected(source, 1));
        // A query left at its defaults names no filter and must count 0 pins.
        PinQuery none;
        EXPECT_EQ(0, FindFilterPin(none));
        IBaseFilter *found = nullptr;
        EXPECT_FALSE(FindVideoRenderer(graph, &found));
        EXPECT_FALSE(HasOverlayMixer(graph));

        GraphRotEntry rot;
        // Add, Cookie and Remove are checked in turn; the second Remove shows that removing is
        // repeatable.
        EXPECT_TRUE(rot.Add(graph));
        EXPECT_NE(0u, rot.Cookie());
        EXPECT_TRUE(rot.Remove());
        EXPECT_TRUE(rot.Remove()) << "nothing registered";
        wchar_t name[64];
        // Graph address and process id are both padded to eight hex digits. RegisteredGraph in the
        // test host searches for this form, so the two must change together.
        GraphRotEntry::NameOf(reinterpret_cast<void *>(0x1234), 0xAB, name, 64);
        EXPECT_STREQ(L"FilterGraph 00001234 pid 000000ab", name);

        EXPECT_EQ(S_OK, RemoveAllFilters(graph));
        IEnumFilters *e = nullptr;
        ASSERT_EQ(S_OK, graph->EnumFilters(&e));
        IBaseFilter *left = nullptr;
        // Anything but S_OK means that the enumerator delivered no filter, so the graph is empty
        // although the test still holds its own reference to source.
        EXPECT_NE(S_OK, e->Next(1, &left, nullptr));
        e->Release();
        source->Release();
        graph->Release();

        FilterEntry *list = nullptr;
        // The odd starting value 7 shows that a null list leaves the count alone.
        int count = 7;
        EXPECT_TRUE(ReleaseFilterList(&list, &count)) << "a NULL list";
        EXPECT_EQ(7, count);
    }
    CoUninitialize();
}

namespace {
// An Ivarel configuration interface that records what it is given.
struct FakeConfig : IIvarelConfig {
    // The one configuration interface this object answers to besides IUnknown, so a setter asking
    // for another kind is refused.
    IID iid;
    std::vector<std::pair<LONG, LONG>> calls;
    LONG refs = 1;
    explicit FakeConfig(const IID &i) : iid(i) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **out) override
    {
        if (riid == iid || riid == IID_IUnknown) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++refs); }
    // The count is only kept, never acted on: the object lives on the test's stack and must not
    // delete itself.
    ULONG STDMETHODCALLTYPE Release() override { return ULONG(--refs); }
    HRESULT STDMETHODCALLTYPE SetValue(LONG code, LONG value) override
    {
        calls.push_back({code, value});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetValue(LONG code, LONG *value) override
    {
        // A caller asking for the image data must pass room for 64 bytes, not one LONG. Codes
        // other than these two are echoed as their own value, so a test can tell which code was
        // asked for.
        if (code == IvSCapConfig::kImageSize)
            *value = 64;
        else if (code == IvSCapConfig::kImageData)
            memset(value, 0x5A, 64);
        else
            *value = code;
        return S_OK;
    }
};
}  // namespace

TEST(Ivarel, SettersSendTheirCodesInOrder)
{
    // The setters pick their values from this one record: 2, 48000, 224, 0, 100 return below in
    // the audio calls, 2048, 1, 0, 0, 1 in the multiplexer calls, and 320 and 3000 as the first
    // and last video values.
    SoftwareEncoderConfig c{320, 240,   3000, 1, 15,  3,    8, 8, 2, 1, 4,  2,
                            2,   48000, 224,  0, 100, 2048, 1, 0, 0, 1, {}, {1, 0, 0}};
    FakeConfig audio(IID_IvarelAudioEncoderConfig);
    EXPECT_TRUE(SetAudioEncoderProperties(&audio, c));
    std::vector<std::pair<LONG, LONG>> want = {
        {257, 2}, {261, 48000}, {258, 224}, {259, 0}, {260, 87}};
    EXPECT_EQ(want, audio.calls) << "quality 100 is sent as 87";
    FakeConfig mux(IID_IvarelMultiplexerConfig);
    EXPECT_TRUE(SetMultiplexerProperties(&mux, c));
    // The order counts as well as the values: 515 is sent last, after 516 and 517.
    want = {{513, 2048}, {514, 1}, {516, 0}, {517, 0}, {515, 1}};
    EXPECT_EQ(want, mux.calls);
    FakeConfig video(IID_IvarelVideoEncoderConfig);
    EXPECT_TRUE(SetVideoEncoderProperties(&video, c));
    // For video the number of calls and the two ends of the sequence are checked, not each pair.
    ASSERT_EQ(14u, video.calls.size());
    EXPECT_EQ(std::make_pair(LONG(3), LONG(320)), video.calls.front());
    EXPECT_EQ(std::make_pair(LONG(17), LONG(3000)), video.calls.back());
    EXPECT_FALSE(SetVideoEncoderProperties(&mux, c)) << "no such interface: nothing set";
    // Still the five calls from before, so the refused setter sent nothing.
    EXPECT_EQ(5u, mux.calls.size());

    FakeConfig still(IID_IvSCapConfig);
    IvSCapConfig cap;
    EXPECT_EQ(0, cap.Set(IvSCapConfig::kInplace, 1)) << "not attached";
    ASSERT_TRUE(cap.Attach(&still));
    EXPECT_EQ(1, cap.Set(IvSCapConfig::kDeinterlace, 1));
    // The fake echoes unknown codes, so getting kScaling back shows that the code went through
    // unchanged.
    EXPECT_EQ(IvSCapConfig::kScaling, cap.Get(IvSCapConfig::kScaling));
    auto *image = static_cast<const uint8_t *>(cap.GetImage());
    ASSERT_TRUE(image);
    // Byte 63 is the last of the 64 the fake fills, so the image arrived in full.
    EXPECT_EQ(0x5A, image[63]);
    // The seven still-capture values: six set in the players' order, transform only kept.
    still.calls.clear();
    cap.Apply(StillCaptureConfig{11, 12, 13, 14, 15, 16, 17});
    // Each input value is different, which ties every code to its field. The fourth, 14, is the
    // one that is not sent.
    want = {{0x601, 15}, {0x604, 13}, {0x605, 17}, {0x602, 11}, {0x603, 12}, {0x609, 16}};
    EXPECT_EQ(want, still.calls);
    cap.Detach();
    // Back at the starting count of 1: what Attach took, Detach gave back.
    EXPECT_EQ(1, still.refs);
}

TEST(OverlayProbe, KeyColourForEachDepthAndAProbeThatEnds)
{
    uint32_t key = 0;
    // Magenta is full red and blue without green, so the key joins the red and blue masks: 0x7C00
    // with 0x001F gives 0x7C1F, and 0xF800 with 0x001F gives 0xF81F.
    EXPECT_TRUE(MagentaKeyFor(16, 0x7C00, 0x03E0, 0x001F, &key));
    EXPECT_EQ(0x7C1Fu, key);
    EXPECT_TRUE(MagentaKeyFor(16, 0xF800, 0x07E0, 0x001F, &key));
    EXPECT_EQ(0xF81Fu, key);
    EXPECT_TRUE(MagentaKeyFor(32, 0xFF0000, 0xFF00, 0xFF, &key));
    EXPECT_EQ(0xFF00FFu, key);
    // With 8 bits and no colour masks there is nothing to build a key from, so the call fails.
    EXPECT_FALSE(MagentaKeyFor(8, 0, 0, 0, &key));
    // Wine's display may or may not offer overlays; the probe answers either way and releases all.
    bool first = DisplayOverlayProbe();
    EXPECT_EQ(first, DisplayOverlayProbe());
}

TEST(MixerControl, PlaybackNameChoosesTheDevice)
{
    // An empty name and an unknown one both fall back to device 0.
    EXPECT_EQ(0u, MixerControl::DeviceForPlaybackName(""));
    EXPECT_EQ(0u, MixerControl::DeviceForPlaybackName("no such device at all"));
    MixerControl m;
    // Without a mixer device Open must fail, and the checks after this have no name to work with.
    if (mixerGetNumDevs() == 0) {
        EXPECT_FALSE(m.Open(nullptr));
        return;
    }
    ASSERT_TRUE(m.Open(nullptr));
    MIXERCAPSA caps{};
    mixerGetDevCapsA(0, &caps, sizeof caps);
    std::string mixed = caps.szPname;
    // Every second character is raised, so "abcd" becomes "AbCd". The cast to unsigned char is
    // needed because toupper is undefined for negative values, which characters above 127 can
    // have.
    for (size_t i = 0; i < mixed.size(); i += 2)
        mixed[i] = char(toupper(static_cast<unsigned char>(mixed[i])));
    EXPECT_EQ(0u, MixerControl::DeviceForPlaybackName(mixed.c_str())) << "case does not matter";
}
