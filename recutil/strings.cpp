/*
 * Finds texts in the module's string resources, walking the raw table itself so that the language
 * can be chosen per call, and converts them for ANSI callers.
 */
#include "strings.h"
#include "libstate.h"

namespace brakel {

LANGID LibraryLanguage()
{
    return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE
               ? MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT)
               : MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
}

std::wstring LoadLibStringW(UINT id, LANGID lang)
{
    if (!lang) lang = LibraryLanguage();
    HMODULE m = LibraryModule() ? LibraryModule() : GetModuleHandleA(nullptr);
    // Strings live in blocks of 16: block id / 16 + 1, entry id % 16, each a counted UTF-16 text.
    HRSRC r = FindResourceExW(m, (LPCWSTR)RT_STRING, MAKEINTRESOURCEW(id / 16 + 1), lang);
    if (!r) return L"";
    const WCHAR *p = (const WCHAR *)LockResource(LoadResource(m, r));
    DWORD size = SizeofResource(m, r) / sizeof(WCHAR);
    if (!p) return L"";
    const WCHAR *end = p + size;
    // Each step skips one count and its text. Id 32818 is entry 2 of block 2052, so two texts are
    // passed; an unused entry has count 0.
    for (UINT i = 0; i < id % 16; ++i) {
        if (p >= end) return L"";
        p += 1 + *p;
    }
    if (p >= end || p + 1 + *p > end) return L"";
    return std::wstring(p + 1, *p);
}

std::string LoadLibString(UINT id, LANGID lang)
{
    return WideToMb(LoadLibStringW(id, lang));
}

}  // namespace brakel
