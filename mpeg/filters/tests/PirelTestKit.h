// What the filter tests need of the host: an output folder under the build tree, fixtures
// made by ffmpeg (the parser's fixture script), and file reading. One file, to be replaced by
// the shared test kit.
#pragma once
#include <map>
#include <string>
#include <vector>

namespace pireltest {
using Bytes = std::vector<unsigned char>;
// Windows path of a fresh folder for this test's outputs, with a final backslash:
// %QV_TEST_OUT%\name, else build\win\test-out\name.
std::string OutFolder(const std::string& name);
// Windows path of a fixture made by the parser's fixture script (with its ffprobe reports).
std::string Fixture(const std::string& name);
Bytes ReadAll(const std::string& path);
void WriteAll(const std::string& path, const Bytes& bytes);
// Runs a Linux shell command (Windows paths in it must be given as Unix paths) and waits,
// at most two minutes, until it has finished; false when it did not.
bool RunHost(const std::string& command);
// The Unix path of a Windows path on drive Z:.
std::string UnixPath(const std::string& windowsPath);
// Comma-separated numbers per line ("N/A" is -1).
std::vector<std::vector<long long>> Rows(const std::string& path);
}  // namespace pireltest
namespace pireltest {
// key=value lines of an ffprobe report.
std::map<std::string, std::string> KeyValues(const std::string& path);
}
