// The DVD-Video fixture folder, made once per build tree by make_dvd_fixture.sh (ffmpeg and
// dvdauthor) in the test cache.
#pragma once
#include "TestKit.h"
#include <cstdlib>
#include <string>

// The Windows path of the folder holding VIDEO_TS; empty when it could not be made (*why says).
inline std::string DvdFixtureWindows(std::string *why)
{
    const char *source = getenv("QV_SOURCE_DIR");
    std::string script =
        std::string(source ? source : "") + "/outside/ivnav/tests/make_dvd_fixture.sh";
    std::string dir = qvtest::CacheDir("dvd-fixture");
    qvtest::CommandResult r = qvtest::RunHostCommand(
        "sh " + qvtest::ShellQuote(script) + " " + qvtest::ShellQuote(dir), 240000);
    if (!r.Ok()) {
        *why = r.Text();
        return "";
    }
    return qvtest::UnixToWindowsPath(dir + "disc");
}
