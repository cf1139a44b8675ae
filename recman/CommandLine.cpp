/*
 * Turns a command line into switches and then into the fixed-size record sent to the manager's
 * window. Parse splits the text left after SkipProgramName into words and passes each to
 * ParseParam, which sets the members; StartCommand and MediaSuiteParameters only read them. Later
 * switches overwrite earlier ones where they share a member.
 */
#include "CommandLine.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

bool Is(const char *p, const char *name)
{
    return strcasecmp(p, name) == 0;
}

bool Starts(const char *p, const char *prefix)
{
    return strncasecmp(p, prefix, strlen(prefix)) == 0;
}

// Decimal digits after a prefix; a bare prefix (or no digits) gives 0; beyond 32 bits,
// 0x100000000 (out of range for every field).
uint64_t NumberAfter(const char *p, size_t prefix)
{
    uint64_t v = 0;
    for (const char *s = p + prefix; *s >= '0' && *s <= '9'; ++s) {
        v = v * 10 + static_cast<uint64_t>(*s - '0');
        // Checked after each digit, so v is at most 32 bits wide before it is multiplied and
        // cannot overflow.
        if (v > 0xFFFFFFFFull) return 0x100000000ull;
    }
    return v;
}

}  // namespace

void CManagerCommandLineInfo::ParseParam(const char *p, bool isFlag)
{
    // Even an unknown switch, which is otherwise ignored, makes the command line count as not
    // empty.
    empty = false;
    if (!isFlag) {
        if (fileName.empty()) fileName = p;
        return;
    }
    if (Starts(p, "id:")) {
        uint64_t v = NumberAfter(p, 3);
        // An id of 2147483648 or more becomes -1, the value for no job, while a bare "id:" gives
        // job 0.
        jobId = v > 0x7FFFFFFF ? -1 : static_cast<int32_t>(v);
    } else if (Is(p, "pavilo")) {
        mediaSuite = true;
    } else if (Is(p, "overlay")) {
        overlay = true;
    } else if (Is(p, "mute")) {
        mute = true;
    } else if (Is(p, "capture")) {
        capture = true;
    } else if (Is(p, "tuner:sv")) {
        sVideo = true;
        band = 0;
    } else if (Is(p, "tuner:com")) {
        composite = true;
        band = 0;
    } else if (Starts(p, "ch:")) {
        uint64_t v = NumberAfter(p, 3);
        // A number too large falls back to 0, which keeps the current channel.
        channel = v > 0xFFFFFFFFull ? 0 : static_cast<uint32_t>(v);
    } else if (Is(p, "tuner:tv")) {
        band = 1;
    } else if (Is(p, "tuner:catv")) {
        band = 2;
    } else if (Is(p, "tuner:fm")) {
        band = 4;
    } else if (Is(p, "at:main")) {
        audioMode = 1;
    } else if (Is(p, "at:sub")) {
        audioMode = 2;
    } else if (Is(p, "at:mix")) {
        audioMode = 3;
    } else if (Is(p, "at:mono")) {
        audioMode = 4;
    } else if (Is(p, "extmenu")) {
        extendedMenu = true;
    } else if (Starts(p, "dvdvr")) {
        // Only the beginning is compared, so text after "dvdvr" is accepted and ignored.
        dvdvr = true;
    } else if (Is(p, "disable")) {
        disabled = true;
    } else if (Is(p, "HALYARD")) {
        viewer = true;
    }
}

const char *SkipProgramName(const char *s)
{
    if (!s) return "";
    while (*s == ' ' || *s == '\t') ++s;
    // A Task Scheduler that hands a job its parameters alone: the first word is a switch already.
    if (*s == '/') return s;
    if (*s == '"') {
        ++s;
        while (*s && *s != '"') ++s;
        // The closing quote is stepped over, but the blank after it stays in the result; Parse
        // skips it.
        if (*s) ++s;
    } else {
        while (*s && *s != ' ' && *s != '\t') ++s;
    }
    return s;
}

void CManagerCommandLineInfo::Parse(const char *s)
{
    std::string word;
    while (s && *s) {
        while (*s == ' ' || *s == '\t') ++s;
        if (!*s) break;
        word.clear();
        bool quoted = false;
        while (*s && (quoted || (*s != ' ' && *s != '\t'))) {
            // Quotes are dropped wherever they stand, so /ch:"5" reads as /ch:5, and a blank
            // inside them does not end the word. A pair with nothing in it gives an empty word,
            // which is skipped.
            if (*s == '"')
                quoted = !quoted;
            else
                word += *s;
            ++s;
        }
        if (word.empty()) continue;
        bool flag = word[0] == '/' || word[0] == '-';
        ParseParam(flag ? word.c_str() + 1 : word.c_str(), flag);
    }
}

ManagerStartCommand CManagerCommandLineInfo::StartCommand() const
{
    ManagerStartCommand c;
    // The record is sent as raw bytes, so the reserved fields must be zero too.
    memset(&c, 0, sizeof c);
    c.jobId = jobId;
    // Composite wins when both inputs were given.
    c.input = composite ? 0 : sVideo ? 1 : 2;
    c.band = band;
    c.channel = channel;
    c.audioMode = audioMode;
    c.overlay = (viewer || capture) ? (overlay ? 1 : 0) : 1;  // a channel-only job always shows it
    c.capture = capture ? 1 : 0;
    c.mute = mute ? 1 : 0;
    c.dvdvr = dvdvr ? 1 : 0;
    c.disabled = disabled ? 1 : 0;
    c.viewer = viewer ? 1 : 0;
    return c;
}

std::string CManagerCommandLineInfo::MediaSuiteParameters() const
{
    char buf[96];
    // Any band but 1 is sent as CATV. The longest result is about 30 characters, well within the
    // buffer.
    snprintf(buf, sizeof buf, band == 1 ? "/VT /TUNER:TV /CH:%u" : "/VT /TUNER:CATV /CH:%u",
             channel);
    std::string s = buf;
    if (mute) s += " /MUTE";
    return s;
}
