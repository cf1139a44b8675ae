// The session multiplexer for tests that link the core: a program stream written to a file.
// Apart from ZorbinTestSupport.cpp, whose buffer type clashes with the multiplexer's.
#include "MuxTypes.h"
#include <windows.h>
#include <cstdint>

namespace zorbin { class CVorlSession; }

extern "C" int32_t WINAPI MuxCreate(zorbin::CVorlSession *, const char *, const MuxOptions *, void **, uint32_t *);

int32_t CreateProgramStreamMux(zorbin::CVorlSession *s, const char *windowsPath, void **mux, uint32_t *rejected)
{
    MuxOptions o{};
    o.system = 2;
    o.audioBufferSize = 4096;
    o.videoBufferSize = 0x3A000;
    o.packSize = 2048;
    return MuxCreate(s, windowsPath, &o, mux, rejected);
}
