// Path and text helpers, dates and spans.
#include "DateTime.h"
#include "MediaSubtype.h"
#include "TextHelpers.h"
#include <gtest/gtest.h>
#include <initguid.h>
#include <uuids.h>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
// Checks the path and text helpers, the date and span classes and the media subtype names against
// literal expected results. Tests with many inputs loop over a local case table and print the
// failing row's input. Rows with double-byte text depend on the ANSI code page: outside 932 they
// are skipped, since there a byte such as 0x95 may not lead a pair as the rows expect. The date
// tests go from fields to seconds since 1970 and back, and one sweep compares the results with the
// system's calendar.
bool Dbcs()
{
    return GetACP() == 932;
}
// "C:\" followed by a katakana whose trail byte is a backslash (0x95 0x5C).
const char kTrailBackslash[] = "C:\\\x95\x5c";
}  // namespace

TEST(TextHelpers, ExtensionsAndCaseFolding)
{
    // The extension is what follows the last dot, wherever that dot stands: "dir.d\file" has the
    // extension "d\file", and a name with no dot is compared whole. "a." has an empty extension,
    // and "mp" does not match "mpg" because a prefix is not enough.
    const struct {
        const char *path, *ext;
        bool expected;
    } cases[] = {{"movie.M2P", "m2p", true}, {"archive.m2p.bak", "m2p", false},
                 {"noext", "NOEXT", true},   {"dir.d\\file", "d\\file", true},
                 {"a.", "", true},           {"a.mpg", "mp", false}};
    for (const auto &c : cases)
        EXPECT_EQ(c.expected, HasExtension(c.path, c.ext)) << c.path << " / " << c.ext;
    EXPECT_TRUE(EqualNoCase("Abc", "aBC"));
    EXPECT_FALSE(EqualNoCase("Abc", "aBCd"));
    if (Dbcs()) {
        // The trail bytes 0x41 and 0x61 are also the codes of 'A' and 'a', so folding byte by byte
        // would make two different characters equal.
        EXPECT_FALSE(EqualNoCase("\x83\x41", "\x83\x61")) << "trail bytes must not fold";
        EXPECT_TRUE(EqualNoCase("x\x83\x41", "X\x83\x41"));
    }
}

TEST(TextHelpers, SplitAtLastBackslash)
{
    // With no backslash the whole text goes to the folder and the file comes out empty. The
    // separator itself is dropped from both parts, so the root "C:\" yields the folder "C:".
    const struct {
        const char *path, *file, *folder;
        bool dbcs;
    } cases[] = {{"C:\\Video\\a.mpg", "a.mpg", "C:\\Video", false},
                 {"a.mpg", "", "a.mpg", false},
                 {"C:\\", "", "C:", false},
                 {"C:\\\x95\x5c\\a.mpg", "a.mpg", "C:\\\x95\x5c", true},
                 {kTrailBackslash, "\x95\x5c", "C:", true}};
    for (const auto &c : cases) {
        if (c.dbcs && !Dbcs()) continue;
        char file[64], folder[64];
        SplitAtLastBackslash(c.path, file, folder);
        EXPECT_STREQ(c.file, file) << c.path;
        EXPECT_STREQ(c.folder, folder) << c.path;
    }
    char file[8];
    // A null folder buffer is allowed when the caller wants just the file part.
    SplitAtLastBackslash("x\\y", file, nullptr);
    EXPECT_STREQ("y", file);
}

// The last separator of a set, over C and std::string texts, never a trail byte.
TEST(TextHelpers, FindLastOfSkipsTrailBytes)
{
    // In the two-separator row the slash at 6 wins over the backslash at 4, so the last match
    // counts whichever member of the set it is. In the row with 0x97 0x5C the byte at 8 is a trail
    // byte, which leaves the real separator at 6.
    const struct {
        const char *text, *set;
        int at;  // -1: none
        bool dbcs;
    } cases[] = {{"C:\\Video\\a.mpg", "\\", 8, false},
                 {"a.mpg", "\\/", -1, false},
                 {"C:/x\\y/z", "\\/", 6, false},
                 {"Z:\\out\\\x97\x5c\x92\xe8.mpg", "\\/:", 6, true},  // Z:\out\予定.mpg
                 {kTrailBackslash, "\\", 2, true},
                 {"\x95\x5c", "\\", -1, true}};
    for (const auto &c : cases) {
        if (c.dbcs && !Dbcs()) continue;
        const char *found = FindLastOf(c.text, c.set);
        // The two overloads report "none" differently, null for C text and npos for std::string;
        // both are mapped to -1 to share one expected column.
        EXPECT_EQ(c.at, found ? int(found - c.text) : -1) << c.text;
        size_t pos = FindLastOf(std::string(c.text), c.set);
        EXPECT_EQ(c.at, pos == std::string::npos ? -1 : int(pos)) << c.text;
    }
}

