/*
 * Turns the simulator's settings text into a SimConfig. FromEnvironment fetches the variable and
 * hands it to Parse, which starts from the struct's defaults and changes a field for each key it
 * knows, so settings left out keep their default and unknown keys have no effect.
 */
#include "SimConfig.h"
#include "Kov72Device.h"
#include <windows.h>
#include <cstdlib>
#include <sstream>

namespace kov72 {

namespace {
uint64_t Number(const std::string &s)
{
    // Base 0 accepts decimal, 0x hexadecimal and leading-zero octal, so "010" is 8; text that does
    // not begin with a number gives 0.
    return std::strtoull(s.c_str(), nullptr, 0);
}

std::set<std::string> Words(const std::string &s)
{
    std::set<std::string> out;
    std::stringstream in(s);
    std::string w;
    while (std::getline(in, w, ','))
        if (!w.empty()) out.insert(w);
    return out;
}
}  // namespace

SimConfig SimConfig::Parse(const std::string &text)
{
    SimConfig c;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ';')) {
        size_t eq = item.find('=');
        // An item without "=" is skipped, which is how the bare "1" yields the defaults.
        if (eq == std::string::npos) continue;
        std::string key = item.substr(0, eq), value = item.substr(eq + 1);
        if (key == "boards")
            c.boards = unsigned(Number(value));
        else if (key == "flags")
            c.flags = uint32_t(Number(value));
        else if (key == "speed")
            c.speed = std::atof(value.c_str()) > 0 ? std::atof(value.c_str()) : 1.0;
        else if (key == "inputs") {
            // Cleared first so that the list replaces the default inputs; "none" alone leaves the
            // set empty.
            c.liveInputs.clear();
            for (const std::string &w : Words(value))
                if (w != "none") c.liveInputs.insert(unsigned(Number(w)));
        } else if (key == "unaligned")
            c.unalignedAudioRing = Number(value) != 0;
        else if (key == "audiostatus")
            c.audioStatus = uint32_t(Number(value));
        else if (key == "c6")
            c.probeC6 = Number(value) != 0;
        else if (key == "pts")
            c.ptsStart = Number(value);
        else if (key == "tuner")
            c.tunerAddress = unsigned(Number(value)) & 0xFE;
        else if (key == "fault")
            c.faults = Words(value);
        else if (key == "audioclock")
            c.audioClock = std::atof(value.c_str()) > 0 ? std::atof(value.c_str()) : 1.0;
        else if (key == "levels") {
            std::stringstream list(value);
            std::string w;
            while (std::getline(list, w, ',')) c.levels.push_back(uint32_t(Number(w)));
        } else if (key == "log")
            c.logFile = value;
    }
    return c;
}

bool SimConfig::FromEnvironment(SimConfig &out)
{
    char text[1024];
    DWORD n = GetEnvironmentVariableA(kSimulatorVariable, text, sizeof text);
    // When the text does not fit, n is the size needed instead of the length, so the second test
    // rejects it. Text starting with 0 also counts as not set; out is untouched in these cases.
    if (n == 0 || n >= sizeof text || text[0] == '0') return false;
    out = Parse(text);
    return true;
}

}  // namespace kov72
