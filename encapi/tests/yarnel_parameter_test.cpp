/*
 * Sets parameters through the ENC_ and TUNER_ entry points and checks what comes back from the
 * matching getter or what the fake driver was handed. A failing call returns 1, and an ENC_ call
 * also leaves an error number in the client's slot that ENC_Get_Last_Error takes away, so the
 * number is read right after the call that caused it. A table of closures covers clamps and
 * refusals on one client. The tests after it cover record layouts, pointers into unreadable
 * memory, the overlay window, the tuner and exceptions thrown inside the driver.
 */
#include "TestKit.h"
#include "YarnelFixture.h"
#include <cstring>
#include <functional>

namespace {

// Reading takes the number out of the slot, so calling this twice for one failure would give 0 the
// second time.
uint32_t Status(uint32_t h)
{
    // The error is read once; the extended status is read through a DVD-mode-free path: the table.
    return static_cast<uint32_t>(ENC_Get_Last_Error(h));
}

}  // namespace

// Clamps and refusals: each row sets a record and either reads back the stored value or expects
// the error number.
TEST_F(YarnelTest, ParameterClampsAndRefusals)
{
    // One client serves every row, so rows are not independent: a stored setting stays in force
    // for the rows after it.
    uint32_t h = NewClient();
    // error is compared only when result is not 0, and expected only when readBack holds a
    // function. Rows that fail therefore leave readBack null and expected 0.
    struct Case {
        const char *what;
        std::function<int()> call;
        int result, error;
        std::function<int()> readBack;
        int expected;
    };
    // The getter's own result is not checked: if it failed, the zeroed record would give 0, which
    // no audio row expects.
    auto audioRate = [h] {
        Audio_Param p{};
        ENC_Get_Audio_Param(h, &p);
        return p.bitRate;
    };
    // Nothing is limited here, so out-of-range values reach the library as they stand.
    auto setAudio = [h](int coding, int channels, int rate) {
        Audio_Param p{coding, channels, rate};
        return ENC_Set_Audio_Param(h, &p);
    };
    // The arguments are not in record order: simple is the second field and size the fourth. Both
    // rates stay at 4000000 so that a refusal comes from the three values under test.
    auto setVideo = [h](int mpeg1, int size, int simple) {
        Video_Param p{mpeg1, simple, 0, size, 0, 0, 4000000, 4000000};
        return ENC_Set_Video_Param(h, &p);
    };
    // The record itself is good: BufferStreamingRecordsRoundDown has the same one accepted in
    // media mode 2, so the error 2 expected here comes from the mode.
    auto bss = [h](int size) {
        BSS_Parameter p{1, nullptr, size, 4, 0};
        return ENC_Set_BSS_Parameter(h, &p);
    };
    // The table pointer is null in both rows that use this. Count 0 is accepted with it, count 11
    // is refused with 18.
    auto vob = [h](int count) {
        VOB_Param p{1, 0, nullptr, count, nullptr};
        return ENC_Set_VOB_Param(h, &p);
    };
    // Starts from the client's current record so that the fields not set here keep valid values.
    // The height is fixed at 600, above both the 480 and the 240 limit, so the same call serves
    // the width rows and the height rows.
    auto encodeEx = [h](int rate, int convert, int width) {
        Video_Encode_Parameter_Ex p{};
        ENC_Get_Video_Encode_Parameter_Ex(h, &p);
        p.V_CodingMode = 2;
        p.Bitrate = rate;
        p.ConvertType = convert;
        p.Width = static_cast<uint16_t>(width);
        p.Height = 600;
        return ENC_Set_Video_Encode_Parameter_Ex(h, &p);
    };
    // Field 0 is the bit rate, 1 the width, 2 the height, and other numbers give the conversion
    // type.
    auto readEx = [h](int field) {
        Video_Encode_Parameter_Ex p{};
        ENC_Get_Video_Encode_Parameter_Ex(h, &p);
        return field == 0   ? p.Bitrate
               : field == 1 ? p.Width
               : field == 2 ? p.Height
                            : p.ConvertType;
    };
    // The record starts at -1 throughout, so a getter that wrote nothing cannot pass for zeros.
    // The row for item 32 ORs three fields, which gives 0 only if each of them is 0.
    auto range = [h](int item, int field) {
        Video_Parameter_Range_Ex r{-1, -1, -1, -1};
        ENC_Get_Video_Parameter_Range_Ex(h, item, &r);
        return field == 0   ? r.supported
               : field == 1 ? r.minimum
               : field == 2 ? r.maximum
                            : r.defaultValue;
    };
    // The audio rows show that the limit depends on the coding and is not always a plain ceiling.
    // Coding 0 turns 1000000 into 768000 yet keeps 1536000, codings 3 and 2 cut 500000 to 448000
    // and 384000, and coding 1 raises 1000 to 64000. The closures capture the helpers by
    // reference, so the table must not outlive this function.
    Case cases[] = {
        {"audio coding 0 at 1000000", [&] { return setAudio(0, 1, 1000000); }, 0, 0, audioRate,
         768000},
        {"audio coding 0 at 1536000", [&] { return setAudio(0, 1, 1536000); }, 0, 0, audioRate,
         1536000},
        {"audio coding 3 at 500000", [&] { return setAudio(3, 1, 500000); }, 0, 0, audioRate,
         448000},
        {"audio coding 2 at 500000", [&] { return setAudio(2, 1, 500000); }, 0, 0, audioRate,
         384000},
        {"audio coding 1 at 1000", [&] { return setAudio(1, 1, 1000); }, 0, 0, audioRate, 64000},
        {"audio channels 3", [&] { return setAudio(1, 3, 224000); }, 1, 5, nullptr, 0},
        {"audio coding 4", [&] { return setAudio(4, 1, 224000); }, 1, 18, nullptr, 0},
        {"MPEG-1 with size 5", [&] { return setVideo(1, 5, 0); }, 1, 18, nullptr, 0},
        {"MPEG-1 simple profile", [&] { return setVideo(1, 6, 1); }, 1, 18, nullptr, 0},
        {"MPEG flag 2", [&] { return setVideo(2, 1, 0); }, 1, 18, nullptr, 0},
        {"MPEG-1 size 6", [&] { return setVideo(1, 6, 0); }, 0, 0,
         [h] {
             // The rows above refuse size 5, and size 6 with the simple flag. Size 6 without that
             // flag is accepted and must come back unchanged.
             Video_Param p{};
             ENC_Get_Video_Param(h, &p);
             return p.sizeCode;
         },
         6},
        {"VOB table count 11", [&] { return vob(11); }, 1, 18, nullptr, 0},
        {"VOB table count 0 without table", [&] { return vob(0); }, 0, 0, nullptr, 0},
        {"BSS outside media mode 2", [&] { return bss(5000); }, 1, 2, nullptr, 0},
        {"bit rate limited, full size", [&] { return encodeEx(20000000, 0, 720); }, 0, 0,
         [&] { return readEx(0); }, 15000000},
        {"full size width clamped", [&] { return encodeEx(6000000, 0, 800); }, 0, 0,
         [&] { return readEx(1); }, 720},
        {"full size height clamped NTSC", [&] { return encodeEx(6000000, 0, 720); }, 0, 0,
         [&] { return readEx(2); }, 480},
        {"SIF clamps width", [&] { return encodeEx(6000000, 1, 720); }, 0, 0,
         [&] { return readEx(1); }, 352},
        {"SIF clamps height", [&] { return encodeEx(6000000, 1, 720); }, 0, 0,
         [&] { return readEx(2); }, 240},
        {"format 7 becomes full", [&] { return encodeEx(6000000, 7, 720); }, 0, 0,
         [&] { return readEx(3); }, 0},
        {"range item 32 all zero", [] { return 0; }, 0, 0,
         [&] { return range(32, 0) | range(32, 2) | range(32, 3); }, 0},
        {"range item 4 default", [] { return 0; }, 0, 0, [&] { return range(4, 3); }, 68},
        {"audio format 3", [h] { return ENC_Set_Audio_Format(h, 3); }, 1, 18, nullptr, 0},
        {"overlay frame size 5", [h] { return TUNER_SET_OverlayFrameSize(h, 5, nullptr); }, 1, 0,
         nullptr, 0},
        {"split format with a stray conversion",
         [h] { return ENC_Set_Split_Mode(h, 1 << 20, "%s%n%d"); }, 1, 18, nullptr, 0},
        {"split format without a counter",
         [h] { return ENC_Set_Split_Mode(h, 1 << 20, "%s.part"); }, 1, 18, nullptr, 0},
        {"split format counter first", [h] { return ENC_Set_Split_Mode(h, 1 << 20, "%03d%s"); }, 1,
         18, nullptr, 0},
        {"split format accepted", [h] { return ENC_Set_Split_Mode(h, 1 << 20, "%s.%03d"); }, 0, 0,
         nullptr, 0},
        {"empty movie file in media mode 0", [h] { return ENC_Set_Movie_File(h, 0, ""); }, 1, 18,
         nullptr, 0},
        {"null movie file in media mode 0", [h] { return ENC_Set_Movie_File(h, 0, nullptr); }, 1,
         18, nullptr, 0},
        {"missing command script",
         [h] { return ENC_Set_Video_Encode_File(h, "Z:\\no\\such\\file.txt"); }, 1, 18, nullptr, 0},
    };
    // Rows run in table order, each as call, error, read-back, so that the error is read before
    // another ENC_ call can touch the slot.
    for (const Case &c : cases) {
        // The overlay row with size 5 must be refused before the driver is called, so the count
        // has to be the same after each row.
        int before = fake->CountCalls("TunerSetOverlayFrameSize");
        EXPECT_EQ(c.result, c.call()) << c.what;
        if (c.result) {
            EXPECT_EQ(c.error, Status(h)) << c.what;
        } else {
            // The slot is emptied after a success too. Otherwise a leftover number could show up
            // in a later row, such as the overlay row, which fails but expects 0.
            ENC_Get_Last_Error(h);
        }
        // A std::function made from nullptr is empty and tests false, which is how rows without a
        // read-back are passed over.
        if (c.readBack) {
            EXPECT_EQ(c.expected, c.readBack()) << c.what;
        }
        EXPECT_EQ(before, fake->CountCalls("TunerSetOverlayFrameSize")) << c.what;
    }
}

