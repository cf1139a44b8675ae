// iEPG programmes after midnight: hours of 24 and above are the next day, an end before the start
// is the next day, and a duration that is still not positive makes no schedule item.
#include <gtest/gtest.h>
#include <fstream>
#include <string>
#include "iepg.h"

using namespace brakel;

namespace {

std::string TestDir() {
  char base[MAX_PATH];
  GetTempPathA(MAX_PATH, base);
  std::string dir = std::string(base) + "brakel_iepg_times\\";
  CreateDirectoryA(dir.c_str(), nullptr);
  return dir;
}

TEST(IepgTimes, AfterMidnightStartsAndEnds) {
  const std::string dir = TestDir(), file = dir + "p.tvpi", pra = dir + "p.pra";
  // Worked in minutes: 23:50 is 1430 and 23:40 is 1420, so the end gains 1440 and the duration is
  // 1430. For 25:00 to 00:30, the end gains 1440 and becomes 1470, still below the start's 1500,
  // so the item is refused.
  struct Row {
    const char *start, *end;
    int day, hour, minute, duration;  // duration 0: refused
  } rows[] = {
      {"25:00", "25:30", 11, 1, 0, 30},   {"24:30", "01:00", 11, 0, 30, 30},
      {"23:00", "00:30", 10, 23, 0, 90},  {"23:50", "23:40", 10, 23, 50, 1430},
      {"30:00", "29:00", 11, 6, 0, 1380}, {"25:00", "00:30", 11, 1, 0, 0},
      {"26:00", "02:00", 11, 2, 0, 0},    {"24:00", "00:00", 11, 0, 0, 0},
  };
  for (const Row& r : rows) {
    std::ofstream(file, std::ios::binary) << "Content-type: application/x-tv-program-info\r\n"
                                          << "year: 2002\r\nmonth: 12\r\ndate: 10\r\nstart: " << r.start
                                          << "\r\nend: " << r.end << "\r\n\r\n";
    const std::string what = std::string(r.start) + "-" + r.end;
    CIepgParser p(file.c_str());
    // Starts at -1, so the 0 expected for a refused row must have been written by the parser.
    int duration = -1;
    SYSTEMTIME st = p.GetStartAndDuration(&duration);
    EXPECT_EQ(r.day, st.wDay) << what;
    EXPECT_EQ(r.hour, st.wHour) << what;
    EXPECT_EQ(r.minute, st.wMinute) << what;
    EXPECT_EQ(r.duration, duration) << what;
    // Removes the file of the row before; otherwise the check that a refused item leaves no file
    // would find that one.
    DeleteFileA(pra.c_str());
    TASK_TRIGGER t;
    // Filled with a pattern so that a field left unset does not pass as a plausible zero.
    memset(&t, 0xCC, sizeof t);
    EXPECT_EQ(r.duration > 0, ApplyIepgToItem(p, 1, pra.c_str(), "job", &t)) << what;
    if (r.duration > 0) {
      // The trigger runs six minutes longer than the programme and the stored duration five: a
      // 30-minute programme gives 36 and 35.
      EXPECT_EQ(DWORD(r.duration + 5 + 1), t.MinutesDuration) << what;
      EXPECT_EQ(r.day, t.wBeginDay) << what;
      EXPECT_EQ(UINT(r.duration + 5), GetPrivateProfileIntA("TV", "Duration", -1, pra.c_str())) << what;
    } else {
      EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(pra.c_str())) << what;
    }
  }
}

}  // namespace
