/*
 * Turns a program into a parameter file plus a schedule item record, and turns existing schedule
 * items back into a program list. WriteReservation writes the [TV] keys that ExpandItem later
 * reads, so key names, units and the "[label] name" channel form must stay in step on both sides.
 * BuildProgramList takes the item numbers from the Task Scheduler, fetches each item and lets
 * ExpandItem append its occurrences to the shared state. Station names pass through the station
 * list and the alias table, compared as ANSI text. Times are UTC seconds inside the program and
 * local clock values in files and triggers.
 */
#include "reservations.h"
#include <mstask.h>
#include <cstring>
#include <cstdio>
#include <cctype>

namespace zelmot {

namespace {

struct AliasRow {
    const char *longName, *shortName;
};
const AliasRow kAliasesUtf8[] = {
#include "aliases.inc"
};
constexpr int kAliasCount = sizeof kAliasesUtf8 / sizeof kAliasesUtf8[0];
static_assert(kAliasCount == 130, "130 station aliases");

struct Alias {
    std::string longName, shortName;
};
// Converted once, on first use, because the ANSI code page is known only at run time. Names must
// be converted before they can equal the agent's texts.
const std::vector<Alias> &Aliases()
{
    static std::vector<Alias> table;
    if (table.empty())
        for (const AliasRow &r : kAliasesUtf8) table.push_back({Ansi(r.longName), Ansi(r.shortName)});
    return table;
}

bool Listed(const std::string &name)
{
    for (const std::string &s : Stations())
        if (s == name) return true;
    return false;
}

// The 100-nanosecond ticks between the FILETIME epoch of 1601 and the Unix epoch of 1970.
constexpr int64_t kUnixToFileTime = 116444736000000000LL;

std::string CopyMax(const std::string &s, size_t max)
{
    return s.size() <= max ? s : s.substr(0, max);
}

int IniInt(const char *file, const char *section, const char *key, int def)
{
    return brakel::IniGetInt(file, section, key, def);
}
// The unused last parameter separates writing from reading: four arguments read a value, five
// write it. Leaving off the final 0 would turn a write into a read without a compile error.
void IniInt(const char *file, const char *section, const char *key, int64_t v, int)
{
    brakel::IniSetString(file, section, key, std::to_string(v).c_str());
}

// The [VIDEO], [MPEG], [AUDIO] and [OUTPUT] values of a fixed preset, in writing order.
void WritePreset(const char *file, int preset)
{
    const brakel::EncoderPreset *p = brakel::GetEncoderPreset(nullptr, preset);
    // An unknown preset writes nothing at all.
    if (!p) return;
    const struct {
        const char *section, *key;
        uint32_t value;
    } keys[] = {
        {"VIDEO", "Standard", 0},
        {"VIDEO", "Profile", p->profile},
        {"VIDEO", "Size", p->size},
        {"VIDEO", "Bitrate", p->bitrate},
        {"VIDEO", "BitrateMax", p->bitrateMax},
        {"VIDEO", "BitrateMode", p->bitrateMode},
        {"VIDEO", "GOPPattern", p->gopPattern},
        {"VIDEO", "PictureCount", p->pictureCount},
        {"VIDEO", "PictureInterval", p->pictureInterval},
        {"VIDEO", "GOPComplete", p->gopComplete},
        {"VIDEO", "GOPClosed", p->gopClosed},
        {"VIDEO", "AspectRatio", p->aspectRatio},
        {"MPEG", "Stream", p->stream},
        {"MPEG", "Kind", p->kind},
        {"AUDIO", "SamplingRate", p->samplingRate},
        {"AUDIO", "Bitrate", p->audioBitrate},
        {"AUDIO", "Format", p->format},
        {"AUDIO", "Channel", p->channel},
        {"AUDIO", "Emphasis", p->emphasis},
        {"AUDIO", "Protection", p->protection},
        {"AUDIO", "Original", p->original},
        {"AUDIO", "Copyright", p->copyright},
        {"OUTPUT", "Preview", p->preview},
        {"OUTPUT", "SameFolder", p->sameFolder},
    };
    for (auto &k : keys) brakel::IniSetUInt(file, k.section, k.key, k.value);
}

// A title as a file name part: the characters a file name cannot hold become blanks. Double
// byte characters are kept whole (their trail byte may look like a backslash).
std::string SafeTitle(const std::string &title)
{
    std::string out;
    for (size_t i = 0; i < title.size() && out.size() < (size_t)kMaxNameChars; ++i) {
        unsigned char c = (unsigned char)title[i];
        if (IsDBCSLeadByte(c) && i + 1 < title.size()) {
            // With one byte of room left, a double-byte character is left out whole rather than
            // cut in half.
            if (out.size() + 2 > (size_t)kMaxNameChars) break;
            out += title[i];
            out += title[++i];
            continue;
        }
        // strchr also finds the terminating NUL of its list, so the test of c keeps a zero byte
        // from counting as a forbidden character.
        out += strchr("\"*,/:;<>?\\|", c) && c ? ' ' : (char)c;
    }
    return out;
}

struct PresetChannel {
    std::string name, label, number;
};
// Leaves *found untouched when no channel matches; the first match wins.
bool FindPresetChannel(const std::string &station, PresetChannel *found)
{
    int count = BRAKEL_GetTunerInfoCount(0, 3);
    for (int i = 1; i <= count; ++i) {
        brakel::ChannelRecord r;
        // Cleared for each channel, so a failed call cannot leave the previous name behind. The
        // record's size has to be set again after clearing.
        memset(&r, 0, sizeof r);
        r.size = sizeof r;
        // A nonzero result alone does not skip the channel; it is passed over only when the name
        // is empty too.
        if (BRAKEL_GetTunerInfoAt(0, 2, i, &r) != 0 && r.name[0] == 0) continue;
        r.name[sizeof r.name - 1] = 0;
        if (lstrcmpiA(r.name, station.c_str()) != 0) continue;
        found->name = r.name;
        // The label fields may fill their arrays without a NUL, hence the bounded length.
        found->label = std::string(r.label, strnlen(r.label, sizeof r.label));
        found->number = std::string(r.label2, strnlen(r.label2, sizeof r.label2));
        return true;
    }
    return false;
}

}  // namespace

SYSTEMTIME LocalOf(time_t t)
{
    ULARGE_INTEGER u;
    u.QuadPart = uint64_t(int64_t(t) * 10000000LL + kUnixToFileTime);
    // The conversion applies the UTC offset in force now, whatever the date. TimeOfLocal does the
    // same, so the two undo each other.
    FILETIME ft{u.LowPart, u.HighPart}, local;
    FileTimeToLocalFileTime(&ft, &local);
    SYSTEMTIME st{};
    FileTimeToSystemTime(&local, &st);
    return st;
}

time_t TimeOfLocal(const SYSTEMTIME &local)
{
    FILETIME lft, ft;
    SYSTEMTIME st = local;
    st.wMilliseconds = 0;
    // A date or clock time that does not exist, such as minute 60, gives 0.
    if (!SystemTimeToFileTime(&st, &lft)) return 0;
    LocalFileTimeToFileTime(&lft, &ft);
    ULARGE_INTEGER u{{ft.dwLowDateTime, ft.dwHighDateTime}};
    return time_t((int64_t(u.QuadPart) - kUnixToFileTime) / 10000000LL);
}

bool HasPresetChannel(const std::string &station)
{
    PresetChannel ch;
    return FindPresetChannel(station, &ch);
}

std::string LongNameOf(const std::string &shortName)
{
    for (const Alias &a : Aliases())
        if (a.shortName == shortName) return a.longName;
    return std::string();
}

// A listed name wins before the aliases are tried. An alias whose long name is not listed is no
// match.
std::string ResolveStation(const std::string &name)
{
    if (Listed(name)) return name;
    std::string longName = LongNameOf(name);
    if (!longName.empty() && Listed(longName)) return longName;
    return std::string();
}

std::string ListStation(const std::string &name)
{
    return Listed(name) ? name : Ansi(u8"ＮＨＫ総合");
}

// The comparison works one way: a short name as listed does not match its long name as given. The
// first row with the long name decides.
bool StationsMatch(const std::string &listed, const std::string &given)
{
    if (listed == given) return true;
    for (const Alias &a : Aliases())
        if (a.longName == listed) return a.shortName == given;
    return false;
}

int WriteReservation(AgentProgram *program, const char *file, bool withTemplate,
                     ScheduleItemBlock *block)
{
    // The two buffers belong to the caller, and clearing the block would lose their addresses, so
    // they are saved first and put back.
    char *account = block->account, *password = block->password;
    memset(block, 0, sizeof *block);
    block->size = sizeof *block;
    lstrcpynA(block->paramFile, file, sizeof block->paramFile);
    block->mute = 1, block->target = 1, block->wake = 1, block->startMargin = 10;
    block->account = account, block->password = password;
    // Returns before the parameter file is touched; the block holds only the basic fields set
    // above.
    if ((time_t)program->end < time(nullptr)) return 0;
    // Changes the caller's program: 20:00:45 becomes 20:00:00. Whole minutes are needed because
    // the file and the trigger carry no seconds.
    program->start -= program->start % 60;
    program->end -= program->end % 60;

    const Settings &s = State().settings;
    int slot = program->quality;
    // A slot outside 0..2 and a stored preset above 6 both end as preset 2.
    int preset = slot >= 0 && slot <= 2 ? (int)ValidPreset(s.quality[slot], 2) : 2;

    std::string title(program->title, strnlen(program->title, kMaxNameChars));
    std::string base = WithBackslash(s.recordingPath) + SafeTitle(title);
    // With a template this stays 2, so the output names end in .m2p, .m2a and .m2v.
    int kind = 2;
    if (!withTemplate) {
        WritePreset(file, preset);
        if (const brakel::EncoderPreset *p = brakel::GetEncoderPreset(nullptr, preset))
            kind = (int)p->kind;
        // Must follow WritePreset, which writes Size, GOPClosed, GOPComplete and Protection too
        // and would undo these values. Preset 0 is exempt, and only presets 1 and 2 get the other
        // size.
        if (s.dvdVantrel == 1 && preset != 0) {
            if (preset == 1 || preset == 2) brakel::IniSetUInt(file, "VIDEO", "Size", 3);
            brakel::IniSetUInt(file, "VIDEO", "GOPClosed", 1);
            brakel::IniSetUInt(file, "VIDEO", "GOPComplete", 1);
            brakel::IniSetUInt(file, "AUDIO", "Protection", 1);
            brakel::IniSetString(file, "Option", "Vantrel", "1");
        }
    }
    const char *ext[3] = {nullptr, nullptr, nullptr};
    if (kind == 0 || kind == 1 || kind == 4) ext[0] = ".mpg", ext[1] = ".mpa", ext[2] = ".mpv";
    if (kind == 2 || kind == 3) ext[0] = ".m2p", ext[1] = ".m2a", ext[2] = ".m2v";
    // A kind outside 0..4 leaves the three output names unwritten.
    if (ext[0]) {
        brakel::IniSetString(file, "OUTPUT", "MPEG", (base + ext[0]).c_str());
        brakel::IniSetString(file, "OUTPUT", "AUDIO", (base + ext[1]).c_str());
        brakel::IniSetString(file, "OUTPUT", "VIDEO", (base + ext[2]).c_str());
    }
    brakel::IniSetInt(file, "OUTPUT", "mode", 2);

    int prepare = 0;
    // The query runs without the account buffers in the block; they return directly afterwards.
    block->account = block->password = nullptr;
    BRAKEL_ScheduleItemInfo(block, &prepare);
    block->account = account, block->password = password;
    if (withTemplate) {
        // The service gets the prepare time found so far and may replace it. If the library or
        // entry is missing, the first answer stands.
        CServiceLibrary service;
        if (auto info = service.Entry<HalvorItemInfo>("HALVOR_ScheduleItemInfo"))
            info(block, &prepare);
    }
    // Missing credentials come back empty and make the caller's buffers empty strings. Longer ones
    // are cut to 1023 bytes plus the NUL.
    std::string la = ReadProtected("LA"), lp = ReadProtected("LP");
    if (account) lstrcpynA(account, la.c_str(), 1024);
    if (password) lstrcpynA(password, lp.c_str(), 1024);
    SecureZeroMemory(&lp[0], lp.size());
    // Set after both queries, which receive the block, so the settings decide the margins. A
    // missing setting gives 0, not the 10 set at the start.
    block->startMargin = s.hasStartMargin ? (int)s.startMargin : 0;
    block->endMargin = s.hasEndMargin ? (int)s.endMargin : 0;
    // A setting above 10 is ignored: 15 stored and 3 queried gives 3. A negative answer becomes 0,
    // so the trigger never starts after the program.
    if (s.hasPrepareTime && s.prepareTime <= 10) prepare = (int)s.prepareTime;
    if (prepare < 0) prepare = 0;

    SYSTEMTIME start = LocalOf(program->start);
    IniInt(file, "TV", "Margin", block->startMargin, 0);
    IniInt(file, "TV", "EndMargin", block->endMargin, 0);
    // These are the program's own local start and its length in minutes, without the prepare time.
    // ExpandItem compares them with the trigger to recover the difference.
    IniInt(file, "TV", "StartHour", start.wHour, 0);
    IniInt(file, "TV", "StartMinute", start.wMinute, 0);
    IniInt(file, "TV", "Duration", (program->end - program->start) / 60, 0);
    char job[64];
    snprintf(job, sizeof job, Ansi(u8"Grenlo 録画予約 (%d).job").c_str(), 1);
    brakel::IniSetString(file, "TV", "job_name", job);
    brakel::IniSetString(file, "TV", "ProgramTitle", title.c_str());
    IniInt(file, "TV", "InputSourceType", 2, 0);
    std::string station(program->station, strnlen(program->station, kMaxNameChars));
    PresetChannel ch;
    if (FindPresetChannel(station, &ch)) {
        // ExpandItem takes the station name from behind the "] ", so this form must be kept.
        brakel::IniSetString(file, "TV", "ChannelName", ("[" + ch.label + "] " + ch.name).c_str());
        brakel::IniSetString(file, "TV", "ChDisp", ch.label.c_str());
        brakel::IniSetString(file, "TV", "ChannelNumber", ch.number.c_str());
    } else {
        // Written empty so that no channel from an earlier content of the file, such as a
        // template, remains.
        for (const char *k : {"ChannelName", "ChDisp", "ChannelNumber"})
            brakel::IniSetString(file, "TV", k, "");
    }
    if (!withTemplate) {
        // ExpandItem maps this number back to a quality slot.
        IniInt(file, "TV", "ParamType", preset, 0);
        DWORD volume = 0;
        // A missing or zero volume leaves the key unwritten.
        if (ReadDword((std::string(kSettingsKey) + "\\Video").c_str(), "InputVolume", &volume) &&
            volume != 0)
            IniInt(file, "INPUT", "Volume", (int32_t)volume, 0);
    }
    brakel::IniFlush(file);

    // A program from 20:00 to 21:00 with 3 minutes to prepare gets a trigger at 19:57 lasting 63
    // minutes. The date comes from the shifted time, since a start at 00:01 moves the trigger to
    // 23:58 the day before.
    SYSTEMTIME begin = LocalOf(program->start - prepare * 60);
    SYSTEMTIME end = LocalOf(program->end);
    TASK_TRIGGER &t = block->trigger;
    memset(&t, 0, sizeof t);
    t.cbTriggerSize = sizeof t;
    t.wBeginYear = begin.wYear, t.wBeginMonth = begin.wMonth, t.wBeginDay = begin.wDay;
    // The end date is filled in, but rgFlags stays 0, so it does not count as an end date for the
    // scheduler or for ExpandItem.
    t.wEndYear = end.wYear, t.wEndMonth = end.wMonth, t.wEndDay = end.wDay;
    t.wStartHour = begin.wHour, t.wStartMinute = begin.wMinute;
    t.MinutesDuration = DWORD((program->end - program->start) / 60 + prepare);
    t.TriggerType = TASK_TIME_TRIGGER_ONCE;
    return 1;
}

namespace {

// Item numbers of the work items that are schedule items, in enumeration order.
std::vector<int> ScheduleItemNumbers()
{
    std::vector<int> out;
    HRESULT co = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ITaskScheduler *ts = nullptr;
    IEnumWorkItems *e = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_CTaskScheduler, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_ITaskScheduler, (void **)&ts)) &&
        SUCCEEDED(ts->Enum(&e))) {
        LPWSTR *names = nullptr;
        ULONG got = 0;
        while (e->Next(1, &names, &got) == S_OK && got) {
            char name[520] = {0};
            WideCharToMultiByte(CP_ACP, 0, names[0], -1, name, sizeof name - 1, nullptr, nullptr);
            // The enumerator hands over both the string and the array holding it, so both are
            // freed on each round.
            CoTaskMemFree(names[0]);
            CoTaskMemFree(names);
            std::string n(name);
            // The number stands between the first "(" and the next ")": "Grenlo (12).job" gives
            // 12. At most three digits pass, which also keeps atoi within range.
            size_t open = n.find('('), close = n.find(')', open == std::string::npos ? 0 : open);
            if ((n.find("Grenlo") == std::string::npos && n.find("HALYARD") == std::string::npos) ||
                open == std::string::npos || close == std::string::npos)
                continue;
            std::string digits = n.substr(open + 1, close - open - 1);
            if (digits.empty() || digits.size() > 3 ||
                digits.find_first_not_of("0123456789") != std::string::npos)
                continue;
            out.push_back(atoi(digits.c_str()));
        }
    }
    // The interfaces must be released before COM is closed. CoUninitialize runs only when the
    // initialisation above succeeded; a thread already in another COM mode keeps its own count.
    if (e) e->Release();
    if (ts) ts->Release();
    if (SUCCEEDED(co)) CoUninitialize();
    return out;
}

