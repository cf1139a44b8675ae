// The manager's log: entries with their time stamps, rotation by age and size, and the temporary
// file while another program holds the log.
#include <gtest/gtest.h>
#include "ManagerTexts.h"
#include <windows.h>
#include <cstring>
#include <string>
#include <thread>
#include <vector>
#include "RecordingLog.h"
#include "TestKit.h"
#include "brakel.h"

namespace {

// Going through FILETIME lets the system do the calendar work, so a step back across a month or
// year end still gives a real date.
std::string DateStamp(int daysBack)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    FILETIME ft;
    SystemTimeToFileTime(&now, &ft);
    ULARGE_INTEGER t{{ft.dwLowDateTime, ft.dwHighDateTime}};
    // A FILETIME counts units of 100 ns, so a day is 86400 s * 10000000 = 864000000000 units. The
    // cast comes first because that product does not fit in an int.
    t.QuadPart -= static_cast<unsigned long long>(daysBack) * 864000000000ull;
    ft.dwLowDateTime = t.LowPart;
    ft.dwHighDateTime = t.HighPart;
    SYSTEMTIME d;
    FileTimeToSystemTime(&ft, &d);
    char buf[16];
    wsprintfA(buf, "%04u%02u%02u", d.wYear, d.wMonth, d.wDay);
    return buf;
}

// A log of exactly `size` bytes whose first entry is dated daysBack days ago.
std::string Fixture(int daysBack, size_t size)
{
    // The dated entry is 36 bytes long: 8 for the date and 28 for the rest with its CR LF. For a
    // size of 100 the next line adds 62 times 'x' and a CR LF, 36 + 62 + 2 = 100. Sizes from 38 up
    // come out exact.
    std::string s = DateStamp(daysBack) + " 10:00 [ Start Recording ]\r\n";
    if (s.size() < size) s += std::string(size - s.size() - 2, 'x') + "\r\n";
    return s;
}

}  // namespace

TEST(RecordingLog, RotatesByAgeAndSize)
{
    // The cases stand on both sides of each limit: 7 days stay and 8 rotate, 32768 bytes stay and
    // 32769 rotate. The age cases are small and the size cases are dated today, so only one of the
    // two conditions can cause a rotation.
    struct Case {
        int daysBack;
        size_t size;
        bool rotated;
    } cases[] = {
        {6, 100, false},   {7, 100, false},  {8, 100, true},
        {0, 32768, false}, {0, 32769, true}, {0, 40000, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.daysBack) + " days, " + std::to_string(c.size) + " bytes");
        std::string dir = qvtest::FreshDirWindows("rotate");
        std::string old = Fixture(c.daysBack, c.size);
        ASSERT_TRUE(qvtest::WriteFileText(dir + "GRENLORC.LOG", old));
        // An older backup is already there, so a rotation has to replace it, and a log that stays
        // must leave it untouched.
        qvtest::WriteFileText(dir + "GRENLOBK.LOG", "older generation\r\n");
        {
            // The block ends the log's life before the files are read back.
            CRecordingLog log(dir);
            log.Open();
            log.Rotate();
            log.WriteMessage(61231);
            log.Close();
        }
        std::string now = qvtest::ReadFileText(dir + "GRENLORC.LOG");
        std::string backup = qvtest::ReadFileText(dir + "GRENLOBK.LOG");
        if (c.rotated) {
            // Rotation moves the old log as a whole: the backup equals it byte for byte.
            EXPECT_EQ(old, backup);
            EXPECT_EQ(0u, now.find(DateStamp(0)));
            EXPECT_NE(std::string::npos, now.find(Text(IDS_START) + "\r\n"));
            // One entry takes 14 characters of stamp, the text and CR LF, which is the text's
            // length + 16. The bound of 18 leaves no room for a second entry or for a rest of the
            // old log.
            EXPECT_LT(now.size(), 16 + Text(IDS_START).size() + 2);
        } else {
            EXPECT_EQ("older generation\r\n", backup);
            // Without rotation the old content stays at the front and the new entry is appended to
            // it.
            EXPECT_EQ(0u, now.find(old));
            EXPECT_GT(now.size(), old.size());
        }
    }
}

