// A test host that binds a plug-in library as the viewer does (every name of the entry table by
// GetProcAddress, missing names left NULL) and records the events the plug-in sends.
#pragma once
#include "TestKit.h"
#include "BlfPlugin.h"
#include <windows.h>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct PluginTable {
    HMODULE module = nullptr;
#define BLF_TABLE_MEMBER(name, ret, params) name##_fn name = nullptr;
    BLF_ENTRY_LIST(BLF_TABLE_MEMBER)
    BLF_EXTRA_ENTRY_LIST(BLF_TABLE_MEMBER)
#undef BLF_TABLE_MEMBER

    bool Load(const char *file)
    {
        module = LoadLibraryA(file);
        if (!module) return false;
#define BLF_TABLE_BIND(name, ret, params)                                                          \
    name = reinterpret_cast<name##_fn>(reinterpret_cast<void *>(GetProcAddress(module, #name)));
        BLF_ENTRY_LIST(BLF_TABLE_BIND)
        BLF_EXTRA_ENTRY_LIST(BLF_TABLE_BIND)
#undef BLF_TABLE_BIND
        return true;
    }
};

struct HostEvent {
    UINT code;
    PluginEventInfo info;
    bool hasText;
    std::string text;
    DWORD thread;
    DWORD tick;  // GetTickCount() on arrival
};

// The events the plug-in sent, from whatever thread it sends them.
class EventLog {
public:
    void Add(UINT code, const PluginEventInfo &info, const char *text)
    {
        std::lock_guard<std::mutex> hold(lock_);
        events_.push_back(
            HostEvent{code, info, text != nullptr, text ? text : "", GetCurrentThreadId(),
                      GetTickCount()});
    }
    std::vector<HostEvent> Events()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return events_;
    }
    size_t Count(UINT code)
    {
        std::lock_guard<std::mutex> hold(lock_);
        size_t n = 0;
        for (const HostEvent &e : events_) n += e.code == code;
        return n;
    }
    // One line per event: arrival tick, code, elapsedMs, thread; for failure messages.
    std::string Trace()
    {
        std::lock_guard<std::mutex> hold(lock_);
        std::string out;
        for (const HostEvent &e : events_)
            out += std::to_string(e.tick) + " " + std::to_string(e.code) + " " +
                   std::to_string(e.info.elapsedMs) + " t" + std::to_string(e.thread) + "\n";
        return out;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> hold(lock_);
        events_.clear();
    }

private:
    std::mutex lock_;
    std::vector<HostEvent> events_;
};

EventLog &HostEvents();
LRESULT WINAPI HostCallback(UINT code, PluginEventInfo info, const char *text);

// The host's window: counts the messages the plug-in posts to it.
HWND CreateHostWindow();
int HostMessageCount(UINT message);
void ResetHostMessages();

// A value of the plug-ins' settings key (HKCU ...\Settings\Dll\sub): text, or else number.
bool SetPluginSetting(const char *sub, const char *name, const std::string *text, DWORD number);

// The filter graph this process registered in the running object table (a plug-in's "GraphEdit"
// setting), queried for iid; NULL when none is registered.
void *RegisteredGraph(REFIID iid);
// The interface iid of the first filter of that graph that offers it (a reference); NULL when none.
void *RegisteredGraphFilter(REFIID iid);
// A configuration value through the Ivarel filters' code/value interface iid of that graph's
// filter; false when the graph, the filter or the code is missing.
bool RegisteredFilterValue(REFIID iid, LONG code, LONG *value);

// Lets window messages through for ms milliseconds.
void Pump(DWORD ms);
// Pumps until done() holds or the bound passes; returns done().
using qvtest::PumpUntil;
