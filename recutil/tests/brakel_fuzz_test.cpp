// Randomised iEPG files, CHANNEL.DAT files and parameter files for a bounded time: readers never
// crash and give values in their ranges; what is reported as read or written reads back as it
// was, and a write never damages the keys beside it.
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "RandomInput.h"
#include "TestKit.h"
#include "channeltable.h"
#include "iepg.h"
#include "paramfile.h"

using namespace brakel;

namespace {

bool Exists(const std::string &path)
{
    // A directory counts as existing too, and a path whose attributes can't be read for whatever
    // reason counts as absent.
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// ---------------------------------------------------------------- iEPG

TEST(FilesFuzz, IepgFilesGiveAPositiveDurationOrNoItem)
{
    // The seeds cover different forms of the same fields: an hour past midnight written as 25:00
    // with CRLF line ends, a programme running from 23:30 to 00:10 with bare LF, and times without
    // a colon on a leap day.
    const std::vector<std::string> seeds = {
        "Content-type: application/x-tv-program-info; charset=shift_jis\r\nversion: 1\r\nstation: "
        "NHK\r\n"
        "year: 2002\r\nmonth: 12\r\ndate: 10\r\nstart: 25:00\r\nend: 25:30\r\nprogram-title: "
        "A/B\\C\r\n\r\nbody\r\n",
        "CONTENT-TYPE: Application/X-TV-Program-Info\nyear: 2003\nmonth: 1\ndate: 31\nstart: "
        "23:30\nend: 00:10\n\n",
        "Content-type: application/x-tv-program-info\nyear: 2004\nmonth: 2\ndate: 29\nstart: "
        "90\nend: 120\n"};
    // Besides field names and separators there are numbers outside the calendar, such as month 13,
    // and a two-byte sequence whose second byte is 0x5c, the same value as an ASCII backslash.
    const std::vector<std::string> tokens = {
        "start: ",  "end: ", "year: ",      "month: ", "date: ", ":",        "24",
        "25:",      "-",     "99999999999", "\r\n",    "\n",     "\r\n\r\n", "program-title: ",
        "\x83\x5c", "/",     "\\",          "0",       "13",     "32"};
    CRandomInput rnd;
    const std::string dir = qvtest::FreshDirWindows("brakel_fuzz"), file = dir + "p.tvpi",
                      pra = dir + "p.pra";
    unsigned runs = 0;
    while (rnd.TimeLeft()) {
        ++runs;
        const std::string text = rnd.Mutate(rnd.Pick(seeds), tokens);
        qvtest::WriteFileText(file, text);
        CIepgParser p(file.c_str());
        // The three results are dropped: these calls only have to survive the mutated text.
        p.GetTitle();
        p.GetBody();
        p.GetStation();
        // Starting at -1 makes the check for a duration of at least 0 fail if GetStartAndDuration
        // leaves the variable unset.
        int duration = -1;
        SYSTEMTIME st = p.GetStartAndDuration(&duration);
        const std::string what =
            "seed " + std::to_string(rnd.Seed()) + " run " + std::to_string(runs) + "\n" + text;
        ASSERT_GE(duration, 0) << what;
        ASSERT_LE(duration, 2 * 24 * 60) << what;
        // The parameter file of the previous run has to go first, otherwise the check that a
        // refused item leaves no file would find the old one.
        DeleteFileA(pra.c_str());
        TASK_TRIGGER t;
        int step = (int)rnd.Below(13);
        bool item = ApplyIepgToItem(p, step, pra.c_str(), "job", &t);
        // An item is made exactly when there is a positive duration and a nonzero year; a duration
        // of 0 or a zeroed start must be refused.
        ASSERT_EQ(duration > 0 && st.wYear != 0, item) << what;
        if (!item) {
            ASSERT_FALSE(Exists(pra)) << what;
            continue;
        }
        // These ranges hold only for accepted items. A start given as 25:00 must therefore come
        // out with an hour below 24.
        ASSERT_TRUE(st.wMonth >= 1 && st.wMonth <= 12 && st.wDay >= 1 && st.wDay <= 31 &&
                    st.wHour < 24 && st.wMinute < 60)
            << what;
        // Each step adds five minutes, and the trigger runs one minute longer than the duration in
        // the parameter file: 30 minutes with step 2 gives 41 here and 40 in the file.
        ASSERT_EQ(DWORD(duration + 5 * step + 1), t.MinutesDuration) << what;
        ASSERT_EQ(duration + 5 * step, ReadDuration(pra.c_str())) << what;
        ASSERT_EQ(st.wHour, ReadStartHour(pra.c_str())) << what;
    }
    std::printf("%u files\n", runs);
}

// ---------------------------------------------------------------- CHANNEL.DAT

ChannelRecord Record(int channel, const char *name, int band)
{
    ChannelRecord r;
    // Zeroing first gives the unused fields and the bytes after each short text a fixed value, so
    // the seed file doesn't depend on what was on the stack.
    memset(&r, 0, sizeof r);
    r.size = sizeof r;
    r.channel = channel;
    // Channel 2 is the one disabled record, so the seed holds both states.
    r.enabled = channel != 2;
    strcpy(r.label, "ch");
    r.frequencyKHz = 90000 + channel * 6000;
    r.band = band;
    strcpy(r.name, name);
    return r;
}

// A band as text, for comparing what was read with what reads back.
std::string Snapshot(const CChannelTable &t)
{
    // The texts are joined with separators, then presets and records are added as raw bytes.
    // Comparing two snapshots thus also notices a changed byte behind a text's terminator, or a
    // different number of records.
    std::string s = t.name + "|" + t.group + "|" + t.prefecture + "|" + t.receive + "|";
    s.append((const char *)t.presets, sizeof t.presets);
    for (const ChannelRecord &r : t.records) s.append((const char *)&r, sizeof r);
    return s;
}

// Checks what later string and index use relies on: each fixed text has its terminator inside its
// array, and a preset lies between 0 and the number of records. With four records a preset of 4
// passes and 5 fails.
bool Terminated(const CChannelTable &t)
{
    for (const ChannelRecord &r : t.records)
        if (!memchr(r.label, 0, 8) || !memchr(r.label2, 0, 8) || !memchr(r.name, 0, 128))
            return false;
    for (uint8_t p : t.presets)
        if (p > t.records.size()) return false;
    return t.name.size() < 128 && t.group.size() < 128 && t.prefecture.size() < 128 &&
           t.receive.size() < 128;
}

// The seed is a file written by SaveChannelFile itself. Each mutated copy is either refused,
// leaving both tables empty, or loaded, saved under another name and loaded again, with both
// tables compared byte for byte.
TEST(FilesFuzz, ChannelFilesReadBackAsRead)
{
    const std::string dir = qvtest::FreshDirWindows("brakel_fuzz"), file = dir + "CHANNEL.DAT",
                      copy = dir + "COPY.DAT";
    TvTable().Clear();
    CatvTable().Clear();
    TvTable().name = "Tokyo";
    TvTable().group = "Kanto";
    TvTable().prefecture = "";
    TvTable().receive = "Tower";
    for (int i = 1; i <= 4; ++i) TvTable().records.push_back(Record(i, "station", 0));
    TvTable().presets[0] = 1;
    TvTable().presets[11] = 4;
    CatvTable().name = "Cable";
    CatvTable().records.push_back(Record(1, "cable one", 1));
    ASSERT_TRUE(SaveChannelFile(file));
    // The seed must be read into memory here, because the loop overwrites this same file with
    // mutated text.
    const std::vector<std::string> seeds = {qvtest::ReadFileText(file)};
    // The explicit lengths keep the zero bytes; built from a plain literal, the string would end
    // at the first of them.
    const std::vector<std::string> tokens = {std::string("\x80\0\0\0", 4),
                                             std::string("\xb0\0\0\0", 4),
                                             std::string("\x0c\0\0\0", 4),
                                             std::string("\0\0\0\0", 4),
                                             std::string("\xff\xff\xff\xff", 4),
                                             "TV  ",
                                             "CATV",
                                             std::string(128, 'N'),
                                             std::string(176, '\0')};
    CRandomInput rnd;
    unsigned runs = 0;
    while (rnd.TimeLeft()) {
        ++runs;
        const std::string text = rnd.Mutate(rnd.Pick(seeds), tokens);
        qvtest::WriteFileText(file, text);
        const std::string what =
            "seed " + std::to_string(rnd.Seed()) + " run " + std::to_string(runs);
        if (!LoadChannelFile(file)) {
            ASSERT_EQ(0, TvTable().Count(0)) << what;
            ASSERT_EQ(0, CatvTable().Count(0)) << what;
            continue;
        }
        ASSERT_TRUE(Exists(file)) << what;
        ASSERT_TRUE(Terminated(TvTable()) && Terminated(CatvTable())) << what;
        // Both snapshots are taken before the second load, which fills the same two tables again.
        const std::string tv = Snapshot(TvTable()), catv = Snapshot(CatvTable());
        ASSERT_TRUE(SaveChannelFile(copy)) << what;
        ASSERT_TRUE(LoadChannelFile(copy)) << what;
        ASSERT_EQ(tv, Snapshot(TvTable())) << what;
        ASSERT_EQ(catv, Snapshot(CatvTable())) << what;
    }
    std::printf("%u files\n", runs);
}

// ---------------------------------------------------------------- parameter files

struct Key {
    const char *section, *key;
};
// The order matters: the write test below refers to entries by index, with ProgramTitle at 10,
// job_name at 11 and album at 13. Insert a key before those and the indexes must change as well.
const Key kKeys[] = {{"MPEG", "Stream"},    {"MPEG", "Kind"},          {"VIDEO", "Size"},
                     {"VIDEO", "Bitrate"},  {"AUDIO", "SamplingRate"}, {"TV", "StartHour"},
                     {"TV", "StartMinute"}, {"TV", "Duration"},        {"TV", "ChannelName"},
                     {"TV", "ChDisp"},      {"TV", "ProgramTitle"},    {"TV", "job_name"},
                     {"OUTPUT", "mpeg"},    {"OUTPUT", "album"},       {"OPTION", "DVDVRDrive"}};

std::string Profile(const std::string &file, const Key &k)
{
    char buf[1024];
    // The default text tells an absent key from one with an empty value, so a key that vanishes or
    // appears shows up as a change.
    GetPrivateProfileStringA(k.section, k.key, "<missing>", buf, sizeof buf, file.c_str());
    return buf;
}

// The value as the profile reader gives it back: blanks (and end-of-file marks) around it and one
// pair of enclosing quotes removed.
std::string AsRead(std::string v)
{
    const char blanks[] = " \t\v\f\x1a";
    size_t a = v.find_first_not_of(blanks), b = v.find_last_not_of(blanks);
    // A value made only of blanks becomes empty; the test for npos keeps substr from being called
    // with an invalid start.
    v = a == std::string::npos ? "" : v.substr(a, b - a + 1);
    // A lone quote stays, since a pair needs two characters, and blanks inside the quotes survive:
    // "a b" in quotes gives a b, and doubled quotes lose just the outer pair.
    if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0])
        v = v.substr(1, v.size() - 2);
    return v;
}