TEST(TextHelpers, EditsInPlace)
{
    enum Op { Strip, Append, AddSlash, RemoveSlash };
    // The part column is used by Append alone. The rows fix the edge rules: a root keeps its
    // backslash on removal, an empty text gains no separator, an empty part changes nothing, and a
    // trail byte 0x5C does not count as a closing backslash.
    const struct {
        Op op;
        const char *before, *part, *after;
        bool dbcs;
    } cases[] = {
        {Strip, "\"C:\\a b\"", nullptr, "C:\\a b", false},
        {Strip, "\"", nullptr, "", false},  // a lone quote
        {Strip, "\"\"", nullptr, "", false},
        {Strip, "plain", nullptr, "plain", false},
        {Append, "C:\\Video", "", "C:\\Video", false},
        {Append, "C:\\Video", "a.mpg", "C:\\Video\\a.mpg", false},
        {Append, "C:\\", "a", "C:\\a", false},
        {Append, "", "a", "a", false},
        {Append, kTrailBackslash, "a", "C:\\\x95\x5c\\a", true},
        {AddSlash, "C:\\Video", nullptr, "C:\\Video\\", false},
        {AddSlash, "", nullptr, "", false},
        {AddSlash, "C:\\", nullptr, "C:\\", false},
        {AddSlash, kTrailBackslash, nullptr, "C:\\\x95\x5c\\", true},
        {RemoveSlash, "C:\\", nullptr, "C:\\", false},
        {RemoveSlash, "C:\\Video\\", nullptr, "C:\\Video", false},
        {RemoveSlash, kTrailBackslash, nullptr, kTrailBackslash, true},
    };
    for (const auto &c : cases) {
        if (c.dbcs && !Dbcs()) continue;
        char buf[64];
        std::strcpy(buf, c.before);
        switch (c.op) {
        case Strip: StripQuotes(buf); break;
        case Append: EXPECT_TRUE(AppendPath(buf, c.part, sizeof buf)); break;
        case AddSlash: EXPECT_TRUE(AddTrailingBackslash(buf, sizeof buf)); break;
        case RemoveSlash: RemoveTrailingBackslash(buf); break;
        }
        EXPECT_STREQ(c.after, buf) << "op " << c.op << " on [" << c.before << "]";
    }
    // Six characters and the terminator take 7 of the 8 bytes. Appending a backslash and "x" would
    // need 9, so the call must fail and leave the text as it was.
    char small[8] = "C:\\Vid";
    EXPECT_FALSE(AppendPath(small, "x", sizeof small));
    EXPECT_STREQ("C:\\Vid", small);
    // With a stated size of 7 the text already fills the buffer, so not even the backslash fits.
    EXPECT_FALSE(AddTrailingBackslash(small, 7));
}

