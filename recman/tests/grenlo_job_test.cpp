// Grenlo.exe started as the Task Scheduler starts it, with the job command line of the recording
// utility library, recording on the simulated card; and the failure paths, which never report 0.
#include <gtest/gtest.h>
#include <windows.h>
#include <cmath>
#include <cstring>
#include <string>
#include "TestKit.h"

namespace {

const char kBrakelKey[] = "SOFTWARE\\Quorvex\\KOV7200\\BRAKEL";
const char kGrenloKey[] = "SOFTWARE\\QUORVEX\\KOV7200\\GRENLO";

void SetRegString(HKEY root, const char* path, const char* name, const std::string& value) {
  HKEY k;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr));
  RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), (DWORD)value.size() + 1);
  RegCloseKey(k);
}

void SetRegDword(const char* name, DWORD v) {
  HKEY k;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, kGrenloKey, 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr));
  RegSetValueExA(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
  RegCloseKey(k);
}

// A private installation: the program and the libraries beside it, so that the schedule folder,
// the log and the recordings stay in the test's output folder.
std::string Install(const std::string& name) {
  std::string dir = qvtest::FreshDirWindows(name);
  std::string bin = qvtest::BinaryDirWindows();
  if (bin.back() != '\\') bin += '\\';
  for (const char* pattern : {"*.dll", "*.DLL", "*.ve3", "*.ini", "Grenlo.exe", "Vantrel.exe"}) {
    WIN32_FIND_DATAA f;
    HANDLE h = FindFirstFileA((bin + pattern).c_str(), &f);
    if (h == INVALID_HANDLE_VALUE) continue;
    do {
      CopyFileA((bin + f.cFileName).c_str(), (dir + f.cFileName).c_str(), FALSE);
    } while (FindNextFileA(h, &f));
    FindClose(h);
  }
  CreateDirectoryA((dir + "Schedule").c_str(), nullptr);
  CreateDirectoryA((dir + "results").c_str(), nullptr);
  CreateDirectoryA((dir + "rec").c_str(), nullptr);
  return dir;
}

struct Item {
  SYSTEMTIME start;
  std::string pra, mpeg;
};

// Item 5, starting this minute, one minute long, recording a program stream.
Item WriteItem(const std::string& dir, int id, const std::string& output) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  if (now.wSecond > 45) {  // keep the rest of the minute long enough for a recording
    Sleep((61 - now.wSecond) * 1000);
    GetLocalTime(&now);
  }
  char name[32];
  wsprintfA(name, "Schedule\\_$%06u.pra", id);
  Item it{now, dir + name, output};
  const char* f = it.pra.c_str();
  auto put = [f](const char* s, const char* k, const std::string& v) { WritePrivateProfileStringA(s, k, v.c_str(), f); };
  put("TV", "StartHour", std::to_string(now.wHour));
  put("TV", "StartMinute", std::to_string(now.wMinute));
  put("TV", "Duration", "1");
  put("TV", "ProgramTitle", "Evening news");
  put("TV", "ChannelName", "12 Kanto");
  put("TV", "ChannelNumber", "12");
  put("TV", "InputSourceType", "2");
  put("VIDEO", "Standard", "0");
  put("MPEG", "Stream", "2");
  put("MPEG", "Kind", "2");
  put("OUTPUT", "mpeg", output);
  put("OUTPUT", "mode", "1");
  WritePrivateProfileStringA(nullptr, nullptr, nullptr, f);
  return it;
}

std::string ResultFile(const std::string& dir, const SYSTEMTIME& t) {
  char name[64];
  wsprintfA(name, "results\\%04u%02u%02u-%02u%02u.par", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute);
  return dir + name;
}

// The dominant frequency of the left channel, from its zero crossings.
double LeftTone(const std::string& unixFile, const std::string& rawName) {
  std::string raw = qvtest::OutputPath(rawName);
  qvtest::CommandResult r = qvtest::Ffmpeg("-v error -y -i " + qvtest::ShellQuote(unixFile) +
                                           " -vn -af pan=mono|c0=c0 -ar 48000 -ss 1 -t 2 -f s16le " +
                                           qvtest::ShellQuote(raw));
  if (!r.Ok()) return -1;
  std::vector<unsigned char> b = qvtest::ReadFileBytes(qvtest::OutputPathWindows(rawName));
  size_t n = b.size() / 2;
  if (n < 4800) return -1;
  int crossings = 0;
  int16_t prev = 0;
  for (size_t i = 0; i < n; ++i) {
    int16_t s = static_cast<int16_t>(b[2 * i] | b[2 * i + 1] << 8);
    if (i && ((prev < 0) != (s < 0))) ++crossings;
    prev = s;
  }
  return crossings / 2.0 / (n / 48000.0);
}

