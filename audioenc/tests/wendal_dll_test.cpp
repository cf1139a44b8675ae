// Loads Wendal.dll, binds its exports by ordinal (as the card driver library does) and
// checks a round trip of each layer through ffmpeg.
#include "MpegAudioEncode.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string.h>

namespace {

// The suite setup fills a static table of function pointers once, and both tests then read that
// table and the module handle. One test checks that an export's name and its ordinal lead to the
// same address; the other drives the table through EncodeStream, decodes the written file and
// holds the SNR of each channel to a floor. Nothing here unloads the module, so the pointers stay
// valid for both tests.
class WendalDll : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        module_ = LoadLibraryA("Wendal.dll");
        ASSERT_NE(nullptr, module_) << "LoadLibrary error " << GetLastError();
        api_.init = (decltype(api_.init))Ord(MPEGAUDIO_ORD_INIT);
        api_.term = (decltype(api_.term))Ord(MPEGAUDIO_ORD_TERM);
        api_.getFatalError = (decltype(api_.getFatalError))Ord(MPEGAUDIO_ORD_GET_FATAL_ERROR);
        api_.setInfo = (decltype(api_.setInfo))Ord(MPEGAUDIO_ORD_SET_INFO);
        api_.reset = (decltype(api_.reset))Ord(MPEGAUDIO_ORD_RESET);
        api_.setCategoryCode = (decltype(api_.setCategoryCode))Ord(MPEGAUDIO_ORD_SET_CATEGORY_CODE);
        api_.encode = (decltype(api_.encode))Ord(MPEGAUDIO_ORD_ENCODE);
        api_.flush = (decltype(api_.flush))Ord(MPEGAUDIO_ORD_FLUSH);
    }
    // Through void * so the cast to the real function type draws no warning.
    static void *Ord(int n) { return (void *)GetProcAddress(module_, MAKEINTRESOURCEA(n)); }
    static HMODULE module_;
    static WendalApi api_;
};
HMODULE WendalDll::module_;
WendalApi WendalDll::api_;

TEST_F(WendalDll, ExportsByNameMatchOrdinals)
{
    // The position gives the ordinal: names[0] goes with 1 and names[7] with 8, so the order must
    // follow the export numbering.
    const char *names[] = {"MpegAudioEncodeInit", "MpegAudioEncodeTerm",
                           "MpegAudioEncodeGetFatalError", "MpegAudioEncodeSetInfo",
                           "MpegAudioEncodeReset", "MpegAudioEncodeSetCategoryCode",
                           "MpegAudioEncode", "MpegAudioEncodeFlush"};
    for (int i = 0; i < 8; ++i) {
        void *byName = (void *)GetProcAddress(module_, names[i]);
        // Two failed lookups would both give null and compare equal below, so null is ruled out
        // first.
        EXPECT_NE(nullptr, byName) << names[i];
        EXPECT_EQ(byName, Ord(i + 1)) << names[i];
    }
    EXPECT_EQ(nullptr, Ord(9));
}

TEST_F(WendalDll, RoundTripThroughFfmpeg)
{
    struct Row { int layer, rate, kbps, mode; double minSnr; };
    const Row rows[] = {{2, 44100, 128, 0, 13}, {2, 22050, 64, 3, 11}, {1, 48000, 256, 1, 13},
                        {3, 44100, 128, 0, 14}, {3, 32000, 96, 3, 14}};
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "layer " << r.layer << " " << r.rate << " " << r.kbps);
        MpegAudioEncodeInfo info;
        memset(&info, 0, sizeof info);
        ASSERT_EQ(1, api_.setInfo(&info, r.layer, r.rate, r.kbps));
        // Set after setInfo, so that call cannot overwrite it. Mode 3 is the single-channel case
        // below.
        info.mode = r.mode;
        std::vector<int16_t> pcm = MakeSignal(Signal::Music, r.rate, r.rate * 3 / 4);
        std::vector<uint8_t> out;
        std::string err;
        ASSERT_TRUE(EncodeStream(api_, info, pcm, true, out, err)) << err;
        // Rows of the same layer share a file name, so each row is decoded before the next one
        // writes.
        std::string path = ScratchPath("dll" + std::to_string(r.layer) + ".mpa");
        ASSERT_TRUE(WriteFile(path, out));
        int channels = r.mode == 3 ? 1 : 2;
        std::vector<int16_t> dec;
        std::string ffErr;
        EXPECT_TRUE(Decode(path, channels, dec, ffErr));
        EXPECT_EQ("", ffErr);
        // For mode 3 only channel 0 of the two-channel input is the reference.
        for (int ch = 0; ch < channels; ++ch)
            EXPECT_GE(AlignedSnr(pcm, 2, ch, dec, channels, 2000, nullptr), r.minSnr) << ch;
    }
}

} // namespace
