/*
 * Shares one board's registers and traffic between processes through a named mapping, with no lock
 * around the traffic ring. Attach and detach pair up through the mapping handle, which also tells
 * how the memory was obtained. A writer claims a line number, fills the slot and stamps it last;
 * SimTraffic reads through a view of its own and keeps a line only when its stamp holds.
 */
#include "SimShared.h"
#include <cstdio>
#include <cstring>

namespace kov72 {

std::string SimSharedName(unsigned index)
{
    char name[40];
    snprintf(name, sizeof name, "Kov72SimBoard%02u", index);
    return name;
}

SimSharedState *AttachSimShared(unsigned index, HANDLE *mapping)
{
    *mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                  sizeof(SimSharedState), SimSharedName(index).c_str());
    if (*mapping) {
        if (void *view = MapViewOfFile(*mapping, FILE_MAP_WRITE, 0, 0, sizeof(SimSharedState)))
            return static_cast<SimSharedState *>(view);
        CloseHandle(*mapping);
        *mapping = nullptr;
    }
    return static_cast<SimSharedState *>(VirtualAlloc(nullptr, sizeof(SimSharedState),
                                                      MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
}

void DetachSimShared(SimSharedState *state, HANDLE mapping)
{
    if (!state) return;
    // A null handle marks the private state from VirtualAlloc, which has to be released rather
    // than unmapped.
    if (mapping) {
        UnmapViewOfFile(state);
        CloseHandle(mapping);
    } else {
        VirtualFree(state, 0, MEM_RELEASE);
    }
}

void AddSimTraffic(SimSharedState &state, const std::string &line)
{
    const LONG number = InterlockedIncrement(&state.trafficCount);
    SimTrafficLine &slot = state.traffic[unsigned(number - 1) % kSimTrafficLines];
    InterlockedExchange(&slot.serial, 0);
    const size_t n = line.size() < sizeof slot.text ? line.size() : sizeof slot.text - 1;
    memcpy(slot.text, line.data(), n);
    slot.text[n] = '\0';
    InterlockedExchange(&slot.serial, number);
}

std::vector<std::string> SimTraffic(unsigned index)
{
    std::vector<std::string> out;
    HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, SimSharedName(index).c_str());
    if (!mapping) return out;
    const auto *state = static_cast<const SimSharedState *>(
        MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof(SimSharedState)));
    if (state) {
        const LONG count = state->trafficCount;
        const LONG first = count > LONG(kSimTrafficLines) ? count - LONG(kSimTrafficLines) : 0;
        for (LONG number = first + 1; number <= count; ++number) {
            const SimTrafficLine &slot = state->traffic[unsigned(number - 1) % kSimTrafficLines];
            if (slot.serial != number) continue;  // overwritten or still being written
            char text[sizeof slot.text];
            memcpy(text, slot.text, sizeof text);
            // The slot may have been reused during the copy, so the serial is compared again
            // afterwards.
            MemoryBarrier();
            if (slot.serial != number) continue;
            text[sizeof text - 1] = '\0';
            out.push_back(text);
        }
        UnmapViewOfFile(state);
    }
    CloseHandle(mapping);
    return out;
}

}  // namespace kov72
