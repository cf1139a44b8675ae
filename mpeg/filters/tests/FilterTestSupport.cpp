#include "FilterTestSupport.h"

#include "MpegFixtures.h"
#include "TestKit.h"

namespace pireltest {

std::string OutFolder(const std::string &name)
{
    std::string dir = qvtest::OutputPathWindows(name);
    qvtest::MakeDirs(dir);
    return dir + "\\";
}

std::string Fixture(const std::string &name)
{
    return qvtest::UnixToWindowsPath(dvktest::Fixture(name));
}

Bytes ReadAll(const std::string &path)
{
    return qvtest::ReadFileBytes(path);
}

void WriteAll(const std::string &path, const Bytes &bytes)
{
    qvtest::WriteFileText(path, std::string(bytes.begin(), bytes.end()));
}

bool RunHost(const std::string &command)
{
    return qvtest::RunHostCommand(command).finished;
}

std::string UnixPath(const std::string &windowsPath)
{
    return qvtest::WindowsToUnixPath(windowsPath);
}

std::vector<std::vector<long long>> Rows(const std::string &path)
{
    std::vector<std::vector<long long>> rows;
    for (const auto &row : dvktest::Rows(qvtest::WindowsToUnixPath(path)))
        rows.emplace_back(row.begin(), row.end());
    return rows;
}

std::map<std::string, std::string> KeyValues(const std::string &path)
{
    return dvktest::KeyValues(qvtest::WindowsToUnixPath(path));
}

}  // namespace pireltest
