// The input parameter dialog of a schedule item, opened and driven by messages under the test
// display: the values come from a parameter file or the application's settings, the processing
// radios and ghost check follow the record, and only OK changes the caller's record.
#include <gtest/gtest.h>
#include <string>
#include "TestKit.h"
#include "brakel.h"
#include "dialog_driver.h"
#include "inputparamdlg.h"
#include "libstate.h"
#include "strings.h"

using namespace brakel;
using namespace brakel_test;

namespace {

const char kRecorder[] = "SOFTWARE\\Quorvex\\PAVILO\\Settings\\dll\\Video\\Recorder\\QPVKOV";

InputPictureSettings Record(int mode, uint16_t r3c, uint16_t r3d)
{
    InputPictureSettings s{};
    s.brightness = 11, s.contrast = 22, s.hue = 33, s.saturation = 44, s.sharpness = 5,
    s.filter = 6;
    s.fYcNr = mode, s.w003c = r3c, s.w003d = r3d, s.fGR = 0, s.volume = 9;
    return s;
}

// The library as a board with or without the decoder chip and a ghost reducer reports itself.
void Board(bool chip, bool ghost)
{
    BRAKEL_InitValue(0x4, "KOV7200", chip ? 1 : 0);
    Lib().ghostReducer = ghost;
}

std::string ZunFile(const std::string &name, const std::string &text)
{
    std::string path = qvtest::OutputPathWindows(name);
    qvtest::WriteFileText(path, text);
    return path;
}

struct OpenDialog {
    OpenDialog(InputPictureSettings *record, int input)
        : run([record, input] { return (int)CInputParamDialog(record, input).Run(nullptr); }),
          dlg(run.WaitForDialog())
    {}
    ModalRun run;
    HWND dlg;
};

}  // namespace

// On a board with the chip only hue and saturation show numbers; a file saved on such a board
// loads, a radio chosen and OK give the caller the file's values with the chosen processing.
TEST(InputParamDialog, ChipBoardLoadsItsFileAndOkHandsTheValuesOver)
{
    Board(true, true);
    InputPictureSettings rec = Record(2, 25096, 2576);
    std::string zun = ZunFile("chip.zun",
                              "[INPUT]\r\nParamType=1\r\nHue=77\r\nSaturation=66\r\n"
                              "Brightness=120\r\nfYcNr=1\r\nfGR=1\r\n");
    OpenDialog d(&rec, 2);
    ASSERT_NE(nullptr, d.dlg) << d.run.Result() << " " << GetLastError();
    EXPECT_TRUE(ItemChecked(d.dlg, 14003));  // mode 2 with the high pair
    EXPECT_EQ("", ItemText(d.dlg, 3006));
    EXPECT_EQ("33", ItemText(d.dlg, 3008));
    EXPECT_EQ("44", ItemText(d.dlg, 3009));
    EXPECT_FALSE(ItemEnabled(d.dlg, 3160));
    EXPECT_TRUE(ItemEnabled(d.dlg, 3162));
    EXPECT_TRUE(ItemEnabled(d.dlg, 4075));  // tuner input with a ghost reducer

    PostMessageA(d.dlg, WM_COMMAND, 3145, 0);
    ASSERT_TRUE(ChooseFileInDialog(d.run, d.dlg, zun));
    EXPECT_TRUE(qvtest::WaitUntil([&] { return ItemText(d.dlg, 3008) == "77"; }, 5000));
    EXPECT_EQ("66", ItemText(d.dlg, 3009));
    EXPECT_EQ("", ItemText(d.dlg, 3006));
    EXPECT_TRUE(ItemChecked(d.dlg, 14001));
    EXPECT_TRUE(ItemChecked(d.dlg, 4075));
    Click(d.dlg, 14002);
    KeepScreenshot("input_param_dialog");
    Click(d.dlg, IDOK);
    ASSERT_TRUE(d.run.WaitForEnd());
    EXPECT_EQ(IDOK, d.run.Result());
    EXPECT_EQ(77, rec.hue);
    EXPECT_EQ(66, rec.saturation);
    EXPECT_EQ(120, rec.brightness);
    EXPECT_EQ(2, rec.fYcNr);
    EXPECT_EQ(24840, rec.w003c);
    EXPECT_EQ(2504, rec.w003d);
    EXPECT_EQ(1, rec.fGR);
    EXPECT_EQ(9, rec.volume);
}

