// Brakel.dll as other programs bind it: by name and by ordinal, with its string tables.
#include "TestKit.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <cstring>
#include <string>

namespace {

// Looks up an export and casts it to the caller's function type. The name may also be an ordinal
// wrapped in MAKEINTRESOURCEA. The result is not checked, so a missing export comes back as null.
template <typename Fn> Fn Proc(HMODULE m, const char *name)
{
    return reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(m, name)));
}

// Checks the names and ordinals first, then calls a few exports through them, and last looks at
// the string resources, all on one loaded copy of the library.
TEST(BrakelDll, ExportsSitAtTheirOrdinals)
{
    HMODULE m = LoadLibraryA((qvtest::BinaryDirWindows() + "Brakel.dll").c_str());
    ASSERT_NE(nullptr, m);
    // The ordinals have gaps, and programs that bind by number depend on them, so an entry must
    // keep its number when others are added.
    const struct {
        const char *name;
        int ordinal;
    } table[] = {
        {"BRAKEL_InitValue", 1},
        {"BRAKEL_CheckTaskItem", 2},
        {"BRAKEL_TimerRecordingDialog", 10},
        {"BRAKEL_OpenGuideSite", 13},
        {"BRAKEL_iEPG_RecordingDialog", 14},
        {"BRAKEL_MultiScreen", 16},
        {"BRAKEL_MultiScreenOff", 17},
        {"BRAKEL_TunerSettingDialog", 21},
        {"BRAKEL_GetTunerInfoCount", 22},
        {"BRAKEL_GetTunerInfo", 23},
        {"BRAKEL_GetTunerInfoAt", 24},
        {"BRAKEL_SerializeTunerInfo", 25},
        {"BRAKEL_SetTunerParam", 27},
        {"BRAKEL_GetParamFileName", 31},
        {"BRAKEL_CreateRecordingJob", 32},
        {"BRAKEL_CloseRecordingJob", 33},
        {"BRAKEL_GetRecordingInfo", 34},
        {"BRAKEL_AddRecordingTime", 35},
        {"BRAKEL_ParameterDialog", 36},
        {"BRAKEL_ScheduleItemAdd", 41},
        {"BRAKEL_ScheduleItemDel", 42},
        {"BRAKEL_ScheduleItemNum", 43},
        {"BRAKEL_ScheduleItemGet", 44},
        {"BRAKEL_ScheduleItemInfo", 45},
        {"BRAKEL_Schedule_GetVersion", 46},
        {"BRAKEL_ScheduleItemDialog", 47},
        {"BRAKEL_ScheduleItemChange", 48},
        {"DVDVR_KovCheckModule", 51},
        {"DVDVR_KovCheckParam", 52},
        {"DVDVR_KovCreateInfo", 53},
        {"DVDVRL_CloseVantrel", 54},
        {"BRAKEL_HALYARD_EnableSchedule", 61},
        {"BRAKEL_HALYARD_UseAsDefault", 62},
        {"BRAKEL_ScheduleItemNum_Grenlo", 71},
        {"BRAKEL_ScheduleItemGet_Grenlo", 72},
    };
    for (auto &e : table) {
        FARPROC byName = GetProcAddress(m, e.name);
        // Needed beside the comparison below, which would also hold if both lookups returned null.
        EXPECT_NE(nullptr, byName) << e.name;
        EXPECT_EQ(byName, GetProcAddress(m, MAKEINTRESOURCEA(e.ordinal))) << e.name;
    }
    EXPECT_EQ(nullptr, GetProcAddress(m, "BRAKEL_StillPictureDialog"));
    // Export directory: exactly 35 entries.
    auto *dos = reinterpret_cast<IMAGE_DOS_HEADER *>(m);
    // A module handle is the address at which the image is mapped, so the headers and the export
    // directory are reached by adding their offsets to it.
    auto *nt = reinterpret_cast<IMAGE_NT_HEADERS *>(reinterpret_cast<BYTE *>(m) + dos->e_lfanew);
    auto &dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    auto *exp = reinterpret_cast<IMAGE_EXPORT_DIRECTORY *>(reinterpret_cast<BYTE *>(m) +
                                                           dir.VirtualAddress);
    // The table above has 35 entries and each was found, so an equal count shows that no further
    // name is exported. Exports with an ordinal but no name are not counted here.
    EXPECT_EQ(35u, exp->NumberOfNames);

    typedef int (*Version)(int *);
    int v = 0;
    // Called by ordinal alone, as a program without the names would do it; the version comes back
    // through the pointer.
    Proc<Version>(m, MAKEINTRESOURCEA(46))(&v);
    EXPECT_EQ(7536643, v);
    typedef int (*Count)(int, int);
    EXPECT_EQ(12, Proc<Count>(m, MAKEINTRESOURCEA(22))(0, 3));
    EXPECT_EQ(-1, Proc<Count>(m, MAKEINTRESOURCEA(22))(5, 0));
    typedef int (*Param)(int, HWND, DWORD);
    // No input is sent to a window here, so with these arguments the call has to return by itself.
    EXPECT_EQ(3, reinterpret_cast<Param>(reinterpret_cast<void *>(
                     GetProcAddress(m, "BRAKEL_ParameterDialog")))(0, nullptr, 0));

    // English and Japanese string tables.
    wchar_t text[128] = {0};
    // String resources are stored in blocks of 16, numbered from 1. For 32934, 32934 / 16 is 2058,
    // so the block is 2059 and the string is entry 6 in it, counting from 0. Finding the block
    // under both languages shows that each has its own copy.
    HRSRC en = FindResourceExW(m, (LPCWSTR)RT_STRING, MAKEINTRESOURCEW(32934 / 16 + 1),
                               MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    HRSRC ja = FindResourceExW(m, (LPCWSTR)RT_STRING, MAKEINTRESOURCEW(32934 / 16 + 1),
                               MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT));
    EXPECT_NE(nullptr, en);
    EXPECT_NE(nullptr, ja);
    // The system's language (Japanese in the test prefix) picks the copy LoadString returns.
    ASSERT_GT(LoadStringW(m, 32934, text, 128), 0);
    // The Japanese text is written as escapes, so the comparison does not depend on the encoding
    // in which this source is read.
    EXPECT_STREQ(L"\x30c7\x30a3\x30b9\x30af\x304c\x3042\x308a\x307e\x305b\x3093\x3002", text);
    // The function addresses taken above are invalid from here on, so this stays last.
    FreeLibrary(m);
}

}  // namespace
