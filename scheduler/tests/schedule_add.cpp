// Adds one schedule item through Halvik.dll as a program-guide agent would: a parameter file
// from the scheduler's defaults, a tuner channel, one minute long from the next whole minute
// that leaves its job's lead (one prepare minute) and 15 s before the job; the job starts the
// lead earlier, so that the programs are up when the recording begins, 5 s before the start
// (the start margin) until 2 s after the end (the end margin).
// Usage: halvik_schedule_add <parameter file> <task type> <channel> <output file>
// Prints "start=yyyymmdd-hhmm" and "result=<status>"; exit code 0 when the item was added.
// halvik_schedule_add --delete <parameter file>: deletes the item through HALVOR_ScheduleItemDel.
#include <windows.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "../../recutil/brakel.h"
#include "ScheduleItemSupport.h"

int main(int argc, char **argv)
{
    if (argc == 3 && strcmp(argv[1], "--delete") == 0) {
        HMODULE halvik = LoadLibraryA("Halvik.dll");
        typedef int(__cdecl * DelFn)(const char *);
        auto del = halvik ? reinterpret_cast<DelFn>(reinterpret_cast<void *>(
                                GetProcAddress(halvik, "HALVOR_ScheduleItemDel")))
                          : nullptr;
        int result = del ? del(argv[2]) : -1;
        printf("result=%d\n", result);
        return result >= 0 ? 0 : 5;
    }
    if (argc < 5) {
        fprintf(
            stderr,
            "usage: halvik_schedule_add <parameter file> <task type> <channel> <output file>\n");
        return 2;
    }
    const char *file = argv[1];
    HMODULE halvik = LoadLibraryA("Halvik.dll");
    if (!halvik) {
        fprintf(stderr, "Halvik.dll did not load (error %lu)\n", GetLastError());
        return 3;
    }
    typedef int(__cdecl * DefaultsFn)(const char *);
    typedef int(__cdecl * AddFn)(ScheduleItemBlock *, void *, int);
    auto defaults = reinterpret_cast<DefaultsFn>(
        reinterpret_cast<void *>(GetProcAddress(halvik, "HALVOR_GetDefaultParam")));
    auto add = reinterpret_cast<AddFn>(
        reinterpret_cast<void *>(GetProcAddress(halvik, "HALVOR_ScheduleItemAdd")));
    if (!defaults || !add) {
        fprintf(stderr, "Halvik.dll lacks HALVOR_GetDefaultParam or HALVOR_ScheduleItemAdd\n");
        return 3;
    }
    DeleteFileA(file);
    if (defaults(file) != 0) {
        fprintf(stderr, "HALVOR_GetDefaultParam(%s) failed\n", file);
        return 4;
    }
    char format[16];
    GetPrivateProfileStringA("OUTPUT", "FormatType", "", format, sizeof format, file);
    printf("format=%s\n", format);

    const int leadMinutes = 1, margin = 5, endMargin = 2;
    const SYSTEMTIME at = halviktest::NextWholeMinute(leadMinutes * 60 + 15);
    const SYSTEMTIME jobAt = halviktest::TimeOfTicks(halviktest::TicksOfTime(at) -
                                                     leadMinutes * halviktest::kMinute);

    char text[64];
    auto set = [&](const char *section, const char *key, int value) {
        snprintf(text, sizeof text, "%d", value);
        WritePrivateProfileStringA(section, key, text, file);
    };
    set("TV", "StartHour", at.wHour);
    set("TV", "StartMinute", at.wMinute);
    set("TV", "Duration", 1);
    set("TV", "Margin", margin);
    set("TV", "EndMargin", endMargin);
    set("TV", "InputSourceType", 2);
    set("TV", "ChannelNumber", atoi(argv[3]));
    WritePrivateProfileStringA("TV", "ProgramTitle", "Scheduled recording", file);
    set("GENERAL", "TaskType", atoi(argv[2]));
    WritePrivateProfileStringA("OUTPUT", "mpeg", argv[4], file);
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, file);

    ScheduleItemBlock block;
    char account[1] = "", password[1] = "";
    halviktest::FillOnceBlock(&block, file, jobAt, account, password);
    block.trigger.MinutesDuration = 1 + leadMinutes + 1;
    block.wake = 1;
    block.startMargin = margin;
    block.endMargin = endMargin;
    block.redirection = -1;
    int result = add(&block, nullptr, 0);
    printf("start=%04u%02u%02u-%02u%02u\njob=%02u:%02u\nmargins=%d %d\nresult=%d\n", at.wYear,
           at.wMonth, at.wDay, at.wHour, at.wMinute, jobAt.wHour, jobAt.wMinute, margin, endMargin,
           result);
    FreeLibrary(halvik);
    return result == 0 ? 0 : 5;
}