SYSTEMTIME AtDate(const SYSTEMTIME &date, int hour, int minute)
{
    SYSTEMTIME st{};
    st.wYear = date.wYear, st.wMonth = date.wMonth, st.wDay = date.wDay;
    st.wHour = (WORD)hour, st.wMinute = (WORD)minute;
    return st;
}

void ExpandItem(int number, const ScheduleItemBlock &item, time_t now)
{
    const TASK_TRIGGER &t = item.trigger;
    // A trigger of another size is not read, as its fields could not be relied on.
    if (t.cbTriggerSize != 48) return;
    bool once = t.TriggerType == TASK_TIME_TRIGGER_ONCE;
    bool daily = t.TriggerType == TASK_TIME_TRIGGER_DAILY;
    bool weekly = t.TriggerType == TASK_TIME_TRIGGER_WEEKLY;
    if (!once && !daily && !weekly) return;
    const char *file = item.paramFile;
    const time_t windowEnd = now + 7 * 86400;

    SYSTEMTIME beginDate{};
    beginDate.wYear = t.wBeginYear, beginDate.wMonth = t.wBeginMonth, beginDate.wDay = t.wBeginDay;
    time_t base = TimeOfLocal(AtDate(beginDate, t.wStartHour, t.wStartMinute));
    // A recurring item that began in the past is moved to today, so the day loop need not walk
    // through all days since its begin date. A single item keeps its date and is dropped later if
    // it is over.
    if (!once) {
        if (base > windowEnd) return;
        if (base < now) base = TimeOfLocal(AtDate(LocalOf(now), t.wStartHour, t.wStartMinute));
    }
    int hour = IniInt(file, "TV", "StartHour", 0), minute = IniInt(file, "TV", "StartMinute", 60);
    // A program hour below the trigger hour means midnight lies between them: trigger 23:58 and
    // program 00:01 give 1 - 58 + 60 = 3 minutes. Otherwise both lie on one day, and 19:57 to
    // 20:00 also gives 180 seconds. The first form bridges exactly one change of hour.
    bool hourAfter = hour < t.wStartHour;
    // Offset of the program's start from the trigger's time.
    time_t offset = hourAfter ? time_t(minute - t.wStartMinute + 60) * 60
                              : TimeOfLocal(AtDate(LocalOf(base), hour, minute)) - base;
    bool hasEnd = (t.rgFlags & TASK_TRIGGER_FLAG_HAS_END_DATE) != 0;
    SYSTEMTIME endDate{};
    endDate.wYear = t.wEndYear, endDate.wMonth = t.wEndMonth, endDate.wDay = t.wEndDay;
    // The last allowed start is shifted by the same offset, so it can be compared with program
    // starts rather than trigger times.
    time_t last = hasEnd ? TimeOfLocal(AtDate(endDate, t.wStartHour, t.wStartMinute)) + offset : 0;

    int duration = IniInt(file, "TV", "Duration", 60);
    std::string title = CopyMax(brakel::IniGetString(file, "TV", "ProgramTitle", "", 1023),
                                kMaxNameChars);
    std::string channel = brakel::IniGetString(file, "TV", "ChannelName", "", 1023);
    // For "[1] ABC" the bracket is at 2 and the name starts at 4. The length test keeps substr
    // from throwing when nothing follows the bracket; the empty name then becomes the default
    // station.
    size_t bracket = channel.find(']');
    std::string station = bracket == std::string::npos || bracket + 2 > channel.size()
                              ? std::string()
                              : channel.substr(bracket + 2);
    station = CopyMax(ListStation(station), kMaxNameChars);
    const Settings &s = State().settings;
    int paramType = IniInt(file, "TV", "ParamType", 2), slot = 1;
    // Counting down lets the lowest slot win when several share a preset: with 2, 2, 6 and type 2
    // the slot is 0. No match leaves slot 1.
    for (int i = 2; i >= 0; --i)
        if ((int)s.quality[i] == paramType) slot = i;
    std::string mpeg = brakel::IniGetString(file, "OUTPUT", "MPEG", "", 1023);
    int32_t bitrate = 0;
    // The bitrate stays 0 unless the output file and the recording path begin with the same drive
    // letter, compared without case.
    if (!mpeg.empty() && !s.recordingPath.empty() &&
        toupper((unsigned char)mpeg[0]) == toupper((unsigned char)s.recordingPath[0]))
        bitrate = (int32_t)(brakel::IniGetUInt(file, "AUDIO", "Bitrate", 0) +
                            brakel::IniGetUInt(file, "VIDEO", "Bitrate", 0));

    // Seven days from now reach into an eighth date. At noon, a daily 08:00 item has passed for
    // today, and its seventh occurrence falls on day 7.
    int days = once ? 1 : 8;
    for (int d = 0; d < days; ++d) {
        SYSTEMTIME day = LocalOf(base + time_t(d) * 86400);  // trigger time on day d
        time_t trigger = TimeOfLocal(AtDate(day, t.wStartHour, t.wStartMinute));
        time_t start = trigger + offset;
        if (hasEnd && !once && start > last) break;
        // The weekday is that of the trigger, with bit 0 for Sunday. A program at 00:01 on Tuesday
        // triggered at 23:58 is therefore tested as Monday.
        if (weekly && !(t.Type.Weekly.rgfDaysOfTheWeek & (1 << LocalOf(trigger).wDayOfWeek)))
            continue;
        // Programs already running are left out, but the loop goes on to later days. Past the
        // window it can stop, since starts only grow.
        if (start < now) continue;
        if (start > windowEnd) break;
        ListedProgram p;
        memset(&p, 0, sizeof p);
        p.item = number;
        p.program.quality = slot;
        p.program.start = (int32_t)start;
        p.program.end = (int32_t)(start + time_t(duration) * 60);
        lstrcpynA(p.program.title, title.c_str(), kMaxNameChars + 1);
        lstrcpynA(p.program.station, station.c_str(), kMaxNameChars + 1);
        p.program.bitrate = bitrate;
        State().programs.push_back(p);
    }
}

}  // namespace

void BuildProgramList()
{
    std::string folder;
    if (ReadText(kBrakelKey, "ResultPath", &folder) && !folder.empty())
        CreateDirectoryA(folder.c_str(), nullptr);
    // Cleared before the enumeration, so a failure leaves an empty list rather than an outdated
    // one. Entries follow the order of the items and are not sorted by time.
    State().programs.clear();
    // One reading of the clock serves all items, so they share the same seven-day window.
    time_t now = time(nullptr);
    for (int number : ScheduleItemNumbers()) {
        ScheduleItemBlock item;
        // Clearing also sets the account and password pointers to null, so the item is fetched
        // without buffers for them.
        memset(&item, 0, sizeof item);
        item.size = sizeof item;
        if (BRAKEL_ScheduleItemGet(number, &item) != 0) continue;
        ExpandItem(number, item, now);
    }
}

}  // namespace zelmot
