// Small MPEG files made by ffmpeg at test time (make_fixtures.sh), cached per build tree, and
// ffprobe's reports of them; used by the parser's tests and the filter tests.
#pragma once
#include <stdint.h>

#include <map>
#include <string>
#include <vector>

namespace dvktest {

// Unix path of the fixture (made on first use by make_fixtures.sh with ffmpeg).
std::string Fixture(const std::string& name);
// The same file as this process opens it (Z:\... under Wine).
std::string LocalPath(const std::string& unixPath);
bool Exists(const std::string& unixPath);
// key=value lines of an ffprobe report.
std::map<std::string, std::string> KeyValues(const std::string& unixPath);
// Comma-separated numeric rows; "N/A" reads as -1.
std::vector<std::vector<int64_t>> Rows(const std::string& unixPath);

}  // namespace dvktest