// Covers how records cross the interface: which bytes a getter writes, how unusable pointers are
// refused, and which data the library copies from the caller.
TEST_F(YarnelTest, RecordsAndBadPointers)
{
    uint32_t h = NewClient();
    // Enc_Spec: only the described bytes change.
    uint8_t encBlock[kEncSpecBytes];
    // The fill makes untouched bytes recognisable: those that the getter leaves alone still read
    // 0xAA afterwards.
    memset(encBlock, 0xAA, sizeof encBlock);
    ASSERT_EQ(0, ENC_Get_Enc_Spec(h, encBlock));
    for (int keep : {2, 3, 7, 19, 23, 33, 34, 35, 37})
        EXPECT_EQ(0xAA, encBlock[keep]) << "byte " << keep;
    // Byte 54 is changed only in part: 0xAA becomes 0xAF, so bits 0 and 2 are set and the other
    // bits keep the fill. Byte 55 lies past the described part and must stay whole.
    EXPECT_EQ(0xAF, encBlock[55 - 1] | 0);
    EXPECT_EQ(0xAA, encBlock[55]);
    uint32_t r;
    // Copied out because the block is a plain byte array with no alignment promised for a 32-bit
    // read.
    memcpy(&r, encBlock + 28, 4);
    EXPECT_EQ(9800000u, r);

    // Null and short pointers: error 18, nothing written outside.
    EXPECT_EQ(1, ENC_Get_Video_Param(h, nullptr));
    EXPECT_EQ(18, ENC_Get_Last_Error(h));
    uint8_t *page = static_cast<uint8_t *>(VirtualAlloc(nullptr, 8192, MEM_COMMIT, PAGE_READWRITE));
    DWORD old;
    // The second page becomes unreadable, so a record placed 40 bytes before the boundary starts
    // in good memory and ends in bad. Checking only its first byte would let the getter fault
    // halfway.
    VirtualProtect(page + 4096, 4096, PAGE_NOACCESS, &old);
    EXPECT_EQ(1, ENC_Get_Video_Encode_Parameter_Ex(
                     h, reinterpret_cast<Video_Encode_Parameter_Ex *>(page + 4096 - 40)));
    EXPECT_EQ(18, ENC_Get_Last_Error(h));
    EXPECT_EQ(1, ENC_Get_Movie_File(h, 0, reinterpret_cast<char *>(page + 4096 - 100)));
    // Fresh pages are zero, so a 0 here shows that the refused call did not begin to fill the 100
    // usable bytes.
    EXPECT_EQ(0, page[4096 - 100]);
    VirtualFree(page, 0, MEM_RELEASE);

    // Video_Parameter: clamps and the input and standard codes.
    Video_Parameter vp{1, 2, -1, 500, -500, 20, 1};
    ASSERT_EQ(0, ENC_Set_Video_Parameter(h, &vp));
    // The driver has its own numbering: input 2 reaches it as 8, while the getter further down
    // still gives the caller's 2.
    EXPECT_EQ(3, fake->lastVideoSettings.standard);
    EXPECT_EQ(8, fake->lastVideoSettings.input);
    Video_Parameter back{};
    ENC_Get_Video_Parameter(h, &back);
    // Taken as unsigned, -1 is the largest value and lands on the upper limit 255. Hue is compared
    // with its sign, so -500 stops at -128.
    EXPECT_EQ(255, back.brightness);  // unsigned comparison
    EXPECT_EQ(127, back.contrast);
    EXPECT_EQ(-128, back.hue);
    EXPECT_EQ(2, back.input);

    // VOB_Param is copied; the getter gives the pointers 0.
    std::vector<uint8_t> block(kVobBlockBytes, 7), table(2 * kVobTableEntryBytes - 8, 9);
    // The table is 8 bytes shorter than two full entries and must still be accepted with count 2.
    // Copying two whole entries would read past the vector.
    VOB_Param vob{1, 1, block.data(), 2, table.data()};
    ASSERT_EQ(0, ENC_Set_VOB_Param(h, &vob));
    VOB_Param got{};
    ASSERT_EQ(0, ENC_Get_VOB_Param(h, &got));
    EXPECT_EQ(2, got.tableCount);
    EXPECT_EQ(nullptr, got.table);
    EXPECT_EQ(nullptr, got.block);

    // The split format is copied: the caller's buffer may change before the recording starts,
    // which hands the multiplexer the copy and the size rounded down to 64 KB.
    char format[16] = "%s.%03d";
    ASSERT_EQ(0, ENC_Set_Split_Mode(h, 100000, format));
    strcpy(format, "garbage");
    ASSERT_EQ(0,
              ENC_Set_Movie_File(
                  h, 0, (qvtest::FreshDirWindows("RecordsAndBadPointers") + "split.mpg").c_str()));
    // The one-second limit ends the recording, so no stop call is needed.
    ASSERT_EQ(0, ENC_Set_Record_Time(h, 1, 1));
    ASSERT_EQ(0, ENC_Init_Movie(h));
    ASSERT_EQ(0, ENC_Record_Movie(h, 0)) << ENC_Get_Last_Error(h);
    int state = 0;
    // The comma expression refreshes state before each comparison. State 3 means idle, and the
    // loop gives up after 300 waits of 50 ms, about 15 s.
    for (int i = 0; i < 300 && (ENC_Get_Status(h, &state), state != 3); ++i) Sleep(50);
    // 100000 holds one whole unit of 65536, and the remaining 34464 bytes are dropped.
    EXPECT_EQ(65536u, fake->lastMuxOptions.splitSize);
    EXPECT_EQ("%s.%03d", fake->lastNameFormat);
}

