#include "MLibTestUtil.h"
#include "TestUtil.h"
#include <cstdlib>

void KeepTestOutputOutOfBin() {
  if (std::getenv("QV_TEST_OUT")) return;  // a child of a test: set by its parent
  const char* bin = std::getenv("QV_BIN_DIR");
  std::string out = std::string(bin ? bin : "/tmp") + "/../test_out";
  SetEnvironmentVariableA("QV_TEST_OUT", out.c_str());
  _putenv_s("QV_TEST_OUT", out.c_str());
  // The host command runner keeps its files below QV_BIN_DIR.
  std::string host = out + "/medialib";
  CreateDirectoryA(("Z:" + out).c_str(), nullptr);
  CreateDirectoryA(("Z:" + host).c_str(), nullptr);
  SetEnvironmentVariableA("QV_BIN_DIR", host.c_str());
  _putenv_s("QV_BIN_DIR", host.c_str());
}

std::string OutFolder(const char* name) {
  const char* out = std::getenv("QV_TEST_OUT");
  std::string win = std::string("Z:") + (out ? out : "/tmp/test_out");
  for (char& c : win)
    if (c == '/') c = '\\';
  char full[MAX_PATH];
  if (GetFullPathNameA(win.c_str(), MAX_PATH, full, nullptr)) win = full;  // without "bin\.."
  CreateDirectoryA(win.c_str(), nullptr);
  win += "\\medialib";
  CreateDirectoryA(win.c_str(), nullptr);
  win += std::string("\\") + name;
  CreateDirectoryA(win.c_str(), nullptr);
  win += "\\";
  WIN32_FIND_DATAA fd;
  HANDLE find = FindFirstFileA((win + "*").c_str(), &fd);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileA((win + fd.cFileName).c_str());
    } while (FindNextFileA(find, &fd));
    FindClose(find);
  }
  return win;
}

std::string RegQuery(const std::string& key) {
  bool ok = false;
  std::string out = RunHostCommand("wine reg query 'HKCU\\" + key + "' </dev/null", &ok, 60000);
  return ok ? out : "";
}

std::string RegLine(const std::string& output, const std::string& valueName) {
  size_t pos = 0;
  while ((pos = output.find(valueName, pos)) != std::string::npos) {
    size_t lineStart = output.rfind('\n', pos);
    lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
    bool nameStarts = output.find_first_not_of(" \t", lineStart) == pos;
    size_t after = pos + valueName.size();
    if (nameStarts && after < output.size() && (output[after] == ' ' || output[after] == '\t')) {
      size_t end = output.find('\n', pos);
      std::string line = output.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
      return line;
    }
    pos = after;
  }
  return "";
}

void DeleteKeyTree(const char* key) {
  typedef LONG(WINAPI * DeleteTreeFn)(HKEY, LPCSTR);
  DeleteTreeFn fn = (DeleteTreeFn)(void*)GetProcAddress(GetModuleHandleA("advapi32.dll"), "RegDeleteTreeA");
  if (fn) fn(HKEY_CURRENT_USER, key);
  RegDeleteKeyA(HKEY_CURRENT_USER, key);
}

HANDLE StartSelf(const std::string& args) {
  char exe[MAX_PATH];
  GetModuleFileNameA(nullptr, exe, MAX_PATH);
  std::string cmd = std::string("\"") + exe + "\" " + args;
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return nullptr;
  CloseHandle(pi.hThread);
  return pi.hProcess;
}

bool WaitPumping(HANDLE process, DWORD timeoutMs) {
  return PumpUntil([&] { return WaitForSingleObject(process, 0) == WAIT_OBJECT_0; }, timeoutMs);
}

bool Screenshot(const std::string& pngPath) {
  bool ok = false;
  std::string unix = UnixPath(pngPath);
  RunHostCommand("import -window root '" + unix + "'", &ok, 30000);
  return ok && GetFileAttributesA(pngPath.c_str()) != INVALID_FILE_ATTRIBUTES;
}
