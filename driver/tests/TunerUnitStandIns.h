// The tuner unit's stand-in filters (TunerUnitStandIn.dll) as the tests drive them: its log,
// its state, and its registration for the test's length.
#pragma once
#include "TestKit.h"
#include <windows.h>
#include <string>

struct StandIns {
    HMODULE module = nullptr;
    int(WINAPI *readLog)(char *, int) = nullptr;
    void(WINAPI *setState)(long, long) = nullptr;
    HRESULT(WINAPI *registerServer)() = nullptr;
    HRESULT(WINAPI *unregisterServer)() = nullptr;

    StandIns()
    {
        module = LoadLibraryA(qvtest::BinaryPathWindows("TunerUnitStandIn.dll").c_str());
        auto get = [&](const char *name) {
            return reinterpret_cast<void (*)()>(GetProcAddress(module, name));
        };
        readLog = reinterpret_cast<decltype(readLog)>(get("StandInReadLog"));
        setState = reinterpret_cast<decltype(setState)>(get("StandInSetState"));
        registerServer = reinterpret_cast<decltype(registerServer)>(get("DllRegisterServer"));
        unregisterServer = reinterpret_cast<decltype(unregisterServer)>(get("DllUnregisterServer"));
    }
    // The prefix is shared with the other tests: a registered stand-in would be a unit for them.
    ~StandIns()
    {
        if (unregisterServer) unregisterServer();
    }
    StandIns(const StandIns &) = delete;
    StandIns &operator=(const StandIns &) = delete;
    std::string Log()
    {
        char buffer[4096] = {};
        readLog(buffer, sizeof buffer);
        return buffer;
    }
};
