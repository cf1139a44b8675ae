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
        return Attach && Detach && GetBoardInfo && OpenSession && CloseSession && CreateCompletion &&
               FreeCompletion && AttachBoard && DetachBoard;
    }
};
