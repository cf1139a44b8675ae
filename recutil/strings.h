// The library's string tables, English and Japanese; the system's language picks the copy.
#pragma once
#include <windows.h>
#include <string>

namespace brakel {

enum StringId : UINT {
    IDS_NO_RECORDING_TIME = 32789,
    IDS_JOB_NAME = 32818,
    IDS_OVERLAP = 32819,
    IDS_VOLUME_LABEL = 32915,
    IDS_VANTREL_FIRST = 32929,  // 32929..32950: exit-code messages of the DVD-VR program
    IDS_VANTREL_INVALID = 32951,
    IDS_VANTREL_SUCCEEDED = 32952,
    IDS_DVDRAM_DRIVE = 32953,
    IDS_CANNOT_EXECUTE_VANTREL = 32955,
    IDS_RETRY_ACCOUNT = 32961,
    IDS_DIALOG_NOT_AVAILABLE = 32970,
};

// LANG_JAPANESE on a Japanese system, else LANG_ENGLISH.
LANGID LibraryLanguage();
// The text in the given language (0: the library's language); empty when missing.
std::wstring LoadLibStringW(UINT id, LANGID lang = 0);
std::string LoadLibString(UINT id, LANGID lang = 0);  // in the ANSI code page

}  // namespace brakel