TEST(TextHelpers, DelimitedFields)
{
    const char *text = "a,,ccc,d";
    // Fields count from 1, and two adjacent delimiters enclose an empty field: field 2 starts at
    // offset 2, on the second comma. With size 3, "ccc" is cut to "cc" plus the terminator, yet
    // the returned pointer still marks the field's start.
    const struct {
        int field;
        size_t size;
        const char *value;
        int offset;  // -1: no such field
    } cases[] = {{1, 8, "a", 0}, {2, 8, "", 2},  {3, 8, "ccc", 3}, {3, 3, "cc", 3},
                 {4, 8, "d", 7}, {5, 8, "", -1}, {0, 8, "", -1}};
    for (const auto &c : cases) {
        char buf[8];
        // The filler shows that a missing field also writes a terminator; without one the buffer
        // would not compare as empty.
        std::memset(buf, '#', sizeof buf);
        const char *at = GetDelimitedField(text, ',', c.field, buf, c.size);
        EXPECT_EQ(c.offset < 0 ? nullptr : text + c.offset, at) << "field " << c.field;
        EXPECT_STREQ(c.value, buf) << "field " << c.field;
    }
    char buf[8];
    EXPECT_EQ(nullptr, GetDelimitedField("a,b", ',', 3, buf, sizeof buf));
    if (Dbcs()) {
        // Three bytes of room take one double-byte character, not one and a half.
        GetDelimitedField("\x82\xa0\x82\xa2,x", ',', 1, buf, 4);
        EXPECT_STREQ("\x82\xa0", buf);
    }
}

namespace {
SYSTEMTIME Fields(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    // Weekday and milliseconds stay 0, so the weekday is wrong for many dates and the expected
    // seconds must come from the other fields alone.
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(y);
    st.wMonth = static_cast<WORD>(mo);
    st.wDay = static_cast<WORD>(d);
    st.wHour = static_cast<WORD>(h);
    st.wMinute = static_cast<WORD>(mi);
    st.wSecond = static_cast<WORD>(s);
    return st;
}
}  // namespace

TEST(TextHelpers, HeapCopies)
{
    // A null source gives an allocated empty string, which the caller owns and frees with delete[]
    // like any other copy.
    char *text = DuplicateString(nullptr);
    EXPECT_STREQ("", text);
    ReplaceString(&text, "first");
    EXPECT_STREQ("first", text);
    // Replacing with its own text copies before the old one is freed.
    ReplaceString(&text, text);
    EXPECT_STREQ("first", text);
    char *other = DuplicateString(text);
    EXPECT_NE(text, other);
    delete[] other;
    delete[] text;
}

TEST(DateTime, KnownDates)
{
    const struct {
        SYSTEMTIME fields;
        LONG seconds;
    } cases[] = {
        {Fields(1970, 1, 1), 0},
        {Fields(1969, 12, 31, 23, 59, 59), -1},
        {Fields(2000, 1, 1), 946684800},
        {Fields(2004, 2, 29, 12), 1078056000},
        {Fields(2038, 1, 19, 3, 14, 7), 2147483647},
        {Fields(2038, 1, 19, 3, 14, 8), LONG(0x80000000)},  // wraps into the signed range
        {Fields(2004, 1, 15, 24, 0, 0), 1074211200},        // hour 24 is the next day's 00:00
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.seconds, DateFieldsToSeconds(c.fields))
            << c.fields.wYear << "-" << c.fields.wMonth << "-" << c.fields.wDay << " "
            << c.fields.wHour;

    CDateTime feb29(2004, 2, 29, 12, 0, 0), mar1(2004, 3, 1, 12, 0, 0);
    EXPECT_EQ(86400, mar1.Difference(feb29).Seconds());
    // 2000 is divisible by 400 and so a leap year: 28 February to 1 March is two days. 2100 is
    // not, which makes it one day, and the difference holds although both dates lie past the
    // signed 32-bit range.
    EXPECT_EQ(2 * 86400,
              CDateTime(2000, 3, 1, 0, 0, 0).Difference(CDateTime(2000, 2, 28, 0, 0, 0)).Seconds());
    EXPECT_EQ(86400,
              CDateTime(2100, 3, 1, 0, 0, 0).Difference(CDateTime(2100, 2, 28, 0, 0, 0)).Seconds());

    CDateTime jan15(2004, 1, 15, 0, 0, 0);
    EXPECT_EQ(2004, jan15.Year());
    EXPECT_EQ(1, jan15.Month());
    EXPECT_EQ(15, jan15.Day());
    SYSTEMTIME st;
    // The structure is passed in uninitialised, so the weekday and the zero milliseconds checked
    // below must be written by the call.
    EXPECT_EQ(1, jan15.ToSystemTime(&st));
    EXPECT_EQ(4, st.wDayOfWeek) << "2004-01-15 is a Thursday";
    EXPECT_EQ(0, st.wMilliseconds);
    CDateTime t(2004, 12, 31, 23, 59, 58);
    EXPECT_EQ(23, t.Hour());
    EXPECT_EQ(59, t.Minute());
    EXPECT_EQ(58, t.Second());
}