// Files the dialog refuses, with the message of each; Cancel afterwards leaves the record.
TEST(InputParamDialog, RefusedFilesAndCancelLeaveTheRecord)
{
    const struct {
        bool chip;
        const char *text;  // null: a file of 32768 bytes
        UINT message;
    } cases[] = {
        {true, "[INPUT]\r\nParamType=0\r\nHue=1\r\n", 32928},
        {false, "[INPUT]\r\nParamType=1\r\nHue=1\r\n", 32928},
        {false, "", 32850},
        {false, nullptr, 32850},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text ? c.text : "32768 bytes");
        Board(c.chip, false);
        std::string body = c.text ? c.text : "[INPUT]\r\nHue=1\r\n" + std::string(32768 - 16, ';');
        std::string zun = ZunFile("refused.zun", body);
        InputPictureSettings rec = Record(0, 1, 2), before = rec;
        SeenMessages seen;
        OpenDialog d(&rec, 0);
        ASSERT_NE(nullptr, d.dlg) << d.run.Result() << " " << GetLastError();
        EXPECT_FALSE(ItemEnabled(d.dlg, 4075));  // composite input
        PostMessageA(d.dlg, WM_COMMAND, 3145, 0);
        ASSERT_TRUE(ChooseFileInDialog(d.run, d.dlg, zun));
        ASSERT_TRUE(qvtest::WaitUntil([&] { return !seen.Texts().empty(); }, 5000));
        EXPECT_EQ(LoadLibString(c.message), seen.Texts()[0]);
        EXPECT_EQ("33", ItemText(d.dlg, 3008));
        Click(d.dlg, IDCANCEL);
        ASSERT_TRUE(d.run.WaitForEnd());
        EXPECT_EQ(IDCANCEL, d.run.Result());
        EXPECT_EQ(0, memcmp(&rec, &before, sizeof rec));
    }
}

// A mode no radio stands for selects none, and OK without a choice keeps it and its pair; the
// application's values replace the picture values (the volume stays the caller's).
TEST(InputParamDialog, UnknownModeStaysAndApplicationValuesReplaceThePicture)
{
    Board(false, false);
    InputPictureSettings rec = Record(5, 100, 200);
    {
        OpenDialog d(&rec, 3);
        ASSERT_NE(nullptr, d.dlg);
        for (int id = 14000; id <= 14003; ++id) {
            EXPECT_FALSE(ItemChecked(d.dlg, id)) << id;
            EXPECT_FALSE(ItemEnabled(d.dlg, id)) << id;  // no chip
        }
        EXPECT_EQ("11", ItemText(d.dlg, 3006));
        Click(d.dlg, IDOK);
        ASSERT_TRUE(d.run.WaitForEnd());
    }
    EXPECT_EQ(5, rec.fYcNr);
    EXPECT_EQ(100, rec.w003c);
    EXPECT_EQ(200, rec.w003d);

    std::string tuner = std::string(kRecorder) + "\\TUNER";
    ASSERT_TRUE(qvtest::SetRegistryDword(HKEY_CURRENT_USER, tuner, "InputHue", 91));
    ASSERT_TRUE(qvtest::SetRegistryDword(HKEY_CURRENT_USER, tuner, "InputVolume", 3));
    InputPictureSettings expected{};
    ReadInputPictureKeys(3, &expected, nullptr);
    {
        OpenDialog d(&rec, 3);
        ASSERT_NE(nullptr, d.dlg);
        Click(d.dlg, 4000);
        EXPECT_EQ("91", ItemText(d.dlg, 3008));
        Click(d.dlg, IDOK);
        ASSERT_TRUE(d.run.WaitForEnd());
    }
    RegDeleteKeyA(HKEY_CURRENT_USER, tuner.c_str());
    EXPECT_EQ(91, rec.hue);
    EXPECT_EQ(expected.brightness, rec.brightness);
    EXPECT_EQ(expected.fYcNr, rec.fYcNr);
    EXPECT_EQ(9, rec.volume);
}
