// The exports of the built Ketrel.dll, listed by objdump, against the contract's names for the
// DVD plug-in: undecorated, every one present, nothing more.
#include "TestKit.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Runs objdump on the host and picks the names out of its text, returning them sorted. If the
// table isn't found the list is empty, so the comparison in the test fails rather than passing
// unnoticed.
std::vector<std::string> ExportsOf(const std::string &dll)
{
    bool ok = false;
    // LC_ALL=C keeps objdump's headings untranslated, since the loop below looks for an English
    // one. The quotes keep a path with blanks in one piece.
    std::string out =
        qvtest::RunHostText("LC_ALL=C i686-w64-mingw32-objdump -p '" + dll + "'", &ok, 30000);
    // An EXPECT, because gtest's ASSERT macros return without a value and can't be used in a
    // function that returns a vector. The parsing goes on after a failure, and the output is shown
    // with it.
    EXPECT_TRUE(ok) << out;
    // The name table: "[Ordinal/Name Pointer] Table" then lines "\t[   n] name" up to a blank line.
    std::vector<std::string> names;
    std::istringstream in(out);
    std::string line;
    // False until the heading has been seen; from then on each line is either a name or the end of
    // the table.
    bool inTable = false;
    while (std::getline(in, line)) {
        // Searched for within the line, so further text around the heading does no harm. The
        // heading holds "] " itself, and without the continue it would be read as an export called
        // "Table".
        if (line.find("[Ordinal/Name Pointer] Table") != std::string::npos) {
            inTable = true;
            continue;
        }
        // objdump prints much else before the names, such as the export address table, whose rows
        // have bracketed numbers too. Those rows must not be taken for names.
        if (!inTable) continue;
        // For a line "\t[   3] BLF_Play" the bracket is found at index 6, and the name is what
        // follows from index 8 on.
        size_t close = line.find("] ");
        // A blank line or one without a bracketed number ends the table. Leaving here keeps later
        // sections out of the list, and it also means that the substr below always has a valid
        // position.
        if (line.empty() || close == std::string::npos) break;
        // The rest of the line is taken as it stands, so a decorated name such as "_BLF_Play@0"
        // stays decorated and fails the comparison.
        names.push_back(line.substr(close + 2));
    }
    // Duplicates are kept, so a name listed twice would also be noticed.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// Compares the two sorted lists as a whole, so a missing, an additional or a differently spelt
// export each make it fail. An export added to or removed from the DLL on purpose needs the same
// change in this list.
TEST(KetrelExports, MatchTheDvdPluginsContract)
{
    // The order here is free, as the list is sorted before use, but each name may stand only once.
    std::vector<std::string> want = {"BLF_Initialize",
                                     "BLF_Terminate",
                                     "BLF_CanInitialize",
                                     "BLF_SetMediaFile",
                                     "BLF_CreateOverlayWindow",
                                     "BLF_DestroyOverlayWindow",
                                     "BLF_MoveOverlayWindow",
                                     "BLF_GetOverlayWindow",
                                     "BLF_Play",
                                     "BLF_Stop",
                                     "BLF_Pause",
                                     "BLF_Back",
                                     "BLF_Rew",
                                     "BLF_Ff",
                                     "BLF_Set_Rate",
                                     "BLF_Step",
                                     "BLF_Prev",
                                     "BLF_Next",
                                     "BLF_Get_Media_Time",
                                     "BLF_Set_Play_Position",
                                     "BLF_Get_Play_Position",
                                     "BLF_GetStatus",
                                     "BLF_Can_Command",
                                     "BLF_Get_Video_Size",
                                     "BLF_GetFileTime",
                                     "BLF_DeleteImage",
                                     "BLF_GetImage",
                                     "BLF_GetVideoInputSource",
                                     "BLF_GetOverlayParam",
                                     "BLF_GetOverlayParamRange",
                                     "BLF_Get_Module_Info",
                                     "BLF_GetModuleName",
                                     "BLF_Eject",
                                     "BLF_SetupDialog",
                                     "BLF_GetVolume",
                                     "DS_SetUseIvSCapFlag",
                                     "DS_SetConfig_IvSCap",
                                     "DVD_SetFlag_MsNavOnly",
                                     "DVD_SetFlag_UseIvNav",
                                     "DVD_ShowRootMenu",
                                     "DVD_ShowTitleMenu",
                                     "DVD_ShowAngleMenu",
                                     "DVD_ShowAudioMenu",
                                     "DVD_ShowChapterMenu",
                                     "DVD_ShowSubpictureMenu",
                                     "DVD_ResumeFromMenu",
                                     "DVD_ReturnFromSubmenu",
                                     "DVD_GetAngleMinMax",
                                     "DVD_SetAngle",
                                     "DVD_GetAngle",
                                     "DVD_GetChapterMinMaxInTitle",
                                     "DVD_GetChapterMinMax",
                                     "DVD_SetChapterInTitle",
                                     "DVD_SetChapter",
                                     "DVD_SetTitle",
                                     "DVD_GetChapter",
                                     "DVD_GetTitle",
                                     "DVD_GetTitleMinMax",
                                     "DVD_SaveBookmark",
                                     "DVD_RestoreBookmark",
                                     "DVD_SetDisplayMode",
                                     "DVD_SetAudioStream",
                                     "DVD_GetAudioStream",
                                     "DVD_GetAudioStreamMinMax",
                                     "DVD_SetSubpictureStream",
                                     "DVD_GetSubpictureStream",
                                     "DVD_GetSubpictureStreamMinMax",
                                     "DVD_GetAudioLanguage",
                                     "DVD_GetSubpictureLanguage",
                                     "DVD_GetDomain",
                                     "DVD_GetMenuId",
                                     "DVD_GetCurrentUOPS",
                                     "BLF_SetOverlayParam",
                                     "BLF_Activate",
                                     "BLF_Backward_Scan",
                                     "BLF_Button_Activate",
                                     "BLF_Button_Select",
                                     "BLF_Change_Angle",
                                     "BLF_Change_Audio",
                                     "BLF_Change_SP",
                                     "BLF_Change_Title",
                                     "BLF_Forward_Scan",
                                     "BLF_GetDefaultDrive",
                                     "BLF_Get_Angle_Status",
                                     "BLF_Get_Audio_Status",
                                     "BLF_Get_Menu_Status",
                                     "BLF_Get_PTT_Status",
                                     "BLF_Get_Repeat",
                                     "BLF_Get_SP_Status",
                                     "BLF_Get_Title_Status",
                                     "BLF_MenuCall",
                                     "BLF_Resume",
                                     "BLF_Search_Play",
                                     "BLF_Select",
                                     "BLF_Set_Karaoke",
                                     "BLF_Set_Repeat",
                                     "BLF_Top_Search",
                                     "BLF_SetVolume",
                                     "BLF_SaveStillImage",
                                     "BLF_Audio_Output_Mode",
                                     "BLF_Mute"};
    // Must use the same ordering as ExportsOf. That is plain byte order, in which capitals come
    // before the underscore: "BLF_GetVolume" sorts ahead of "BLF_Get_Angle_Status". Sorting just
    // one side, or ignoring case on one side, would make equal sets differ.
    std::sort(want.begin(), want.end());
    // The test is a Windows program while objdump runs on the Unix host, so the DLL's Windows path
    // is converted before it goes into the command. What is examined is the built file; the DLL
    // isn't loaded for this.
    EXPECT_EQ(want, ExportsOf(qvtest::WindowsToUnixPath(qvtest::BinaryPathWindows("Ketrel.dll"))));
}
