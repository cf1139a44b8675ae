// TV system by the user's locale.
#include "SetupCore.h"

namespace setup {
namespace {

// One sublanguage entry. A match on subLanguage makes its code the answer, so these entries take
// the place of the code in the owning Row.
struct SubRow {
    WORD subLanguage;
    const char *name;
    int code;
};
// One primary language. With subRows null, code answers for the whole language; otherwise the
// lookup reads only the codes in subRows, and subCount must be their exact number.
struct Row {
    WORD language;
    const char *name;
    int code;
    const SubRow *subRows;
    int subCount;
};

// Sublanguage numbers mean something only together with the language of the row that points here:
// 1 is Saudi Arabia in this table and USA in kEnglish.
const SubRow kArabic[] = {
    {1, "Arabic(Saudi Arabia)", 3}, {2, "Arabic(Iraq)", 3},   {3, "Arabic(Egypt)", 2},
    {4, "Arabic(Libya)", 0},        {5, "Arabic(Algeria)", 0}, {6, "Arabic(Morocco)", 0},
    {7, "Arabic(Tunisia)", 0},      {8, "Arabic(Oman)", 0},    {9, "Arabic(Yemen)", 0},
    {10, "Arabic(Syria)", 0},       {11, "Arabic(Jordan)", 0}, {12, "Arabic(Lebanon)", 0},
    {13, "Arabic(Kuwait)", 0},      {14, "Arabic(U.A.E)", 0},  {15, "Arabic(Bahrain)", 0},
    {16, "Arabic(Qatar)", 0},
};
const SubRow kChinese[] = {
    {1, "Chinese(Taiwan Region)", 1}, {2, "Chinese(PR China)", 2}, {3, "Chinese(Hong Kong)", 2},
    {4, "Chinese(Singapore)", 2},     {5, "Chinese(Macau)", 0},
};
const SubRow kEnglish[] = {
    {1, "English(USA)", 1},         {2, "English(UK)", 2},           {3, "English(Australian)", 2},
    {4, "English(Canadian)", 1},    {5, "English(New Zealand)", 2},  {6, "English(Irish)", 0},
    {7, "English(South Africa)", 2}, {8, "English(Jamaica)", 0},     {9, "English(Caribbean)", 0},
    {10, "English(Belize)", 0},     {11, "English(Trinidad)", 0},    {12, "English(Zimbabwe)", 0},
    {13, "English(Philippines)", 1},
};
const SubRow kFrench[] = {
    {1, "French", 3},         {2, "French(Belgian)", 2},    {3, "French(Canadian)", 1},
    {4, "French(Swiss)", 2}, {5, "French(Luxembourg)", 2}, {6, "French(Monaco)", 2},
};
// Fills subRows and subCount of a Row in one go. It needs a real array: with a pointer, sizeof
// would give the pointer's size and so a wrong count.
#define SUB(t) t, static_cast<int>(sizeof t / sizeof t[0])

// Sorted by name and not by language number, so the lookup has to scan it. 0x1A stands twice, for
// CROATIAN and SERBIAN; the first row answers for both, so a different code in the second would
// have no effect.
const Row kLocales[] = {
    {0x36, "AFRIKAANS", 0, nullptr, 0},  {0x1C, "ALBANIAN", 0, nullptr, 0},
    {0x01, "ARABIC", 0, SUB(kArabic)},   {0x2B, "ARMENIAN", 0, nullptr, 0},
    {0x4D, "ASSAMESE", 0, nullptr, 0},   {0x2C, "AZERI", 0, nullptr, 0},
    {0x2D, "BASQUE", 0, nullptr, 0},     {0x23, "BELARUSIAN", 0, nullptr, 0},
    {0x45, "BENGALI", 0, nullptr, 0},    {0x02, "BULGARIAN", 0, nullptr, 0},
    {0x03, "CATALAN", 0, nullptr, 0},    {0x04, "CHINESE", 2, SUB(kChinese)},
    {0x1A, "CROATIAN", 0, nullptr, 0},   {0x05, "CZECH", 0, nullptr, 0},
    {0x06, "DANISH", 0, nullptr, 0},     {0x13, "DUTCH", 2, nullptr, 0},
    {0x09, "ENGLISH", 0, SUB(kEnglish)}, {0x25, "ESTONIAN", 0, nullptr, 0},
    {0x38, "FAEROESE", 0, nullptr, 0},   {0x29, "FARSI", 0, nullptr, 0},
    {0x0B, "FINNISH", 0, nullptr, 0},    {0x0C, "FRENCH", 3, SUB(kFrench)},
    {0x37, "GEORGIAN", 0, nullptr, 0},   {0x07, "GERMAN", 2, nullptr, 0},
    {0x08, "GREEK", 3, nullptr, 0},      {0x47, "GUJARATI", 0, nullptr, 0},
    {0x0D, "HEBREW", 0, nullptr, 0},     {0x39, "HINDI", 0, nullptr, 0},
    {0x0E, "HUNGARIAN", 0, nullptr, 0},  {0x0F, "ICELANDIC", 0, nullptr, 0},
    {0x21, "INDONESIAN", 2, nullptr, 0}, {0x10, "ITALIAN", 2, nullptr, 0},
    {0x11, "JAPANESE", 1, nullptr, 0},   {0x4B, "KANNADA", 0, nullptr, 0},
    {0x60, "KASHMIRI", 2, nullptr, 0},   {0x3F, "KAZAK", 0, nullptr, 0},
    {0x57, "KONKANI", 0, nullptr, 0},    {0x12, "KOREAN", 1, nullptr, 0},
    {0x26, "LATVIAN", 0, nullptr, 0},    {0x27, "LITHUANIAN", 0, nullptr, 0},
    {0x2F, "MACEDONIAN", 0, nullptr, 0}, {0x3E, "MALAY", 2, nullptr, 0},
    {0x4C, "MALAYALAM", 0, nullptr, 0},  {0x58, "MANIPURI", 0, nullptr, 0},
    {0x4E, "MARATHI", 0, nullptr, 0},    {0x61, "NEPALI", 2, nullptr, 0},
    {0x00, "NEUTRAL", 0, nullptr, 0},    {0x14, "NORWEGIAN", 0, nullptr, 0},
    {0x48, "ORIYA", 0, nullptr, 0},      {0x15, "POLISH", 0, nullptr, 0},
    {0x16, "PORTUGUESE", 0, nullptr, 0}, {0x46, "PUNJABI", 0, nullptr, 0},
    {0x18, "ROMANIAN", 0, nullptr, 0},   {0x19, "RUSSIAN", 3, nullptr, 0},
    {0x4F, "SANSKRIT", 0, nullptr, 0},   {0x1A, "SERBIAN", 0, nullptr, 0},
    {0x59, "SINDHI", 0, nullptr, 0},     {0x1B, "SLOVAK", 0, nullptr, 0},
    {0x24, "SLOVENIAN", 0, nullptr, 0},  {0x0A, "SPANISH", 2, nullptr, 0},
    {0x41, "SWAHILI", 0, nullptr, 0},    {0x1D, "SWEDISH", 0, nullptr, 0},
    {0x49, "TAMIL", 0, nullptr, 0},      {0x44, "TATAR", 0, nullptr, 0},
    {0x4A, "TELUGU", 0, nullptr, 0},     {0x1E, "THAI", 2, nullptr, 0},
    {0x1F, "TURKISH", 0, nullptr, 0},    {0x22, "UKRAINIAN", 0, nullptr, 0},
    {0x20, "URDU", 2, nullptr, 0},       {0x43, "UZBEK", 0, nullptr, 0},
    {0x2A, "VIETNAMESE", 0, nullptr, 0},
};
// Stops the build when a row is lost or added by accident; a deliberate change of the table must
// change this number too.
static_assert(sizeof kLocales / sizeof kLocales[0] == 71, "locale rows");
}  // namespace

// Splits the locale into language and sublanguage and scans kLocales for the first row that can
// answer. For 0x0C0C the language is 0x0C and the sublanguage 3, which gives French(Canadian) and
// the code 1.
int VideoFormatForLocale(LCID locale)
{
    // The low 10 bits hold the language and the next 6 the sublanguage: 0x0809 gives 9 and 2,
    // which is English(UK). The mask on the second value drops the sort bits above bit 15.
    WORD language = static_cast<WORD>(locale & 0x3FF);
    WORD subLanguage = static_cast<WORD>((locale >> 10) & 0x3F);
    for (const Row &row : kLocales) {
        if (row.language != language) continue;
        // Without sub-rows the sublanguage plays no part: 0x0407 and 0x0807 both reach GERMAN and
        // answer 2.
        if (!row.subRows) return row.code;
        for (int i = 0; i < row.subCount; ++i)
            if (row.subRows[i].subLanguage == subLanguage) return row.subRows[i].code;
        // No sub-row: the search goes on with the following rows.
    }
    // Reached for an unknown language and for an unlisted sublanguage, such as 0x4009 (English,
    // sublanguage 16). Many listed rows hold 0 as well, so the caller cannot tell the cases apart.
    return 0;
}

}  // namespace setup