TEST(FilesFuzz, ParameterFilesReadInRangeAndWritesDamageNothing)
{
    const std::vector<std::string> seeds = {
        "[MPEG]\r\nStream=2\r\nKind=2\r\n[VIDEO]\r\nSize=1\r\nBitrate=6000000\r\nBitrateMode=1\r\n"
        "[AUDIO]\r\nSamplingRate=48000\r\nFormat=1\r\nChannel=2\r\n[TV]\r\nStartHour="
        "21\r\nStartMinute=0\r\n"
        "Duration=60\r\nChannelName=NHK\r\nChDisp=1\r\nProgramTitle=News\r\njob_name=Grenlo job "
        "(1).job\r\n"
        "[OUTPUT]\r\nmpeg=C:\\rec\\a.mpg\r\nalbum=C:\\a.val\r\n[OPTION]\r\nDVDVRDrive=E:\r\n"};
    // 4294967296 is 2 to the power 32, one more than an unsigned 32-bit number can hold. The
    // brackets, equals signs and line ends break up or add sections and keys.
    const std::vector<std::string> tokens = {
        "[",        "]",     "=",     "\r\n", "\n", "-", "4294967296", "99999999999999",
        "[TV]\r\n", "Kind=", "Size=", " ",    "\"", ";", "\x83\x5c"};
    CRandomInput rnd;
    const std::string dir = qvtest::FreshDirWindows("brakel_fuzz"), file = dir + "p.pra";
    unsigned runs = 0;
    while (rnd.TimeLeft()) {
        ++runs;
        const std::string what =
            "seed " + std::to_string(rnd.Seed()) + " run " + std::to_string(runs);
        qvtest::WriteFileText(file, rnd.Mutate(rnd.Pick(seeds), tokens));
        const char *f = file.c_str();
        ResetCurrentEncoderTable();
        const int stream = ReadStream(f), kind = ReadKind(f), size = ReadSize(f),
                  format = ReadAudioFormat(f);
        ASSERT_TRUE(stream >= 0 && stream <= 2 && kind >= 0 && kind <= 4 && size >= 0 && size <= 3)
            << what;
        ASSERT_TRUE(format >= 0 && format <= 2 && ReadAudioChannel(f) >= 0 &&
                    ReadAudioChannel(f) <= 3)
            << what;
        ASSERT_LE(ReadChannelName(f).size(), 127u) << what;
        ASSERT_LE(ReadChDisp(f).size(), 7u) << what;
        ASSERT_LE(ReadProgramTitle(f).size(), 255u) << what;
        const EncoderPreset *preset = GetEncoderPreset(f, 0);
        ASSERT_NE(nullptr, preset) << what;

        // One write of a random value; every other key reads as before.
        std::vector<std::string> before;
        // Taken from the mutated file just before the write, so damage done by the mutation itself
        // isn't blamed on the writer.
        for (const Key &k : kKeys) before.push_back(Profile(file, k));
        std::string value = rnd.Bytes(rnd.OneIn(4) ? 300 : 24);
        // The writers take C strings, so the expected value is cut at its first zero byte too; it
        // may end up empty.
        value = value.c_str();
        size_t which;
        // Each case records in which the index in kKeys of the key it writes.
        switch (rnd.Below(3)) {
        case 0: WriteProgramTitle(f, value.c_str()), which = 10; break;
        case 1: WriteJobName(f, value.c_str()), which = 11; break;
        default: WriteOutputName(f, "album", value.c_str()), which = 13; break;
        }
        // Wine writes the whole file anew, dropping the quotes around values: blanks that quotes
        // held at either end of another value are not kept.
        for (size_t i = 0; i < before.size(); ++i) {
            if (i == which) continue;
            // Both sides go through AsRead because the rewrite may have cost a neighbour its
            // quotes: a value read as a blank, x and a blank before may read as plain x
            // afterwards, and both compare as x.
            ASSERT_EQ(AsRead(before[i]), AsRead(Profile(file, kKeys[i])))
                << kKeys[i].key << " changed by a write of \"" << value << "\" to "
                << kKeys[which].key << ": " << what;
        }
        const std::string now = Profile(file, kKeys[which]);
        const bool lineEnd = value.find_first_of("\r\n") != std::string::npos;
        // The profile functions keep text as UTF-16: compare with the value after that trip (a few
        // double-byte codes have a twin they come back as).
        wchar_t wide[1024];
        // Room for 1024 wide characters at two bytes each in a double-byte code page.
        char back[2048];
        // The second conversion runs only if the first succeeded, so it never reads an unfilled
        // buffer. For bytes invalid in the code page, the written value isn't compared, but the
        // other keys have been checked already.
        const bool valid =
            MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, value.c_str(), -1, wide, 1024) > 0 &&
            WideCharToMultiByte(CP_ACP, 0, wide, -1, back, sizeof back, nullptr, nullptr) > 0;
        if (lineEnd) {
            // A line end would split the value into further lines of the file, so the key must
            // read exactly as before, including the default text if it was absent.
            ASSERT_EQ(before[which], now) << "a value with a line end was written: " << what;
        } else if (valid) {
            // Only the expected side needs AsRead, since the profile reader has already stripped
            // what it read.
            ASSERT_EQ(AsRead(back), now) << what;
        }
    }
    std::printf("%u files\n", runs);
}

}  // namespace
