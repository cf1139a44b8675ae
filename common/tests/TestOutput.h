// Test output folders under the build tree and whole-file reads and writes, for the tests of
// the libraries that use no other test helpers.
#pragma once
#include <windows.h>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

// A folder for one test's files beside the build's binaries (QV_BIN_DIR/../test_output/name),
// as a Windows path with a final backslash.
inline std::string TestOutputFolder(const char *name)
{
    const char *bin = std::getenv("QV_BIN_DIR");
    std::string dir = bin ? "Z:" + std::string(bin) + "/../test_output" : "C:/windows/temp";
    for (char &c : dir)
        if (c == '/')
            c = '\\';
    CreateDirectoryA(dir.c_str(), nullptr);
    dir = dir + "\\" + name + "\\";
    CreateDirectoryA(dir.c_str(), nullptr);
    return dir;
}

inline void WriteBytes(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string ReadBytes(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}