// Needs a client in media mode 2, since other modes refuse the record. 5000 bytes come back as
// 4096, while the buffer count is left as given.
TEST_F(YarnelTest, BufferStreamingRecordsRoundDown)
{
    uint32_t h = NewClient(2);
    BSS_Parameter p{1, nullptr, 5000, 4, 0};
    ASSERT_EQ(0, ENC_Set_BSS_Parameter(h, &p));
    BSS_Parameter back{};
    ASSERT_EQ(0, ENC_Get_BSS_Parameter(h, &back));
    EXPECT_EQ(4096, back.bufferSize);
    EXPECT_EQ(4, back.bufferCount);
}

// Follows one window through its life: the getter fails before creation, creation succeeds once,
// and after the destroy call the getter fails again.
TEST_F(YarnelTest, OverlayWindow)
{
    uint32_t h = NewClient();
    HWND w = reinterpret_cast<HWND>(1);
    EXPECT_EQ(1, ENC_Get_Overlay_Window(h, &w));  // no controller
    ASSERT_EQ(0, ENC_Create_Overlay_Window(h, nullptr, &w, 0, 0, 640, 600))
        << ENC_Get_Last_Error(h);
    ASSERT_NE(nullptr, w);
    RECT rc;
    GetWindowRect(w, &rc);
    // 600 lines were asked for and 480 are granted. GetWindowRect measures the whole window, so a
    // frame or caption would add to this number.
    EXPECT_EQ(480, rc.bottom - rc.top);
    HWND again;
    // A client holds one overlay window at a time. The second request is refused with 2 even
    // though its size fits.
    EXPECT_EQ(1, ENC_Create_Overlay_Window(h, nullptr, &again, 0, 0, 640, 480));
    EXPECT_EQ(2, ENC_Get_Last_Error(h));
    // Left and right are both 100, so the rectangle has no width although it is 100 high.
    Overlay_Rect empty{100, 100, 100, 200};
    EXPECT_EQ(1, ENC_Set_Overlay_Rect(h, &empty));
    EXPECT_EQ(18, ENC_Get_Last_Error(h));
    Overlay_Rect big{0, 0, 800, 600}, got{};
    ASSERT_EQ(0, ENC_Set_Overlay_Rect(h, &big));
    ASSERT_EQ(0, ENC_Get_Overlay_Rect(h, &got));
    EXPECT_EQ(720, got.right);
    EXPECT_EQ(480, got.bottom);
    ASSERT_EQ(0, ENC_Destroy_Overlay_Window(h));
    EXPECT_EQ(1, ENC_Get_Overlay_Window(h, &w));
}

