// The one frame around every ordinal export of the library: no exception crosses the WINAPI
// boundary, and exports that work on a session's codec hold the session's lock for the call,
// so that a detach on another thread (which deletes the codec under that lock) waits for it.
#pragma once
#include "GeskException.h"
#include "VorlSession.h"
#include "ZorbinInterface.h"
#include <new>

namespace zorbin {

class CVorlCodec;

// Runs f and turns every exception into the error number: the library's own exceptions carry
// theirs, a failed allocation is kNoMapping, anything else kSystemFailure.
template <class F> int32_t ExportGuard(F f) noexcept
{
    try {
        return f();
    } catch (const GeskException &e) {
        return e.Error();
    } catch (const std::bad_alloc &) {
        return kNoMapping;
    } catch (...) {
        return kSystemFailure;
    }
}

// Runs f(codec) with the session's lock held; `absent` when the session has no codec (or is
// null). For exports that do not wait on the codec thread: the lock is not held across a wait.
template <class F> int32_t ExportGuard(CVorlSession *s, int32_t absent, F f) noexcept
{
    return ExportGuard([&]() -> int32_t {
        if (!s) return absent;
        Lock hold(s->lock_);
        CVorlCodec *codec = s->Codec();
        return codec ? int32_t(f(*codec)) : absent;
    });
}

}  // namespace zorbin
