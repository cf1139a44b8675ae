// The exported names of a built DLL (Unix path), listed by objdump, sorted.
#pragma once
#include "TestKit.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

inline std::vector<std::string> ExportsOf(const std::string &dll)
{
    bool ok = false;
    std::string out =
        qvtest::RunHostText("LC_ALL=C i686-w64-mingw32-objdump -p '" + dll + "'", &ok, 30000);
    EXPECT_TRUE(ok) << out;
    // The name table: "[Ordinal/Name Pointer] Table" then lines "\t[   n] name" up to a blank line.
    std::vector<std::string> names;
    std::istringstream in(out);
    std::string line;
    bool inTable = false;
    while (std::getline(in, line)) {
        if (line.find("[Ordinal/Name Pointer] Table") != std::string::npos) {
            inTable = true;
            continue;
        }
        if (!inTable) continue;
        size_t close = line.find("] ");
        if (line.empty() || close == std::string::npos) break;
        names.push_back(line.substr(close + 2));
    }
    std::sort(names.begin(), names.end());
    return names;
}
