/*
 * Provides the test helpers directly on Win32 and the C++ library: folders, fixtures, file access,
 * report parsing and host commands. Paths cross between Windows and Unix form through drive Z:.
 * Fixture and RunHost start Linux programs and then poll for a marker file that tells them the
 * work is over.
 */
#include "PirelTestKit.h"

#include <windows.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

namespace pireltest {
namespace {
std::string Env(const char* n) {
  const char* v = getenv(n);
  // A std::string must not be built from null, so an unset variable reads as empty.
  return v ? v : "";
}
std::string WinPath(const std::string& unix) {
  std::string p = "Z:" + unix;
  for (char& c : p)
    if (c == '/') c = '\\';
  return p;
}
std::string UnixOf(const std::string& win) {
  // Drops the drive prefix: Z:\out\a becomes /out/a. The path must have at least two characters,
  // or substr throws.
  std::string p = win.substr(2);
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}
std::string Root() {
  std::string out = Env("QV_TEST_OUT");
  if (!out.empty()) return out;
  std::string bin = Env("QV_BIN_DIR");  // <build>/bin
  // QV_BIN_DIR is a Unix path, unlike QV_TEST_OUT: /b/bin gives Z:\b\bin\..\test-out.
  return WinPath(bin + "/../test-out");
}
}  // namespace

std::string OutFolder(const std::string& name) {
  std::string root = Root();
  CreateDirectoryA(root.c_str(), nullptr);
  std::string f = root + "\\" + name;
  // Makes one level only, hence the root first. An existing folder keeps its contents, and Fixture
  // relies on that to find its markers again.
  CreateDirectoryA(f.c_str(), nullptr);
  return f + "\\";
}

std::string Fixture(const std::string& name) {
  std::string dir = OutFolder("pirel_fixtures");
  std::string done = dir + name + ".done";
  if (GetFileAttributesA(done.c_str()) == INVALID_FILE_ATTRIBUTES) {
    // Wine gives no waitable handle for a Linux program: the script's done marker is watched.
    std::string cmd = "/bin/bash " + Env("QV_SOURCE_DIR") + "/mpeg/demux/tests/make_fixtures.sh " +
                      UnixOf(dir) + " " + name;
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
      CloseHandle(pi.hThread);
      CloseHandle(pi.hProcess);
      // Waits up to 1200 * 100 ms = 120 s; the path is returned whether or not the marker came.
      for (int i = 0; i < 1200 && GetFileAttributesA(done.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(100);
    }
  }
  return dir + name;
}

std::string UnixPath(const std::string& win) { return UnixOf(win); }

void WriteAll(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

bool RunHost(const std::string& command) {
  static int serial = 0;
  // Process id and counter give each call its own marker, such as 1234_1.done, then 1234_2.done.
  std::string done = OutFolder("pirel_host") + std::to_string(GetCurrentProcessId()) + "_" +
                     std::to_string(++serial) + ".done";
  // Process ids recur, and an old marker would end the wait at once.
  DeleteFileA(done.c_str());
  // The parentheses run the command in a subshell, so touch follows even if it fails or exits.
  std::string cmd = "/bin/sh -c \"(" + command + ") >/dev/null 2>&1; touch '" + UnixOf(done) + "'\"";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  for (int i = 0; i < 1200; ++i) {
    if (GetFileAttributesA(done.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    Sleep(100);
  }
  return false;
}

Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::vector<long long>> Rows(const std::string& path) {
  std::vector<std::vector<long long>> rows;
  std::ifstream in(path);
  std::string line, cell;
  while (std::getline(in, line)) {
    std::vector<long long> row;
    // A new stream for each line, because the cell loop leaves the old one at its end.
    std::stringstream ss(line);
    while (std::getline(ss, cell, ',')) row.push_back(cell == "N/A" ? -1 : atoll(cell.c_str()));
    // An empty line yields no cells and adds no row.
    if (!row.empty()) rows.push_back(row);
  }
  return rows;
}
}  // namespace pireltest

namespace pireltest {
std::map<std::string, std::string> KeyValues(const std::string& path) {
  std::map<std::string, std::string> kv;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    // Splits at the first equals sign: a=b=c gives key a and value b=c. Lines without one are
    // skipped, and a repeated key keeps its last value.
    size_t eq = line.find('=');
    if (eq != std::string::npos) kv[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return kv;
}
}  // namespace pireltest
