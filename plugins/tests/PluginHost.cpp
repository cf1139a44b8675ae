/*
 * Gives the plug-in tests a host to run against and a view of what the plug-in did. Events come in
 * through a callback and go to one shared log, while messages from WM_USER up are counted per code
 * by the host window's procedure, under a lock because tests read and reset the counts elsewhere.
 * Other helpers reach the plug-in's filter graph through the running object table and write its
 * settings before it reads them. Interfaces handed out carry a reference that the caller must
 * release.
 */
#include "PluginHost.h"
#include "Ivarel.h"
#include "SettingsKey.h"
#include <objbase.h>
#include <strmif.h>
#include <cstdio>
#include <cstring>
#include <map>

EventLog &HostEvents()
{
    static EventLog log;
    return log;
}

LRESULT WINAPI HostCallback(UINT code, PluginEventInfo info, const char *text)
{
    HostEvents().Add(code, info, text);
    return 0;
}

namespace {
std::mutex messageLock;
std::map<UINT, int> messages;

LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    // Only the private range is counted, so system messages such as WM_PAINT never enter the map;
    // the encode error notice, 0x470, lies above WM_USER (0x400).
    if (msg >= WM_USER) {
        std::lock_guard<std::mutex> hold(messageLock);
        ++messages[msg];
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}
}  // namespace

HWND CreateHostWindow()
{
    const char *name = qvtest::RegisterWindowClass("PluginTestHost", HostProc,
                                                   static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
    HWND w = CreateWindowExA(0, name, "host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE, 0,
                             0, 800, 600, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    return w;
}

int HostMessageCount(UINT message)
{
    std::lock_guard<std::mutex> hold(messageLock);
    // Indexing adds a zero entry for a code not seen yet, so such a code reads as 0.
    return messages[message];
}

void ResetHostMessages()
{
    std::lock_guard<std::mutex> hold(messageLock);
    messages.clear();
}

void Pump(DWORD ms)
{
    // The condition never holds, so the pump runs for the full time.
    PumpUntil([] { return false; }, ms);
}


void *RegisteredGraph(REFIID iid)
{
    IRunningObjectTable *rot = nullptr;
    IEnumMoniker *monikers = nullptr;
    void *found = nullptr;
    if (FAILED(GetRunningObjectTable(0, &rot))) return nullptr;
    char pid[32];
    snprintf(pid, sizeof pid, "pid %08lx", GetCurrentProcessId());
    if (SUCCEEDED(rot->EnumRunning(&monikers))) {
        IMoniker *m = nullptr;
        while (!found && monikers->Next(1, &m, nullptr) == S_OK) {
            IBindCtx *ctx = nullptr;
            LPOLESTR name = nullptr;
            CreateBindCtx(0, &ctx);
            if (SUCCEEDED(m->GetDisplayName(ctx, nullptr, &name))) {
                char narrow[200] = "";
                WideCharToMultiByte(CP_ACP, 0, name, -1, narrow, sizeof narrow, nullptr, nullptr);
                IUnknown *object = nullptr;
                // Both parts must match, since other processes may register graphs too: process
                // 0xAB is looked for as "pid 000000ab", eight hex digits, as GraphRotEntry::NameOf
                // writes it.
                if (strstr(narrow, "FilterGraph") && strstr(narrow, pid) &&
                    SUCCEEDED(rot->GetObject(m, &object))) {
                    // If the object lacks iid, found stays null and the loop goes on to the next
                    // moniker.
                    object->QueryInterface(iid, &found);
                    object->Release();
                }
                CoTaskMemFree(name);
            }
            ctx->Release();
            m->Release();
        }
        monikers->Release();
    }
    rot->Release();
    return found;
}

void *RegisteredGraphFilter(REFIID iid)
{
    auto *graph = static_cast<IFilterGraph *>(RegisteredGraph(IID_IFilterGraph));
    void *found = nullptr;
    IEnumFilters *filters = nullptr;
    if (graph && SUCCEEDED(graph->EnumFilters(&filters))) {
        IBaseFilter *f = nullptr;
        while (!found && filters->Next(1, &f, nullptr) == S_OK) {
            // The reference gained here is the caller's; the enumerator's own one is dropped on
            // the next line whether or not the query succeeded.
            f->QueryInterface(iid, &found);
            f->Release();
        }
        filters->Release();
    }
    if (graph) graph->Release();
    return found;
}

bool RegisteredFilterValue(REFIID iid, LONG code, LONG *value)
{
    // The cast goes through void, so iid must name an interface with the layout of IIvarelConfig.
    auto *config = static_cast<IIvarelConfig *>(RegisteredGraphFilter(iid));
    bool ok = config && SUCCEEDED(config->GetValue(code, value));
    if (config) config->Release();
    return ok;
}

bool SetPluginSetting(const char *sub, const char *name, const std::string *text, DWORD number)
{
    HKEY root, key;
    char path[300];
    SettingsKey::PathOf(4, sub, &root, path, sizeof path);
    if (RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    // The size includes the terminator: "abc" is stored as 4 bytes.
    LONG r = text ? RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(text->c_str()),
                                   DWORD(text->size() + 1))
                  : RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&number),
                                   sizeof number);
    RegCloseKey(key);
    return r == ERROR_SUCCESS;
}
