// The filter tests' view of the test kit and of the parser's MPEG fixtures, in the Windows
// paths the filters open.
#pragma once
#include <map>
#include <string>
#include <vector>

namespace pireltest {
using Bytes = std::vector<unsigned char>;
// Windows path of a folder for this test's outputs (created, not emptied), final backslash.
std::string OutFolder(const std::string &name);
// Windows path of a fixture made by the parser's fixture script (with its ffprobe reports).
std::string Fixture(const std::string &name);
Bytes ReadAll(const std::string &path);
void WriteAll(const std::string &path, const Bytes &bytes);
// Runs a Linux shell command (Windows paths in it must be given as Unix paths) and waits,
// at most two minutes; false when it did not finish.
bool RunHost(const std::string &command);
// The Unix path of a Windows path.
std::string UnixPath(const std::string &windowsPath);
// Comma-separated numbers per line ("N/A" is -1) and key=value lines of an ffprobe report,
// read from a Windows path.
std::vector<std::vector<long long>> Rows(const std::string &path);
std::map<std::string, std::string> KeyValues(const std::string &path);
// Records `seconds` of the simulated card's program stream through the encoder API (Yarnel.dll
// from the search path) into a file (Windows path): "" when the recording ran to its time
// limit, else what failed.
std::string RecordOnSimulatedCard(const std::string &file, int seconds);
}  // namespace pireltest