class GrenloJob : public ::testing::Test {
 protected:
  void SetUp() override {
    SetRegDword("RecStartMargin", 0);
    SetRegDword("RetryCount", 0);
    SetRegDword("StandbyMargin", 0);
  }
  qvtest::ProgramResult Run(const std::string& dir, const std::string& args, unsigned ms = 150000) {
    return qvtest::RunProgram("\"" + dir + "Grenlo.exe\" " + args, ms);
  }
};

}  // namespace

TEST_F(GrenloJob, ScheduledCardJobRecordsTheTunedChannel) {
  qvtest::SimulatedCardEnv card("boards=1;flags=0x8001001;speed=6");
  std::string dir = Install("card");
  SetRegString(HKEY_LOCAL_MACHINE, kBrakelKey, "ResultPath", dir + "results");
  Item it = WriteItem(dir, 5, dir + "rec\\news.m2p");
  // The command line the recording utility library writes into a manager job.
  qvtest::ProgramResult p = Run(dir, "/id:5 /capture /ch:12 /tuner:tv /at:main");
  ASSERT_TRUE(p.started);
  EXPECT_TRUE(p.ended);
  EXPECT_EQ(0u, p.exitCode);
  std::string log = qvtest::ReadFileText(dir + "GRENLORC.LOG");
  EXPECT_NE(std::string::npos, log.find(" [ Start Recording ]\r\n")) << log;
  EXPECT_NE(std::string::npos, log.find("Title : 12 Kanto")) << log;
  EXPECT_NE(std::string::npos, log.find("  Filename  -- " + it.mpeg)) << log;
  EXPECT_NE(std::string::npos, log.find("    Output file  -- " + it.mpeg)) << log;
  EXPECT_NE(std::string::npos, log.find("  Result  -- Recording is done.")) << log;
  EXPECT_EQ(std::string::npos, log.find("could not start")) << log;
  EXPECT_EQ("0", qvtest::WineProfileString(ResultFile(dir, it.start), "RESULT", "KOVCODE"));
  // The job's temporary copy is gone; the item's own file stays.
  EXPECT_TRUE(qvtest::FileExists(it.pra));
  std::string unix = qvtest::WindowsToUnixPath(it.mpeg);
  EXPECT_EQ("", qvtest::Ffmpeg("-v error -i " + qvtest::ShellQuote(unix) + " -f null -").Text());
  // TV channel 12: picture carrier 217.25 MHz, so 3000 Hz + 2 Hz per MHz.
  EXPECT_NEAR(3000 + 217.25 * 2, LeftTone(unix, "card_tone.raw"), 15);
}

TEST_F(GrenloJob, FailuresEndWithTheirLineAndAFailedResult) {
  struct Case {
    const char* name;
    const char* card;  // nullptr: no card at all
    const char* args;
    const char* line;
    bool fullDisk;
  } cases[] = {
      {"nocard", "0", "/id:6 /capture /tuner:com /at:main", "Device failed to be initialized.", false},
      {"notuner", "boards=1;flags=0x8000001", "/id:6 /capture /ch:12 /tuner:tv /at:main", "Tuner not supported.",
       false},
      {"badfile", "boards=1;flags=0x8001001;speed=6", "/id:6 /capture /tuner:com /at:main",
       "Failed to create the specified file.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qvtest::SimulatedCardEnv card(c.card);
    std::string dir = Install(std::string("fail_") + c.name);
    SetRegString(HKEY_LOCAL_MACHINE, kBrakelKey, "ResultPath", dir + "results");
    // An output the system refuses to create stands for a full or unwritable disk.
    Item it = WriteItem(dir, 6, c.fullDisk ? dir + "rec\\no\\such\\folder\\x.m2p" : dir + "rec\\x.m2p");
    qvtest::ProgramResult p = Run(dir, c.args);
    ASSERT_TRUE(p.ended);
    std::string log = qvtest::ReadFileText(dir + "GRENLORC.LOG");
    EXPECT_NE(std::string::npos, log.find(c.line)) << log;
    std::string code = qvtest::WineProfileString(ResultFile(dir, it.start), "RESULT", "KOVCODE");
    EXPECT_NE("0", code) << log;
    EXPECT_NE("<missing>", code) << log;
  }
}
