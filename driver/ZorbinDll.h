// The ordinals of Zorbin.dll that the cross-process tests call, fetched by number.
#pragma once
#include "ZorbinInterface.h"

struct ZorbinDll {
    HMODULE module = nullptr;
    int32_t(WINAPI *Attach)() = nullptr;                                              // 84
    int32_t(WINAPI *Detach)() = nullptr;                                              // 85
    int32_t(WINAPI *GetBoardInfo)(uint32_t, uint32_t, zorbin::DrvBoardInfo *) = nullptr;  // 86
    int32_t(WINAPI *OpenSession)(uint32_t, uint32_t, void **) = nullptr;              // 26
    int32_t(WINAPI *CloseSession)(void *, uint32_t) = nullptr;                        // 27
    int32_t(WINAPI *CreateCompletion)(void *, uint32_t, zorbin::CompletionObject **) = nullptr;  // 39
    int32_t(WINAPI *FreeCompletion)(void *, zorbin::CompletionObject *) = nullptr;    // 53
    int32_t(WINAPI *AttachBoard)(void *, uint32_t, uint32_t, zorbin::CompletionObject *) = nullptr;  // 57
    int32_t(WINAPI *DetachBoard)(void *) = nullptr;                                   // 55
    int32_t(WINAPI *Start)(void *, uint32_t, uint32_t, uint32_t) = nullptr;            // 49
    int32_t(WINAPI *Stop)(void *, uint32_t) = nullptr;                                 // 68
    int32_t(WINAPI *StreamControl)(void *, uint32_t, uint32_t, uint32_t) = nullptr;    // 22
    int32_t(WINAPI *ReadStream)(void *, uint32_t, zorbin::BufferDescriptor *) = nullptr;  // 58
    int32_t(WINAPI *ReleaseData)(void *, uint32_t, void **, zorbin::CompletionObject *) = nullptr;  // 50
    int32_t(WINAPI *ReleaseData51)(void *, uint32_t, void **, zorbin::CompletionObject *) = nullptr;  // 51
    int32_t(WINAPI *CancelCompletion)(void *, zorbin::CompletionObject *) = nullptr;  // 3

    bool Load(const char *path)
    {
        module = LoadLibraryA(path);
        if (!module)
            return false;
        // Through void (*)() so that the cast names its intent.
        auto get = [&](int n) { return reinterpret_cast<void (*)()>(GetProcAddress(module, MAKEINTRESOURCEA(n))); };
        Attach = reinterpret_cast<decltype(Attach)>(get(84));
        Detach = reinterpret_cast<decltype(Detach)>(get(85));
        GetBoardInfo = reinterpret_cast<decltype(GetBoardInfo)>(get(86));
        OpenSession = reinterpret_cast<decltype(OpenSession)>(get(26));
        CloseSession = reinterpret_cast<decltype(CloseSession)>(get(27));
        CreateCompletion = reinterpret_cast<decltype(CreateCompletion)>(get(39));
        FreeCompletion = reinterpret_cast<decltype(FreeCompletion)>(get(53));
        AttachBoard = reinterpret_cast<decltype(AttachBoard)>(get(57));
        DetachBoard = reinterpret_cast<decltype(DetachBoard)>(get(55));
        Start = reinterpret_cast<decltype(Start)>(get(49));
        Stop = reinterpret_cast<decltype(Stop)>(get(68));
        StreamControl = reinterpret_cast<decltype(StreamControl)>(get(22));
        ReadStream = reinterpret_cast<decltype(ReadStream)>(get(58));
        ReleaseData = reinterpret_cast<decltype(ReleaseData)>(get(50));
        ReleaseData51 = reinterpret_cast<decltype(ReleaseData51)>(get(51));
        CancelCompletion = reinterpret_cast<decltype(CancelCompletion)>(get(3));
        return Attach && Detach && GetBoardInfo && OpenSession && CloseSession && CreateCompletion &&
               FreeCompletion && AttachBoard && DetachBoard && Start && Stop && StreamControl &&
               ReadStream && ReleaseData && ReleaseData51 && CancelCompletion;
    }
};