TEST_F(YarnelTest, TunerCalls)
{
    uint32_t h = NewClient();
    Tuner_Channel_Info info{};
    DrvTunerInfo fakeInfo{};
    ASSERT_EQ(0, TUNER_SELECT_Channel(h, 12, 0x41, &info, 0));
    EXPECT_EQ(12, info.channel);
    // Only the upper 16 bits of band are compared, and they must hold 1.
    EXPECT_EQ(0x10000u, info.band & 0xFFFF0000u);
    EXPECT_EQ(12, fake->TunedChannel());
    int mode = -1;
    // This goes around the library, which last selected 12 itself. If the audio query tuned again,
    // the fake would end on 12 instead of 30.
    fake->TunerSelectChannel(nullptr, 30, 1, &fakeInfo, 0);  // tuned elsewhere behind our back
    ASSERT_EQ(0, TUNER_GET_AudioMode(h, &mode));
    EXPECT_EQ(64, mode);
    EXPECT_EQ(30, fake->TunedChannel());  // the audio query asks without tuning
    // The channel number 0 is what gets refused, not the null info pointer: the recording tests
    // select channel 12 with a null pointer and succeed.
    EXPECT_EQ(1, TUNER_SELECT_Channel(h, 0, 0x41, nullptr, 0));
    EXPECT_EQ(1, TUNER_SELECT_Channel(55, 3, 0x41, nullptr, 0));  // no client
}