TEST(RecordingLog, ShortOrUndatedLogsAreNeverRotated)
{
    // The second text is shorter than an eight-digit date. The third is well over the size limit
    // but starts with no date, so size alone does not make a log rotate.
    for (std::string text : {std::string(""), std::string("2001"), std::string(40000, 'y')}) {
        std::string dir = qvtest::FreshDirWindows("undated");
        qvtest::WriteFileText(dir + "GRENLORC.LOG", text);
        CRecordingLog log(dir);
        log.Open();
        log.Rotate();
        log.Close();
        EXPECT_FALSE(qvtest::FileExists(dir + "GRENLOBK.LOG")) << text.size();
        EXPECT_EQ(text, qvtest::ReadFileText(dir + "GRENLORC.LOG"));
    }
}

TEST(RecordingLog, EntriesAndTheSummaryGroups)
{
    std::string dir = qvtest::FreshDirWindows("entries");
    CRecordingLog log(dir);
    log.Open();
    // The retry number comes from the difference of the two arguments: (2, 2) gives the plain
    // start line, and (1, 2) gives retry 2 - 1 = 1.
    log.WriteStart(2, 2);
    log.WriteStart(1, 2);
    // Zeroing the record first leaves the fields not set below as zeros and the texts terminated.
    ScheduleItemSummary s = {};
    s.size = sizeof s;
    s.startHour = 21;
    s.startMinute = 5;
    s.duration = 30;
    strcpy(s.channelName, "8 Kanto");
    strcpy(s.mpeg, "C:\\rec\\show.m2p");
    strcpy(s.audio, "C:\\rec\\show.mp2");
    // With false the summary is three entries: the time line and the two file names. With true it
    // is two, the output files. Together with two starts and two results that makes the nine lines
    // expected below.
    log.WriteSummary(s, false);
    log.WriteSummary(s, true);
    log.WriteResult("Recording is done.", false);
    // A null result still writes an entry, which has a stamp and nothing after it.
    log.WriteResult(nullptr, false);
    log.Close();
    std::string stamp = DateStamp(0);
    std::string text = qvtest::ReadFileText(dir + "GRENLORC.LOG");
    std::vector<std::string> lines;
    // Only text closed by CR LF becomes a line, so an entry without its line end would be missing
    // from the count.
    for (size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(text.substr(at, end - at));
    ASSERT_EQ(9u, lines.size()) << text;
    for (const std::string &l : lines) EXPECT_EQ(0u, l.find(stamp)) << l;
    // The stamp is 8 + 1 + 5 = 14 characters. A line of exactly that length gives an empty body,
    // as the null result does; a shorter one would make substr throw.
    auto body = [&](size_t i) { return lines[i].substr(14); };  // "yyyymmdd hh:mm"
    // The texts of the system's language; the English ones are those of an English system.
    const bool ja = ManagerTextsJapanese();
    // Takes the wording by the same language choice as the manager, so the test holds on a
    // Japanese and on an English system.
    auto expect = [ja](const char *english, const std::string &japanese) {
        return ja ? japanese : std::string(english);
    };
    EXPECT_EQ(expect(" [ Start Recording ]", Ansi(u8"\u3000[ 予約処理を実行します ]")), body(0));
    EXPECT_EQ(expect(" [ Start Recording  -- retry 1 -- ]",
                     Ansi(u8"\u3000[ 予約処理を実行します -- リトライ 1 回目 -- ]")),
              body(1));
    EXPECT_EQ(expect("  Start Time  21 : 05   Duration :  30 min   Title : 8 Kanto ",
                     Ansi(u8"\u3000\u3000録画開始  21 時05 分\u3000から  30 分間\u30008 Kanto\u3000を録画します")),
              body(2));
    EXPECT_EQ(expect("  Filename  -- C:\\rec\\show.m2p",
                     Ansi(u8"\u3000\u3000設定ファイル  -- C:\\rec\\show.m2p")),
              body(3));
    EXPECT_EQ(TextOf(IDS_FILE, "C:\\rec\\show.mp2"), body(4));
    EXPECT_EQ(expect("    Output file  -- C:\\rec\\show.m2p",
                     Ansi(u8"\u3000\u3000出力ファイル  -- C:\\rec\\show.m2p")),
              body(5));
    EXPECT_EQ(TextOf(IDS_OUTPUT_FILE, "C:\\rec\\show.mp2"), body(6));
    EXPECT_EQ(Text(IDS_RESULT) + "Recording is done.", body(7));
    EXPECT_EQ("", body(8));
}

TEST(RecordingLog, HeldLogGoesToTheTemporaryFileAndIsMergedBack)
{
    std::string dir = qvtest::FreshDirWindows("held");
    // Content from before the hold shows later that merging appends to the log and does not
    // replace it.
    qvtest::WriteFileText(dir + "GRENLORC.LOG", "first\r\n");
    // A share mode of 0 makes every other open of the file fail until this handle is closed, which
    // is what sends the log to its temporary file.
    HANDLE holder = CreateFileA((dir + "GRENLORC.LOG").c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, holder);
    CRecordingLog log(dir);
    log.Open();
    EXPECT_TRUE(log.TemporaryMode());
    EXPECT_EQ(dir + "GRENLORC.tmp", log.CurrentFileName());
    log.WriteLine("while held");
    log.Rotate();  // nothing in temporary mode
    // A retry while the file is still held changes nothing. The same call after CloseHandle goes
    // back to the log and brings the temporary entries along.
    log.RetryOpen();
    EXPECT_TRUE(log.TemporaryMode());
    CloseHandle(holder);
    log.RetryOpen();
    EXPECT_FALSE(log.TemporaryMode());
    log.WriteLine("after");
    log.Close();
    EXPECT_FALSE(qvtest::FileExists(dir + "GRENLORC.tmp"));
    std::string text = qvtest::ReadFileText(dir + "GRENLORC.LOG");
    // The first CR LF ends the entry itself, the second is the one added by the merge.
    size_t held = text.find("while held\r\n\r\n");
    ASSERT_NE(std::string::npos, held) << text;  // merged with its closing CR LF
    EXPECT_EQ(0u, text.find("first\r\n"));
    EXPECT_LT(held, text.find("after\r\n"));
}

// Entries written from several threads at once stay whole.
TEST(RecordingLog, ConcurrentEntriesAreNeverSplit)
{
    std::string dir = qvtest::FreshDirWindows("threads");
    CRecordingLog log(dir);
    log.Open();
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&log, t] {
            // Each thread writes a letter of its own, 'a' to 'd', so a mixture of two entries
            // shows in the text. The number t is captured by value because the loop goes on
            // changing it.
            std::string line(200, static_cast<char>('a' + t));
            for (int i = 0; i < 100; ++i) log.WriteLine(line.c_str());
        });
    // All writers must have ended before the log is closed and read.
    for (auto &w : writers) w.join();
    log.Close();
    std::string text = qvtest::ReadFileText(dir + "GRENLORC.LOG");
    int whole = 0;
    for (size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
        std::string l = text.substr(at, end - at);
        // A whole entry is 14 characters of stamp and 200 letters. Entries run together or cut
        // apart would have another length.
        ASSERT_EQ(214u, l.size()) << l.substr(0, 40);
        // The first letter after the stamp names the writer, and the other 199 must be the same.
        EXPECT_EQ(std::string(200, l[14]), l.substr(14));
        ++whole;
    }
    EXPECT_EQ(400, whole);
}

