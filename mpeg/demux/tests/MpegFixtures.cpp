/*
 * Makes the test media on first use and reads the text reports on them. Fixture has a host shell
 * script fill a cache directory, where a .done file marks a finished fixture, and returns a Unix
 * path. The readers pass such paths through LocalPath before opening them, and give an empty
 * result when the file can't be opened.
 */
#include "MpegFixtures.h"
#include "TestKit.h"

#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

namespace dvktest {

bool Exists(const std::string& unixPath) { return qvtest::FileExists(LocalPath(unixPath)); }

std::string LocalPath(const std::string& unixPath) { return qvtest::UnixToWindowsPath(unixPath); }

std::string Fixture(const std::string& name) {
  static std::mutex lock;
  static std::set<std::string> made;
  const char* tag = getenv("DVK_FIXTURE_TAG");
  std::string dir = qvtest::CacheDir(std::string("dvk_fixtures") + (tag ? tag : ""));
  dir.pop_back();  // no final '/': the script and the names below add their own
  // Held while the script runs, so two threads can't make the same fixture at once.
  std::lock_guard<std::mutex> hold(lock);
  std::string done = dir + "/" + name + ".done";
  if (!made.count(name) && !Exists(done)) {
    const char* source = getenv("QV_SOURCE_DIR");
    std::string script = std::string(source ? source : "") + "/mpeg/demux/tests/make_fixtures.sh";
    qvtest::CommandResult run = qvtest::RunHostCommand("/bin/bash " + qvtest::ShellQuote(script) + " " +
                                                        qvtest::ShellQuote(dir) + " " + qvtest::ShellQuote(name));
    if (!run.Ok() || !Exists(done))
      fprintf(stderr, "fixture %s could not be made: %s\n", name.c_str(), run.Text().c_str());
  }
  // Entered even after a failure, so the script runs at most once per name in this process; the
  // returned path may then name no file.
  made.insert(name);
  return dir + "/" + name;
}

std::map<std::string, std::string> KeyValues(const std::string& unixPath) {
  std::map<std::string, std::string> kv;
  std::ifstream in(LocalPath(unixPath));
  std::string line;
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    // Splits at the first '=' only: "a=b=c" gives key "a" and value "b=c". A repeated key keeps
    // its last value.
    if (eq != std::string::npos) kv[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return kv;
}

std::vector<std::vector<int64_t>> Rows(const std::string& unixPath) {
  std::vector<std::vector<int64_t>> rows;
  std::ifstream in(LocalPath(unixPath));
  std::string line, cell;
  while (std::getline(in, line)) {
    std::vector<int64_t> row;
    std::stringstream ss(line);
    while (std::getline(ss, cell, ',')) row.push_back(cell == "N/A" ? -1 : atoll(cell.c_str()));
    if (!row.empty()) rows.push_back(row);
  }
  return rows;
}

}  // namespace dvktest