// The export guard: an exception inside an entry point becomes the interface's failure (1, and
// for an ENC_ call its error number in the client's slot) and leaves the client usable.
TEST_F(YarnelTest, ExceptionsBecomeErrorNumbers)
{
    uint32_t h = NewClient();
    Video_Parameter vp{};
    // The settings come from the client itself, so setting them again is valid and a failure can
    // come only from the thrown exception.
    ASSERT_EQ(0, ENC_Get_Video_Parameter(h, &vp));
    struct Case {
        const char *driverCall;
        // Chooses the exception type, which decides the number: bad_alloc is stored as 16,
        // runtime_error as 2.
        bool badAlloc;
        bool tuner;
        int error;  // stored for the client; 0 for TUNER_ calls, which keep nothing
    } cases[] = {
        {"SetVideoSettings", true, false, 16},
        {"SetVideoSettings", false, false, 2},
        {"TunerSetOverlayFrameSize", true, true, 0},
        {"TunerSetOverlayFrameSize", false, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.driverCall) + (c.badAlloc ? " bad_alloc" : " runtime_error"));
        fake->throwBadAlloc = c.badAlloc;
        // Arms a single throw: the fake empties the name when it throws, so the repeated call at
        // the end of the loop goes through.
        fake->throwIn = c.driverCall;
        int previous = -1;
        if (c.tuner) {
            EXPECT_EQ(1, TUNER_SET_OverlayFrameSize(h, 1, &previous));
        } else {
            EXPECT_EQ(1, ENC_Set_Video_Parameter(h, &vp));
            EXPECT_EQ(c.error, ENC_Get_Last_Error(h));
        }
        // Without this check a call that returned 1 for some other reason, before reaching the
        // driver, would look like a caught exception.
        EXPECT_TRUE(fake->throwIn.empty()) << "the driver call was not reached";
        // Nothing stays locked or half done: the same call succeeds next time.
        if (c.tuner)
            EXPECT_EQ(0, TUNER_SET_OverlayFrameSize(h, 1, &previous));
        else
            EXPECT_EQ(0, ENC_Set_Video_Parameter(h, &vp)) << ENC_Get_Last_Error(h);
    }
}
