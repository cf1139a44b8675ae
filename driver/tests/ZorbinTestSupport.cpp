/*
 * Forwards to the shared test kit, turning Unix paths into Windows ones before file access; a
 * failed write in Save marks the test failed but still returns to its caller.
 */
#include "ZorbinTestSupport.h"

std::string RunCapture(const std::string &cmd) { return qvtest::RunHostCommand(cmd, 60000).Text(); }

std::string Probe(const std::string &file, const char *entries) { return qvtest::ProbeEntries(file, entries); }

std::vector<uint8_t> Load(const std::string &unixPath)
{
    return qvtest::ReadFileBytes(qvtest::UnixToWindowsPath(unixPath));
}

void Save(const std::string &unixPath, const std::vector<uint8_t> &data)
{
    ASSERT_TRUE(qvtest::WriteFileText(qvtest::UnixToWindowsPath(unixPath), std::string(data.begin(), data.end())))
        << unixPath;
}
