// Draining the library's output buffers of streams 6 (video) and 12 (encoded audio).
#pragma once
#include "ZorbinInterface.h"
#include <windows.h>

// For `ms` or until `stop` is signalled, takes each filled buffer of streams 6 and 12 through
// the completion `c`, hands it to take(stream, buffer) and gives it back to the library.
// `Lib` has the ReleaseData, CancelCompletion and ReadStream ordinals.
template <class Lib, class Take>
void DrainStreams(Lib &z, void *s, zorbin::CompletionObject *c, DWORD ms, HANDLE stop, Take take)
{
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < ms &&
           !(stop && WaitForSingleObject(stop, 0) == WAIT_OBJECT_0)) {
        for (uint32_t stream : {6u, 12u}) {
            void *got = nullptr;
            int32_t r = z.ReleaseData(s, stream, &got, c);
            if (r == 1) {
                if (WaitForSingleObject(c->event, 20) == WAIT_OBJECT_0)
                    r = c->result;
                else {
                    // A buffer delivered between the timeout and the cancel is kept.
                    z.CancelCompletion(s, c);
                    r = got ? 0 : 1;
                }
            }
            if (r != 0 || !got) continue;
            auto *b = static_cast<zorbin::BufferDescriptor *>(got);
            take(stream, *b);
            z.ReadStream(s, stream, b);
        }
    }
}
