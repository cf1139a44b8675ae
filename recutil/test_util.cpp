/*
 * Gives tests fresh folders and files to work on, reads results back, and runs Linux commands from
 * a Windows process under Wine. TempDir and ClearFolder prepare the place, WriteText and ReadText
 * move bytes unchanged in binary mode, and WinPath turns a Unix path into the form that the Win32
 * calls take. RunUnixIn joins these: it clears its marker, starts a shell, polls for the marker
 * and reads the output. Folder names are joined to file names as they stand, so they must end in a
 * separator.
 */
#include "test_util.h"
#include "inifile.h"
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace brakel_test {

void ClearFolder(const std::string& dir) {
  CreateDirectoryA(dir.c_str(), nullptr);
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((dir + "*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    // Subfolders are kept, and the same check skips the "." and ".." entries.
    if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileA((dir + fd.cFileName).c_str());
  } while (FindNextFileA(h, &fd));
  FindClose(h);
}

std::string TempDir(const char* name) {
  char base[MAX_PATH];
  GetTempPathA(MAX_PATH, base);
  std::string dir = std::string(base) + name + "\\";
  ClearFolder(dir);
  return dir;
}

void WriteText(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << bytes;
}

std::string ReadText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string WineProfileString(const std::string& file, const char* section, const char* key) {
  char buf[512] = {0};
  // The default text tells an absent key from one that is present but empty.
  GetPrivateProfileStringA(section, key, "<missing>", buf, sizeof buf, file.c_str());
  return buf;
}

std::string BuildSubfolder(const char* name) {
  const char* bin = getenv("QV_BIN_DIR");
  return bin ? std::string(bin) + "/" + name + "/" : "";
}

std::string WinPath(const std::string& unixPath) {
  std::string w = "Z:" + unixPath;
  for (char& c : w)
    if (c == '/') c = '\\';
  return w;
}

std::string RunUnixIn(const std::string& unixDir, const std::string& cmd) {
  std::string out = unixDir + "run.out", done = unixDir + "run.done";
  DeleteFileA(WinPath(out).c_str());
  // A marker left by an earlier run would end the wait below at once.
  DeleteFileA(WinPath(done).c_str());
  // The semicolon makes the shell create the marker even when the command fails, so a failure also
  // ends the wait.
  std::string line = "/bin/sh -c \"" + cmd + " > " + out + " 2>&1; touch " + done + "\"";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return "cannot start: " + std::to_string(GetLastError());
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  for (int i = 0; i < 1200 && !Exists(WinPath(done)); ++i) Sleep(50);
  return ReadText(WinPath(out));
}

SYSTEMTIME WriteItemOfThisMinute(const std::string& pra, const char* title) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  if (now.wSecond > 50) {
    // Counting to 61 lands a second past the boundary: at second 55 it sleeps 6 seconds and wakes
    // at second 1.
    Sleep((61 - now.wSecond) * 1000);
    GetLocalTime(&now);
  }
  WriteText(pra, "");
  brakel::IniSetInt(pra.c_str(), "TV", "StartHour", now.wHour);
  brakel::IniSetInt(pra.c_str(), "TV", "StartMinute", now.wMinute);
  brakel::IniSetInt(pra.c_str(), "TV", "Duration", 1);
  brakel::IniSetString(pra.c_str(), "TV", "ProgramTitle", title);
  return now;
}

}  // namespace brakel_test