// The Japanese table holds the texts of the same ids; ids it lacks fall back to English, and the
// system's language chooses the table.
TEST(ManagerTexts, JapaneseAndEnglishTablesWithTheSameIds)
{
    // The flag picks the table directly, so both languages are tested whatever the system's own
    // is.
    EXPECT_EQ(Ansi(u8"\u3000\u3000結果  -- "), ManagerStringIn(IDS_RESULT, true));
    EXPECT_STREQ("  Result  -- ", ManagerStringIn(IDS_RESULT, false));
    EXPECT_EQ(Ansi(u8"%d\u3000秒後"), ManagerStringIn(IDS_COUNTDOWN, true));
    EXPECT_STREQ("Recording process could not start.", ManagerStringIn(IDS_COULD_NOT_START, true));
    EXPECT_EQ(Ansi(u8"録画が終了しました"), EncoderErrorTextIn(0, true));
    EXPECT_EQ(Ansi(u8"コピープロテクトがかかっています"), EncoderErrorTextIn(53, true));
    EXPECT_STREQ("Copy protected", EncoderErrorTextIn(53, false));
    // A number without a text gives a null pointer, not an empty text.
    EXPECT_EQ(nullptr, EncoderErrorTextIn(54, true));
    const bool ja = PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE;
    EXPECT_EQ(ja, ManagerTextsJapanese());
    // EXPECT_STREQ compares the characters; EXPECT_EQ on two char pointers would compare only
    // addresses.
    EXPECT_STREQ(ManagerStringIn(IDS_START, ja), ManagerString(IDS_START));
    EXPECT_STREQ(EncoderErrorTextIn(14, ja), EncoderErrorText(14));
}
