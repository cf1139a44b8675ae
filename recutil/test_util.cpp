#include "test_util.h"
#include <fstream>
#include <sstream>

namespace brakel_test {

void ClearFolder(const std::string& dir) {
  CreateDirectoryA(dir.c_str(), nullptr);
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((dir + "*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return;
  do {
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
  GetPrivateProfileStringA(section, key, "<missing>", buf, sizeof buf, file.c_str());
  return buf;
}

}  // namespace brakel_test