TEST(DateTime, AgreesWithTheSystemCalendar)
{
    // Wine's own calendar conversion is the oracle, a date every 13 days and 7 hours.
    for (LONG s = -86400 * 365; s < 2147483647 - 86400 * 13; s += 86400 * 13 + 7 * 3600 + 61) {
        SYSTEMTIME st;
        SecondsToSystemTime(s, &st);
        FILETIME ft;
        ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
        // A FILETIME counts 100 ns ticks from 1601. Dividing by 10,000,000 gives seconds, and
        // 11644473600 is the number of seconds from 1601 to 1970.
        ULONGLONG ticks = (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
        ASSERT_EQ(s, static_cast<LONG>(static_cast<LONGLONG>(ticks / 10000000ULL) - 11644473600LL));
        ASSERT_EQ(s, DateFieldsToSeconds(st)) << st.wYear << "-" << st.wMonth << "-" << st.wDay;
    }
}

TEST(DateTime, SpansAndArithmetic)
{
    // 1 day, 2 hours, 3 minutes and 4 seconds: 86400 + 7200 + 180 + 4 = 93784.
    EXPECT_EQ(93784, CDateTimeSpan(1, 2, 3, 4).Seconds());
    CDateTimeSpan a(100), b(30);
    EXPECT_EQ(70, (a - b).Seconds());
    EXPECT_TRUE(a > b);
    EXPECT_FALSE(b > a);
    CDateTime start(2004, 2, 28, 23, 0, 0);
    CDateTime end = start + CDateTimeSpan(0, 2, 0, 0);
    EXPECT_EQ(29, end.Day());
    EXPECT_EQ(1, end.Hour());
    EXPECT_TRUE(start < end);
    EXPECT_TRUE(end > start);
    EXPECT_EQ(start.Seconds(), (end - CDateTimeSpan(7200)).Seconds());
    // The seconds argument is not limited to 59: 7200 here takes off the same two hours that were
    // added above.
    end -= CDateTimeSpan(0, 0, 0, 7200);
    EXPECT_EQ(start.Seconds(), end.Seconds());
    end += CDateTimeSpan(2, 0, 0, 0);
    EXPECT_EQ(3, end.Month());
    EXPECT_EQ(1, end.Day()) << "2004-02-28 23:00 plus two days";
    SYSTEMTIME now;
    GetLocalTime(&now);
    // The two clock readings are taken one after the other, so a small gap is allowed. Now() is
    // compared with local time, not UTC.
    EXPECT_LE(std::abs(CDateTime::Now().Seconds() - DateFieldsToSeconds(now)), 2);
}

TEST(MediaSubtype, Names)
{
    EXPECT_STREQ("YUY2", MediaSubtypeName(MEDIASUBTYPE_YUY2));
    EXPECT_STREQ("RGB 565", MediaSubtypeName(MEDIASUBTYPE_RGB565));
    EXPECT_STREQ("QuickTime", MediaSubtypeName(MEDIASUBTYPE_QTMovie));
    EXPECT_STREQ("Video port (VBI)", MediaSubtypeName(MEDIASUBTYPE_VPVBI));
    const GUID mpeg2Video = {
        0xe06d8026, 0xdb46, 0x11cf, {0xb4, 0xd1, 0x00, 0x80, 0x5f, 0x6c, 0xbb, 0xea}};
    EXPECT_STREQ("Unknown", MediaSubtypeName(mpeg2Video));
    GUID smc = MEDIASUBTYPE_YUY2;
    // Data1 holds the four-character code with its first letter in the lowest byte. The rest of
    // the GUID is kept from YUY2, as subtypes built from such codes share it.
    smc.Data1 = 's' | 'm' << 8 | 'c' << 16 | ' ' << 24;
    EXPECT_STREQ("Quicktime SMC", MediaSubtypeName(smc));
}
