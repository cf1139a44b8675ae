// The ordinals of Zorbin.dll that the cross-process tests call, fetched by number.
#pragma once
#include "ZorbinInterface.h"
#include <windows.h>

// Loads a DLL at run time and binds sixteen of its exports to typed function pointers, so a caller
// needs no import library. Load must come first and return true before a call goes through any
// pointer, since each one starts null. The module handle and the pointers live together because
// the addresses are valid only while that module stays loaded. The struct has no destructor, so
// letting it go out of scope does not unload the DLL.
struct ZorbinDll {
    HMODULE module = nullptr;
    // WINAPI is part of each pointer type: on 32-bit x86 the callee pops the arguments, so a
    // parameter list that differs from the export's would unbalance the stack.
    int32_t(WINAPI *Attach)() = nullptr;
    int32_t(WINAPI *Detach)() = nullptr;
    int32_t(WINAPI *GetBoardInfo)(uint32_t, uint32_t, zorbin::DrvBoardInfo *) = nullptr;
    int32_t(WINAPI *OpenSession)(uint32_t, uint32_t, void **) = nullptr;
    int32_t(WINAPI *CloseSession)(void *, uint32_t) = nullptr;
    int32_t(WINAPI *CreateCompletion)(void *, uint32_t, zorbin::CompletionObject **) = nullptr;
    int32_t(WINAPI *FreeCompletion)(void *, zorbin::CompletionObject *) = nullptr;
    int32_t(WINAPI *AttachBoard)(void *, uint32_t, uint32_t, zorbin::CompletionObject *) = nullptr;
    int32_t(WINAPI *DetachBoard)(void *) = nullptr;
    int32_t(WINAPI *Start)(void *, uint32_t, uint32_t, uint32_t) = nullptr;
    int32_t(WINAPI *Stop)(void *, uint32_t) = nullptr;
    int32_t(WINAPI *StreamControl)(void *, uint32_t, uint32_t, uint32_t) = nullptr;
    int32_t(WINAPI *ReadStream)(void *, uint32_t, zorbin::BufferDescriptor *) = nullptr;
    int32_t(WINAPI *ReleaseData)(void *, uint32_t, void **, zorbin::CompletionObject *) = nullptr;
    int32_t(WINAPI *ReleaseData51)(void *, uint32_t, void **, zorbin::CompletionObject *) = nullptr;
    int32_t(WINAPI *CancelCompletion)(void *, zorbin::CompletionObject *) = nullptr;

    // False means either that the module did not load or that a lookup gave null; in the second
    // case module and the pointers already found stay set.
    bool Load(const char *path)
    {
        module = LoadLibraryA(path);
        if (!module) return false;
        // Through void (*)() so that the cast names its intent.
        auto get = [&](zorbin::Ordinal n) {
            // MAKEINTRESOURCEA puts the number in the low word of a pointer whose high part is
            // zero, which GetProcAddress takes as an ordinal instead of a name.
            return reinterpret_cast<void (*)()>(
                GetProcAddress(module, MAKEINTRESOURCEA(static_cast<int>(n))));
        };
        // decltype takes the cast's type from the field, so a signature is changed only at its
        // declaration.
        Attach = reinterpret_cast<decltype(Attach)>(get(zorbin::Ordinal::DrvAttach));
        Detach = reinterpret_cast<decltype(Detach)>(get(zorbin::Ordinal::DrvDetach));
        GetBoardInfo =
            reinterpret_cast<decltype(GetBoardInfo)>(get(zorbin::Ordinal::DrvGetBoardInfo));
        OpenSession = reinterpret_cast<decltype(OpenSession)>(get(zorbin::Ordinal::DrvOpenSession));
        CloseSession =
            reinterpret_cast<decltype(CloseSession)>(get(zorbin::Ordinal::DrvCloseSession));
        CreateCompletion =
            reinterpret_cast<decltype(CreateCompletion)>(get(zorbin::Ordinal::DrvCreateCompletion));
        FreeCompletion =
            reinterpret_cast<decltype(FreeCompletion)>(get(zorbin::Ordinal::DrvFreeCompletion));
        AttachBoard = reinterpret_cast<decltype(AttachBoard)>(get(zorbin::Ordinal::DrvAttachBoard));
        DetachBoard = reinterpret_cast<decltype(DetachBoard)>(get(zorbin::Ordinal::DrvDetachBoard));
        Start = reinterpret_cast<decltype(Start)>(get(zorbin::Ordinal::DrvStart));
        Stop = reinterpret_cast<decltype(Stop)>(get(zorbin::Ordinal::DrvStop));
        StreamControl =
            reinterpret_cast<decltype(StreamControl)>(get(zorbin::Ordinal::DrvStreamControl));
        ReadStream = reinterpret_cast<decltype(ReadStream)>(get(zorbin::Ordinal::DrvReadStream));
        ReleaseData = reinterpret_cast<decltype(ReleaseData)>(get(zorbin::Ordinal::DrvReleaseData));
        // Has the same signature as ReleaseData, so the compiler would not notice the two ordinals
        // being swapped.
        ReleaseData51 =
            reinterpret_cast<decltype(ReleaseData51)>(get(zorbin::Ordinal::DrvReleaseData51));
        CancelCompletion =
            reinterpret_cast<decltype(CancelCompletion)>(get(zorbin::Ordinal::DrvCancelCompletion));
        return Attach && Detach && GetBoardInfo && OpenSession && CloseSession &&
               CreateCompletion && FreeCompletion && AttachBoard && DetachBoard && Start && Stop &&
               StreamControl && ReadStream && ReleaseData && ReleaseData51 && CancelCompletion;
    }
};
