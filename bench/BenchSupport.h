// What the benchmarks share: running the reference tools (ffmpeg) through the shell.
#pragma once
#include <stdio.h>

#include <string>

namespace bench {

// Runs a shell command and gives its standard output and standard error together.
inline std::string Run(const std::string &cmd)
{
    std::string out;
    FILE *p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

}  // namespace bench
