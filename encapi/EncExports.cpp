// The ENC_ and TUNER_ entry points: plain C functions, the caller removes the arguments. Every
// ENC_ call returns 0 or 1 and keeps its error in the client's slot; TUNER_ calls keep nothing.
// Every entry point is a function-try-block whose handler is the export guard, ExportFailure.
#include "ClientTable.h"
#include "DriverLink.h"
#include "EncApi.h"
#include "ZunEncode.h"
#include "ZunOverlay.h"
#include "ZunSession.h"
#include <cstring>
#include <new>

// C linkage keeps the exported names free of C++ mangling, and __cdecl leaves the removal of the
// arguments to the caller.
#define ENC_EXPORT extern "C" int __cdecl

namespace {

// Asks the system about the memory behind a caller's pointer without touching it. A range can span
// several regions with different protection, so the loop steps from region to region until the end
// is covered. A null pointer fails even for zero bytes, while a non-null pointer with n equal to 0
// passes without a query.
bool RangeOk(const void *p, size_t n, bool write)
{
    if (!p) return false;
    const uint8_t *a = static_cast<const uint8_t *>(p), *end = a + n;
    while (a < end) {
        MEMORY_BASIC_INFORMATION mbi;
        // PAGE_GUARD is a modifier set beside an ordinary protection, so it has to be tested on
        // its own: a page marked PAGE_READWRITE | PAGE_GUARD would otherwise pass the test below
        // although the first access raises an exception.
        if (!VirtualQuery(a, &mbi, sizeof mbi) || mbi.State != MEM_COMMIT ||
            (mbi.Protect & (PAGE_GUARD | PAGE_NOACCESS)))
            return false;
        DWORD w = PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
        // Every writable protection in w also counts as readable, so a range that passes Writable
        // passes Readable too.
        DWORD r = w | PAGE_READONLY | PAGE_EXECUTE_READ;
        if (!(mbi.Protect & (write ? w : r))) return false;
        // The next step starts at the end of the region rather than at a plus its size, because
        // VirtualQuery reports a base rounded down to a page. For an address 0x10 bytes into a
        // one-page region, the next query is 0xFF0 bytes further on.
        a = static_cast<const uint8_t *>(mbi.BaseAddress) + mbi.RegionSize;
    }
    return true;
}
bool Writable(const void *p, size_t n)
{
    return RangeOk(p, n, true);
}
bool Readable(const void *p, size_t n)
{
    return RangeOk(p, n, false);
}

// Stores the error and hands back what StoreError returns, so an entry point can leave with a
// single return statement. Callers in this file use it outside their own lock scopes.
int Fail(uint32_t h, int error, uint32_t status = 0)
{
    return Table().StoreError(h, error, status);
}
// Turns an error number of the session, engine or driver into the result of an entry point:
// nonzero is stored through Fail, zero is recorded as success and gives 0.
int Done(uint32_t h, int error)
{
    if (error) return Fail(h, error);
    Table().StoreSuccess(h);
    return 0;
}
int BadPointer(uint32_t h)
{
    return Fail(h, kErrParam, kExtBadPointer);
}

// The export guard, the handler of every entry point's function-try-block: no exception crosses
// the interface. An ENC_ call of a client stores the error in the client's slot (16 for a failed
// allocation, 2 for any other failure) and returns 1; calls without a client and TUNER_ calls,
// which keep nothing, return 1.
int ExportFailure(uint32_t h)
{
    try {
        // Rethrows the exception being handled so that its type can be told apart here, once for
        // all entry points. This works only while a handler is active: called from anywhere else,
        // the bare throw would end the process through std::terminate.
        throw;
    } catch (const std::bad_alloc &) {
        return Fail(h, kErrNoMemory);
    } catch (...) {
        return Fail(h, kErrNotPossible);
    }
}
int ExportFailure()
{
    return 1;
}
int BadState(uint32_t h)
{
    return Fail(h, kErrState, kExtState);
}

// A copy of the slot's values taken under the lock by Initialised. The state is the one at the
// time of the check and does not follow later changes, including those the call makes itself
// through SetSlotState.
struct Client {
    CZunSession *session = nullptr;
    uint32_t state = 0, media = 0;
};

// Initialised check: null when the handle has no initialised slot of this process (nothing
// stored) or its session cannot serve (error stored).
bool Initialised(uint32_t h, Client *c, bool encoder = false)
{
    {
        // The lock covers only the copying of the slot. The session is asked for its mode and
        // engine after the lock has been released.
        ClientTable::Lock lock(Table());
        ClientSlot *s = Table().FindOwned(h);
        if (!s) return false;
        c->session = reinterpret_cast<CZunSession *>(s->session);
        c->state = s->state;
        c->media = s->media;
    }
    int mode = c->session->Mode();
    if (!c->session->Engine() || (mode != kSessionEncoder && mode != kSessionNoEncoder)) {
        // An encoder session that gets here lacks its engine and reports kExtNoEngine; a session
        // in any other mode reports kExtNoEncoder.
        Fail(h, kErrNotPossible, mode == kSessionEncoder ? kExtNoEngine : kExtNoEncoder);
        return false;
    }
    // Only calls that pass encoder as true are refused on a session without an encoder; for the
    // others such a session is good enough.
    if (encoder && mode == kSessionNoEncoder) {
        Fail(h, kErrNotPossible, kExtNoEncoder);
        return false;
    }
    return true;
}

// Looks the slot up again by handle on each call instead of keeping a pointer to it across lock
// scopes. If the handle no longer has an owned slot, the change is dropped silently.
void SetSlotState(uint32_t h, uint32_t state)
{
    ClientTable::Lock lock(Table());
    if (ClientSlot *s = Table().FindOwned(h)) s->state = state;
}

// Copies the callback address under the lock and calls it after the lock scope has ended, so the
// client's code does not run with the table locked by this function. A client without a status
// callback gets nothing.
void SendStatus(uint32_t h, uint32_t code)
{
    uint32_t cb = 0;
    {
        ClientTable::Lock lock(Table());
        if (ClientSlot *s = Table().FindOwned(h)) cb = s->statusCallback;
    }
    if (cb) reinterpret_cast<EncStatusCallback>(cb)(h, code);
}

// Closes an initialised client of this process at full depth; the slot lock is not held.
int TerminateClient(uint32_t h, CZunSession *session)
{
    // Set before anything is closed, so that calls which check for certain states are turned away
    // while the close runs.
    SetSlotState(h, kStateTerminating);
    // The overlay window goes on this thread (it owns it); the rest of the close waits for the
    // card library's threads while this thread answers what they send to its windows.
    if (session->Overlay() && session->MonitorRunning()) session->Overlay()->Hide();
    session->ReleaseExecutionState();
    int err = 0;
    RunAnswering([&] { err = session->Close(0); });
    // A failed close leaves early: the session stays allocated and in the slot, the state stays
    // kStateTerminating and the client count is not lowered. ENC_RELEASE_ID relies on the session
    // still being there to tell this case from a finished close.
    if (err) return Fail(h, err);
    uint32_t cb = 0;
    {
        // The slot stays this process's under its handle throughout.
        ClientTable::Lock lock(Table());
        if (ClientSlot *s = Table().FindOwned(h)) {
            // The session leaves the slot before it is deleted, so a lookup made after this point
            // cannot hand out the address of a deleted object. The callback address is saved in
            // the same step because it is needed after the session is gone.
            s->session = 0;
            s->state = kStateNone;
            cb = s->statusCallback;
        }
    }
    delete session;
    if (cb) reinterpret_cast<EncStatusCallback>(cb)(h, kStatusTerminated);
    {
        ClientTable::Lock lock(Table());
        DWORD self = GetCurrentProcessId();
        for (int i = 0; i < kClientSlots; ++i) {
            ClientSlot *s = Table().Slot(i);
            // The slot no longer holds a session, so it is searched by handle and process. The
            // test for an empty session also leaves the slot alone if the client has already
            // initialised the handle again from inside the callback above.
            if (s->handle == h && !s->session && s->ownerPid == self) {
                ClientTable::ClearClientKeepHandle(s);
                break;
            }
        }
        // Balances the increment made in ENC_Initialize_Ex. It must run once for each client, or
        // the limit check there would count wrongly.
        Table().DropClientCount();
    }
    return 0;
}

// The slot's state check for the calls accepted only in some states.
bool InStates(uint32_t state, std::initializer_list<uint32_t> states)
{
    for (uint32_t s : states)
        if (s == state) return true;
    return false;
}

}  // namespace

// ---------------- client lifecycle ----------------

ENC_EXPORT ENC_GET_ID(int *handle)
try {
    // No handle exists yet, so there is no slot in which an error could be kept; the caller sees
    // just the 1.
    if (!Writable(handle, sizeof *handle)) return 1;
    // Held from the search to Take, so two callers cannot both find the same handle free.
    ClientTable::Lock lock(Table());
    // Slots of processes that exited come back first, whether their clients were initialised
    // or their handles only taken.
    Table().ReclaimDeadOwners();
    // Hands out the lowest free number, starting at 1. The inner loop looks for j in every slot,
    // since a handle need not sit at the matching index: with 1, 2 and 4 in use, the result is 3.
    // When all numbers are taken the call returns 1.
    for (uint32_t j = 1; j <= kClientSlots; ++j) {
        bool taken = false;
        for (int i = 0; i < kClientSlots && !taken; ++i) taken = Table().Slot(i)->handle == j;
        if (taken) continue;
        if (!Table().Take(j)) return 1;
        *handle = static_cast<int>(j);
        return 0;
    }
    return 1;
} catch (...) {
    return ExportFailure();
}

ENC_EXPORT ENC_RELEASE_ID(uint32_t h)
try {
    CZunSession *session = nullptr;
    {
        ClientTable::Lock lock(Table());
        Table().ReclaimDeadOwners();
        if (ClientSlot *s = Table().FindOwned(h))
            session = reinterpret_cast<CZunSession *>(s->session);
    }
    // Runs after the lock scope above, because closing can wait for other threads and calls back
    // into the client. Its result is ignored on purpose of the release: the slot is cleared below
    // either way.
    if (session) TerminateClient(h, session);
    ClientTable::Lock lock(Table());
    DWORD self = GetCurrentProcessId();
    for (int i = 0; i < kClientSlots; ++i) {
        ClientSlot *s = Table().Slot(i);
        // A handle that is found in no slot falls through the loop and still gives 0, so releasing
        // twice is not an error.
        if (s->handle != h) continue;
        if (s->ownerPid && s->ownerPid != self) return 0;  // another live process holds it
        // After a successful close the session field is 0 and TerminateClient has already lowered
        // the count; lowering it here as well would count the client twice.
        if (s->session) Table().DropClientCount();  // closing failed: the client is given up
        ClientTable::ClearSlot(s);
        break;
    }
    return 0;
} catch (...) {
    return ExportFailure(h);
}

// The card number is only noted in the slot and takes effect when ENC_Initialize_Ex passes it to
// Open. Once a session exists it is refused with error 2. The number itself is not checked here.
ENC_EXPORT ENC_Set_Codec_Number(uint32_t h, int card)
try {
    {
        ClientTable::Lock lock(Table());
        ClientSlot *s = Table().FindOrAllocate(h);
        if (!s) return 1;
        if (!s->session) {
            s->card = static_cast<uint32_t>(card);
            s->error = 0;
            s->status = 0;
            return 0;
        }
    }
    return Fail(h, kErrNotPossible);
} catch (...) {
    return ExportFailure(h);
}

ENC_EXPORT ENC_Set_Media(uint32_t h, int media)
try {
    {
        ClientTable::Lock lock(Table());
        ClientSlot *s = Table().FindOrAllocate(h);
        if (!s) return 1;
        // The media mode may change only without a client or while the client is idle. From
        // kStateReady onwards it is fixed, because StartRecording hands the mode to the engine.
        if (s->state == kStateNone || s->state == kStateIdle) {
            s->media = static_cast<uint32_t>(media);
            s->error = 0;
            s->status = 0;
            return 0;
        }
    }
    return BadState(h);
} catch (...) {
    return ExportFailure(h);
}

ENC_EXPORT ENC_Get_Media(uint32_t h, int *out)
try {
    // Checked before the lock is taken and before a slot is looked up, so a bad pointer is
    // reported without touching *out.
    if (!Writable(out, sizeof *out)) return BadPointer(h);
    ClientTable::Lock lock(Table());
    ClientSlot *s = Table().FindOrAllocate(h);
    *out = s ? static_cast<int>(s->media) : 0;
    return s ? 0 : 1;
} catch (...) {
    return ExportFailure(h);
}

ENC_EXPORT ENC_Set_Callback(uint32_t h, EncStatusCallback status, EncErrorCallback error,
                            EncNotifyCallback notify, EncQueryCallback query,
                            EncSvobNotifyCallback svobNotify)
try {
    int err = 0;
    uint32_t ext = 0;
    {
        ClientTable::Lock lock(Table());
        ClientSlot *s = Table().FindOrAllocate(h);
        if (!s) return 1;
        // In DVD mode the status callback is mandatory and the callbacks can be set only before
        // initialisation. In the other modes null callbacks are accepted in any state. All five
        // are replaced together, so passing null for one removes it.
        if (s->media == kMediaDvd && !status) {
            err = kErrParam;
            ext = kExtBadPointer;
        } else if (s->media == kMediaDvd && s->state != kStateNone) {
            err = kErrState;
            ext = kExtState;
        } else {
            // Addresses are kept as 32-bit numbers, which suits a 32-bit process. They mean
            // something only in the process that set them, hence the ownership test in each lookup
            // that leads to a call.
            s->statusCallback = reinterpret_cast<uint32_t>(status);
            s->errorCallback = reinterpret_cast<uint32_t>(error);
            s->notifyCallback = reinterpret_cast<uint32_t>(notify);
            s->queryCallback = reinterpret_cast<uint32_t>(query);
            s->svobNotifyCallback = reinterpret_cast<uint32_t>(svobNotify);
            s->error = 0;
            s->status = 0;
        }
    }
    // The refusals were only noted inside the lock scope and are stored here, after it has ended.
    return err ? Fail(h, err, ext) : 0;
} catch (...) {
    return ExportFailure(h);
}

ENC_EXPORT ENC_Can_Initialize(uint32_t h)
try {
    {
        ClientTable::Lock lock(Table());
        // An initialised handle gives 1 without a stored error, so the slot keeps whatever its
        // last call left.
        if (Table().FindOwned(h)) return 1;
    }
    // Stores error number 0 with an extended status. In DVD mode ENC_Get_Last_Error reports the
    // status; in the other modes it reads the error number, which stays 0 here.
    if (App().AttachResult() != 0) return Fail(h, 0, kExtDriver);
    return 0;
} catch (...) {
    return ExportFailure(h);
}

ENC_EXPORT ENC_Initialize_Ex(uint32_t h, int media, const BSS_Parameter *bss)
try {
    if (bss && !Readable(bss, sizeof *bss)) return BadPointer(h);
    App().AttachResult();
    CZunSession *session = nullptr;
    uint32_t card;
    {
        ClientTable::Lock lock(Table());
        ClientSlot *s = Table().FindOrAllocate(h);
        if (!s) return 1;
        // A second initialisation is refused and the running session is left as it was.
        if (s->session) {
            s->error = kErrNotPossible;
            s->status = kExtInitialised;
            return 1;
        }
        session = new (std::nothrow) CZunSession(h);
        if (!session) {
            s->error = kErrNotPossible;
            s->status = kExtCreate;
            return 1;
        }
        // The slot is claimed before the session is opened, and all under the lock that found it
        // empty, so a second call for the same handle meets the test above instead of building
        // another session.
        s->session = reinterpret_cast<uint32_t>(session);
        s->ownerPid = GetCurrentProcessId();
        s->handle = h;
        s->sessionMode = kSessionEncoder;
        s->media = static_cast<uint32_t>(media);
        card = s->card;
        // The count of clients for the whole table is kept in slot 0, whichever slot the client
        // itself uses.
        Table().Slot(0)->clientCount++;
    }
    uint32_t count;
    {
        ClientTable::Lock lock(Table());
        count = Table().Slot(0)->clientCount;
    }
    uint32_t status = 0;
    // The count already includes this client, so exactly kClientSlots clients are allowed and the
    // next one is refused without opening. Open runs outside the lock.
    int err = count > kClientSlots
                  ? kErrNotPossible
                  : session->Open(static_cast<uint32_t>(media), bss, card, &status);
    if (!err) {
        {
            ClientTable::Lock lock(Table());
            if (ClientSlot *s = Table().FindOwned(h)) {
                s->engine = reinterpret_cast<uint32_t>(session->Engine());
                // Replaces the requested card number with the board the session reports after
                // opening.
                s->card = static_cast<uint32_t>(session->Board());
                s->state = kStateIdle;
            }
        }
        // Sent after the state has become idle, so a client that calls back into the library from
        // its status callback is already seen as initialised. Success is recorded last, which
        // makes it the result that remains after any calls made from the callback.
        SendStatus(h, kStatusInitialised);
        Table().StoreSuccess(h);
        return 0;
    }
    delete session;
    // Open may supply its own extended status, which then wins. Otherwise one is derived from the
    // error number, and a plain kExtDriver is replaced by kExtInitFailed so that the caller can
    // see the failure came from initialising.
    if (!status) {
        status = MapErrorToStatus(err);
        if (status == kExtDriver) status = kExtInitFailed;
    }
    {
        // One step: the client goes, the handle stays this process's, the error is kept.
        ClientTable::Lock lock(Table());
        if (ClientSlot *s = Table().FindOwned(h)) {
            ClientTable::ClearClientKeepHandle(s);
            s->error = err;
            s->status = status;
        }
        // Takes back the increment made above, also when the client was refused for exceeding the
        // limit.
        Table().DropClientCount();
    }
    return 1;
} catch (...) {
    return ExportFailure(h);
}

ENC_EXPORT ENC_Initialize(uint32_t h)
try {
    uint32_t media;
    {
        ClientTable::Lock lock(Table());
        ClientSlot *s = Table().FindOrAllocate(h);
        if (!s) return 1;
        // Uses the mode noted earlier by ENC_Set_Media. The lock is released before the call
        // below, which does its own lookup, and no buffer parameters are passed.
        media = s->media;
    }
    return ENC_Initialize_Ex(h, static_cast<int>(media), nullptr);
} catch (...) {
    return ExportFailure(h);
}

ENC_EXPORT ENC_Terminate(uint32_t h)
try {
    Client c;
    // Initialised has stored the error if a session exists but cannot serve. A handle without a
    // client gives 1 with nothing stored.
    if (!Initialised(h, &c)) return 1;
    return TerminateClient(h, c.session);
} catch (...) {
    return ExportFailure(h);
}

ENC_EXPORT ENC_Get_Status(uint32_t h, int *out)
try {
    if (!Writable(out, sizeof *out)) return BadPointer(h);
    ClientTable::Lock lock(Table());
    ClientSlot *s = Table().FindOrAllocate(h);
    if (!s) {
        *out = 0;
        return 1;
    }
    // In DVD mode a handle without a client fails and *out stays untouched. In the other modes the
    // same case succeeds and reports the slot's state.
    if (s->media == kMediaDvd && !s->session) return 1;
    *out = static_cast<int>(s->state);
    return 0;
} catch (...) {
    return ExportFailure(h);
}

ENC_EXPORT ENC_Can_Record(uint32_t h)
try {
    Client c;
    // Tests the session itself after the state, so a client on a board without an encoder is told
    // no even when idle. Each refusal ends in the same error 2, which replaces a more detailed one
    // stored by Initialised.
    if (Initialised(h, &c) && c.state == kStateIdle && c.session->IsEncoder()) {
        Table().StoreSuccess(h);
        return 0;
    }
    return Fail(h, kErrNotPossible);
} catch (...) {
    return ExportFailure(h);
}

// No slot: 1 as always, and the thread's Win32 last error says ERROR_INVALID_HANDLE (it is
// ERROR_SUCCESS whenever a slot answered), so a caller can tell it from error number 1.
ENC_EXPORT ENC_Get_Last_Error(uint32_t h)
try {
    CZunSession *session = nullptr;
    int value;
    {
        ClientTable::Lock lock(Table());
        ClientSlot *s = Table().FindOrAllocate(h);
        if (!s) {
            SetLastError(ERROR_INVALID_HANDLE);
            return 1;
        }
        // DVD clients get the extended status, for example 0x90000003, where the others get the
        // error number, such as 14 for the same refusal.
        if (s->media == kMediaDvd) {
            value = static_cast<int>(s->status);
        } else {
            value = s->error;
            // An error that arose outside a call is asked for only when the slot has none, the
            // client is idle and the session belongs to this process, as its address is valid
            // nowhere else.
            if (value == 0 && s->state == kStateIdle && s->session &&
                s->ownerPid == GetCurrentProcessId())
                session = reinterpret_cast<CZunSession *>(s->session);
        }
        // Reading clears both values, so a second call in a row no longer reports the same stored
        // error.
        s->error = 0;
        s->status = 0;
    }
    if (session) value = session->TakePendingError();
    // Set as the last step before returning, because the calls above may change the thread's last
    // error themselves.
    SetLastError(ERROR_SUCCESS);
    return value;
} catch (...) {
    return ExportFailure(h);
}

// ---------------- recording control ----------------

namespace {

// Common end of the recording calls, which have done their state checks before. The requested
// state is set before the engine starts, so a failed start has to undo it. Success leaves the slot
// in the requested state; this function does not itself set kStateRecording.
int StartRecording(uint32_t h, Client &c, int streams, uint32_t requested)
{
    c.session->Engine()->ChooseMedia(c.media);
    SetSlotState(h, requested);
    int err = c.session->Engine()->Start(streams);
    if (err) {
        // A failed start goes back to idle, not to ready, so the client must call one of the Init
        // functions again before another attempt. The idle status is sent before the error is
        // stored.
        SetSlotState(h, kStateIdle);
        SendStatus(h, kStatusIdle);
        return Fail(h, err);
    }
    Table().StoreSuccess(h);
    return 0;
}

// Initialised check, then the state check.
bool Ready(uint32_t h, Client *c, std::initializer_list<uint32_t> states, bool encoder = false)
{
    if (!Initialised(h, c, encoder)) return false;
    // An empty list means any state. The error for a wrong state is stored here, so callers just
    // return 1.
    if (states.size() && !InStates(c->state, states)) {
        BadState(h);
        return false;
    }
    return true;
}

}  // namespace

ENC_EXPORT ENC_Init_Movie(uint32_t h)
try {
    Client c;
    if (!Ready(h, &c, {kStateIdle})) return 1;
    // Marks the next recording as not SVOB. ENC_Record_MVOB and ENC_Pause_MVOB read this flag, and
    // ENC_Init_SVOB sets it the other way.
    c.session->Engine()->svob = false;
    SetSlotState(h, kStateReady);
    SendStatus(h, kStatusReady);
    Table().StoreSuccess(h);
    return 0;
} catch (...) {
    return ExportFailure(h);
}

ENC_EXPORT ENC_Init_MVOB(uint32_t h)
try {
    // MVOB and movie recordings share the same preparation; they differ only in the call that
    // starts them.
    return ENC_Init_Movie(h);
} catch (...) {
    return ExportFailure(h);
}

ENC_EXPORT ENC_Record_Movie(uint32_t h, int streams)
try {
    Client c;
    if (!Ready(h, &c, {kStateReady})) return 1;
    // The caller chooses the streams here, while the MVOB and SVOB variants pass a fixed 16.
    return StartRecording(h, c, streams, kStateRecordRequested);
} catch (...) {
    return ExportFailure(h);
}

ENC_EXPORT ENC_Record_MVOB(uint32_t h)
try {
    Client c;
    if (!Ready(h, &c, {kStateReady})) return 1;
    // The right state with the wrong kind of recording: the error number is the same 14 as for a
    // wrong state, but the extended status is kExtVobKind.
    if (c.session->Engine()->svob) return Fail(h, kErrState, kExtVobKind);
    return StartRecording(h, c, 16, kStateRecordRequested);
} catch (...) {
    return ExportFailure(h);
}

ENC_EXPORT ENC_Pause_MVOB(uint32_t h)
try {
    Client c;
    if (!Ready(h, &c, {kStateRecording})) return 1;
    if (c.session->Engine()->svob) return Fail(h, kErrState, kExtVobKind);
    // Going back to ready is what lets ENC_Record_MVOB be called again after the pause, without a
    // new ENC_Init_MVOB.
    SetSlotState(h, kStateReady);
    SendStatus(h, kStatusPaused);
    Table().StoreSuccess(h);
    return 0;
} catch (...) {
    return ExportFailure(h);
}

ENC_EXPORT ENC_Init_SVOB(uint32_t h, int streams)
try {
    Client c;
    if (!Ready(h, &c, {kStateIdle})) return 1;
    CZunEncode *e = c.session->Engine();
    // Only the low byte is kept: 0x1C0 is stored as 0xC0. The value waits in the engine, since
    // ENC_Record_SVOB has no stream argument.
    e->svobStreams = streams & 0xFF;
    e->svob = true;
    SetSlotState(h, kStateSvobReady);
    SendStatus(h, kStatusSvobReady);
    Table().StoreSuccess(h);
    return 0;
} catch (...) {
    return ExportFailure(h);
}

ENC_EXPORT ENC_Record_SVOB(uint32_t h)
try {
    Client c;
    if (!Ready(h, &c, {kStateSvobReady})) return 1;
    if (!c.session->Engine()->svob) return Fail(h, kErrState, kExtVobKind);
    return StartRecording(h, c, 16, kStateSvobRequested);
} catch (...) {
    return ExportFailure(h);
}

ENC_EXPORT ENC_Stop(uint32_t h)
try {
    Client c;
    if (!Initialised(h, &c)) return 1;
    // Stopping an idle client succeeds without reaching the engine. In any other state, including
    // ready, the engine decides and its error number is passed on.
    if (c.state == kStateIdle) {
        Table().StoreSuccess(h);
        return 0;
    }
    return Done(h, c.session->Engine()->Stop());
} catch (...) {
    return ExportFailure(h);
}

ENC_EXPORT ENC_Set_Record_Time(uint32_t h, int seconds, int enabled)
try {
    Client c;
    if (!Ready(h, &c, {kStateIdle}, true)) return 1;
    // Stored unsigned, so -1 becomes 4294967295; ENC_Get_Record_Time casts it back to -1. The
    // limit and its switch are separate, and turning it off keeps the seconds.
    c.session->Engine()->timeLimitSeconds = static_cast<uint32_t>(seconds);
    c.session->Engine()->timeLimitEnabled = enabled != 0;
    Table().StoreSuccess(h);
    return 0;
} catch (...) {
    return ExportFailure(h);
}

ENC_EXPORT ENC_Get_Record_Time(uint32_t h, int *seconds, int *enabled)
try {
    Client c;
    if (!Initialised(h, &c)) return 1;
    if (!Writable(seconds, 4) || !Writable(enabled, 4)) return BadPointer(h);
    *seconds = static_cast<int>(c.session->Engine()->timeLimitSeconds);
    *enabled = c.session->Engine()->timeLimitEnabled ? 1 : 0;
    Table().StoreSuccess(h);
    return 0;
} catch (...) {
    return ExportFailure(h);
}

ENC_EXPORT ENC_Set_Movie_File(uint32_t h, int which, const char *path)
try {
    Client c;
    if (!Initialised(h, &c, true)) return 1;
    // Only in file mode is a path required, with null and empty giving different extended codes.
    // In the other modes a null path is accepted and clears the stored one.
    if (c.media == kMediaFiles) {
        if (!path || !Readable(path, 1)) return BadPointer(h);
        if (!*path) return Fail(h, kErrParam, kExtParam);
    }
    if (c.state != kStateIdle) return BadState(h);
    std::string p;
    if (path) {
        size_t n = strnlen(path, MAX_PATH);
        // strnlen stops at MAX_PATH, so a result of 260 means no terminator was found in time. The
        // longest accepted path has 259 characters, which ENC_Get_Movie_File can return whole with
        // its terminator.
        if (n >= MAX_PATH) return Fail(h, kErrParam, kExtParam);
        p.assign(path, n);
    }
    // Bit 0 selects the audio path and wins over bit 1, the video path; without either bit the
    // call sets psPath. So 3 addresses the audio path. ENC_Get_Movie_File decodes the argument in
    // the same order, and the two must stay alike.
    CZunEncode *e = c.session->Engine();
    (which & 1 ? e->audioPath : which & 2 ? e->videoPath : e->psPath) = p;
    Table().StoreSuccess(h);
    return 0;
} catch (...) {
    return ExportFailure(h);
}

ENC_EXPORT ENC_Get_Movie_File(uint32_t h, int which, char *buffer)
try {
    Client c;
    if (!Initialised(h, &c)) return 1;
    // The call has no size argument, so the caller must always provide MAX_PATH writable bytes,
    // even for a short path. lstrcpynA copies at most 259 characters and adds the terminator.
    if (!buffer || !Writable(buffer, MAX_PATH)) return BadPointer(h);
    CZunEncode *e = c.session->Engine();
    const std::string &p = which & 1 ? e->audioPath : which & 2 ? e->videoPath : e->psPath;
    lstrcpynA(buffer, p.c_str(), MAX_PATH);
    Table().StoreSuccess(h);
    return 0;
} catch (...) {
    return ExportFailure(h);
}

ENC_EXPORT ENC_Set_Split_Mode(uint32_t h, int bytes, const char *format)
try {
    Client c;
    if (!Initialised(h, &c, true)) return 1;
    if (c.media == kMediaDvd) return Fail(h, kErrNotPossible);
    if (c.state != kStateIdle) return BadState(h);
    if (format && (!Readable(format, 1) || !CZunEncode::ValidSplitFormat(format)))
        return Fail(h, kErrParam, kExtParam);
    CZunEncode *e = c.session->Engine();
    // Rounds down to a multiple of 65536: 100000 becomes 65536, and a value below 65536 becomes 0.
    e->splitSize = static_cast<uint32_t>(bytes) & ~0xFFFFu;
    // The flag records whether a format was given at all, since the string alone cannot tell a
    // null format from an empty one.
    e->hasSplitFormat = format != nullptr;
    e->splitFormat = format ? format : "";
    Table().StoreSuccess(h);
    return 0;
} catch (...) {
    return ExportFailure(h);
}

ENC_EXPORT ENC_Set_VideoCD_Mode(uint32_t h, int on)
try {
    Client c;
    if (!Initialised(h, &c, true)) return 1;
    if (c.media == kMediaDvd) return Fail(h, kErrNotPossible);
    if (c.state != kStateIdle) return BadState(h);
    c.session->Engine()->videoCd = on;
    Table().StoreSuccess(h);
    return 0;
} catch (...) {
    return ExportFailure(h);
}

// Builds a getter for one int. The expression is evaluated with the checked client c in scope and
// only after both checks have passed, so it may use c.session and the engine freely.
#define GET_INT_EXPR(name, expr)                                                                   \
    ENC_EXPORT name(uint32_t h, int *out)                                                          \
    try {                                                                                          \
        Client c;                                                                                  \
        if (!Initialised(h, &c)) return 1;                                                         \
        if (!Writable(out, 4)) return BadPointer(h);                                               \
        *out = (expr);                                                                             \
        Table().StoreSuccess(h);                                                                   \
        return 0;                                                                                  \
    } catch (...) {                                                                                \
        return ExportFailure(h);                                                                   \
    }

GET_INT_EXPR(ENC_Get_VideoCD_Mode, c.session->Engine()->videoCd)
GET_INT_EXPR(ENC_Get_Audio_Format, c.session->AudioFormat())
GET_INT_EXPR(ENC_Get_Audio_Encode_Volume, c.session->Volume())

ENC_EXPORT ENC_Set_Video_Encode_File(uint32_t h, const char *path)
try {
    Client c;
    if (!Initialised(h, &c)) return 1;
    if (!path || !Readable(path, 1)) return BadPointer(h);
    if (*path) {
        // Opened only to learn whether the file can be read now, then closed at once; just the
        // path is kept. An empty path skips this test and clears the stored one.
        HANDLE f =
            CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (f == INVALID_HANDLE_VALUE) return Fail(h, kErrParam, kExtParam);
        CloseHandle(f);
    }
    c.session->Engine()->scriptPath = path;
    Table().StoreSuccess(h);
    return 0;
} catch (...) {
    return ExportFailure(h);
}

ENC_EXPORT ENC_Get_Frame_Count(uint32_t h, int *out)
try {
    Client c;
    if (!Initialised(h, &c)) return 1;
    if (!Writable(out, 4)) return BadPointer(h);
    return Done(h, c.session->GetFrameCount(out));
} catch (...) {
    return ExportFailure(h);
}

ENC_EXPORT ENC_Get_Time(uint32_t h, double *out)
try {
    Client c;
    if (!Initialised(h, &c)) return 1;
    if (!Writable(out, 8)) return BadPointer(h);
    if (!c.session->IsEncoder()) {
        Table().StoreSuccess(h);
        return 0;
    }
    int frames = 0;
    int err = c.session->GetFrameCount(&frames);
    // On failure the frame count is not converted and *out keeps the caller's value. Otherwise a
    // PAL frame lasts 0.04 s, so 250 frames give 10 s; without PAL a frame lasts 1001/30000 s, so
    // 300 frames give 10.01 s.
    if (err) return Fail(h, err);
    *out = c.session->Pal() ? frames * 0.04 : frames * 1001.0 / 30000.0;
    Table().StoreSuccess(h);
    return 0;
} catch (...) {
    return ExportFailure(h);
}

ENC_EXPORT ENC_Set_VOB_Param(uint32_t h, const VOB_Param *p)
try {
    Client c;
    if (!Initialised(h, &c)) return 1;
    if (!Readable(p, sizeof *p)) return BadPointer(h);
    if (!InStates(c.state, {kStateIdle, kStateReady, kStateSvobReady})) return BadState(h);
    // The count is limited before it is used in the size below, which keeps the product small: 1
    // entry needs 2016 bytes, 3 need 6064 and the maximum of 10 needs 20232.
    if (p->tableCount < 0 || p->tableCount > 10) return Fail(h, kErrParam, kExtParam);
    if (p->blockFlag == 1 && !Readable(p->block, kVobBlockBytes)) return BadPointer(h);
    // A count of 0 means no table (count x 2024 - 8 would be negative).
    size_t tableBytes = p->tableCount ? p->tableCount * kVobTableEntryBytes - 8 : 0;
    if (tableBytes && !Readable(p->table, tableBytes)) return BadPointer(h);
    CZunEncode *e = c.session->Engine();
    // The record is copied, but its pointers belong to the caller and may become invalid after
    // this call. They are therefore nulled and the data behind them is copied into the engine's
    // own vectors.
    e->vob = *p;
    e->vob.block = nullptr;
    e->vob.table = nullptr;
    if (p->blockFlag == 1)
        e->vobBlock.assign(static_cast<const uint8_t *>(p->block),
                           static_cast<const uint8_t *>(p->block) + kVobBlockBytes);
    else
        e->vobBlock.clear();
    if (tableBytes)
        e->vobTable.assign(static_cast<const uint8_t *>(p->table),
                           static_cast<const uint8_t *>(p->table) + tableBytes);
    else
        e->vobTable.clear();
    Table().StoreSuccess(h);
    return 0;
} catch (...) {
    return ExportFailure(h);
}

ENC_EXPORT ENC_Get_VOB_Param(uint32_t h, VOB_Param *p)
try {
    Client c;
    if (!Initialised(h, &c)) return 1;
    if (!Writable(p, sizeof *p)) return BadPointer(h);
    // Reading is limited to the same states as setting. After a set, block and table come back
    // null, since the stored record keeps neither pointer.
    if (!InStates(c.state, {kStateIdle, kStateReady, kStateSvobReady})) return BadState(h);
    *p = c.session->Engine()->vob;
    Table().StoreSuccess(h);
    return 0;
} catch (...) {
    return ExportFailure(h);
}

namespace {
void StoreBss(BSS_Parameter *dst, const BSS_Parameter &src)
{
    *dst = src;
    // Keeps the size a whole number of 2048-byte units: 5000 becomes 4096 and 2047 becomes 0.
    // Negative sizes are caught first, because masking alone would leave them negative.
    dst->bufferSize = src.bufferSize < 0 ? 0 : src.bufferSize & ~2047;
}
}  // namespace

ENC_EXPORT ENC_Set_BSS_Parameter(uint32_t h, const BSS_Parameter *p)
try {
    Client c;
    if (!Initialised(h, &c, true)) return 1;
    if (!Readable(p, sizeof *p)) return BadPointer(h);
    // The media check comes before the state check, so a client in another mode gets error 2
    // whatever its state.
    if (c.media != kMediaBuffer) return Fail(h, kErrNotPossible);
    if (c.state != kStateIdle) return BadState(h);
    StoreBss(&c.session->Engine()->bssMux, *p);
    Table().StoreSuccess(h);
    return 0;
} catch (...) {
    return ExportFailure(h);
}

ENC_EXPORT ENC_Get_BSS_Parameter(uint32_t h, BSS_Parameter *p)
try {
    Client c;
    if (!Initialised(h, &c)) return 1;
    if (!Writable(p, sizeof *p)) return BadPointer(h);
    // Unlike the setter, the getter accepts any state, but it needs buffer mode as well.
    if (c.media != kMediaBuffer) return Fail(h, kErrNotPossible);
    *p = c.session->Engine()->bssMux;
    Table().StoreSuccess(h);
    return 0;
} catch (...) {
    return ExportFailure(h);
}

ENC_EXPORT ENC_Set_BSS_Parameter_AV(uint32_t h, const BSS_Parameter *audio,
                                    const BSS_Parameter *video)
try {
    Client c;
    if (!Initialised(h, &c, true)) return 1;
    // Both records are checked before either is stored, so a bad video pointer cannot leave the
    // audio half changed. A null record means that stream keeps its present settings.
    if ((audio && !Readable(audio, sizeof *audio)) || (video && !Readable(video, sizeof *video)))
        return BadPointer(h);
    if (c.media != kMediaBuffer) return Fail(h, kErrNotPossible);
    if (c.state != kStateIdle) return BadState(h);
    if (audio) StoreBss(&c.session->Engine()->bssAudio, *audio);
    if (video) StoreBss(&c.session->Engine()->bssVideo, *video);
    Table().StoreSuccess(h);
    return 0;
} catch (...) {
    return ExportFailure(h);
}

ENC_EXPORT ENC_Get_BSS_Parameter_AV(uint32_t h, BSS_Parameter *audio, BSS_Parameter *video)
try {
    Client c;
    if (!Initialised(h, &c)) return 1;
    // Null skips that stream; passing null for both still succeeds if the client is in buffer
    // mode.
    if ((audio && !Writable(audio, sizeof *audio)) || (video && !Writable(video, sizeof *video)))
        return BadPointer(h);
    if (c.media != kMediaBuffer) return Fail(h, kErrNotPossible);
    if (audio) *audio = c.session->Engine()->bssAudio;
    if (video) *video = c.session->Engine()->bssVideo;
    Table().StoreSuccess(h);
    return 0;
} catch (...) {
    return ExportFailure(h);
}

ENC_EXPORT ENC_Get_Enc_Spec(uint32_t h, void *out)
try {
    Client c;
    if (!Initialised(h, &c)) return 1;
    if (!Writable(out, kEncSpecBytes)) return BadPointer(h);
    uint8_t *b = static_cast<uint8_t *>(out);
    // The fields are written with memcpy at byte offsets, which makes no assumption about the
    // alignment of the caller's buffer.
    auto u16 = [b](int at, uint16_t v) { memcpy(b + at, &v, 2); };
    auto u32 = [b](int at, uint32_t v) { memcpy(b + at, &v, 4); };
    b[0] = 3;
    b[1] = 7;
    b[4] = b[5] = b[6] = 3;
    u32(8, 1000000);
    u32(12, 1800000);
    b[16] = 1;
    b[17] = b[18] = 3;
    u16(20, 4095);
    b[22] = 3;
    u32(24, 2000000);
    u32(28, 9800000);
    b[32] = 3;
    b[36] = 6;
    u16(38, 0);
    u16(40, 0);
    u16(42, 7);
    u16(44, 2047);
    u16(46, 7);
    u16(48, 8191);
    u16(50, 0);
    u16(52, 0);
    // Only the low three bits are set and the other bits of this byte stay as the caller had them.
    // Bytes that no line here assigns, such as 2, 3 and 7, also keep their old content, so a
    // caller wanting a defined record clears it first.
    b[54] |= 7;
    Table().StoreSuccess(h);
    return 0;
} catch (...) {
    return ExportFailure(h);
}

// ---------------- encoding parameters ----------------

// Set or get of a record: initialised (or encoder) check, pointer check, state check, then op.
template <typename R, typename Op>
int RecordCall(uint32_t h, R *p, size_t bytes, bool write, std::initializer_list<uint32_t> states,
               bool encoder, Op op)
{
    // The operation runs only after all the checks, so it may read or write the record without
    // testing the pointer again. The write flag is seen from the library: true for getters, which
    // fill the caller's record. The size is passed separately because some callers hand in a void
    // pointer.
    Client c;
    if (!Initialised(h, &c, encoder)) return 1;
    if (write ? !Writable(p, bytes) : !Readable(p, bytes)) return BadPointer(h);
    if (states.size() && !InStates(c.state, states)) return BadState(h);
    return Done(h, op(c));
}

ENC_EXPORT ENC_Set_Video_Param(uint32_t h, Video_Param *p)
try {
    return RecordCall(h, p, 32, false, {kStateIdle, kStateReady, kStateSvobReady}, false,
                      [&](Client &c) -> int {
                          if (p->mpeg1 != 0 && p->mpeg1 != 1) return kErrParam;
                          // With mpeg1 set, only one combination passes: size code 6,
                          // simpleProfile 0 and aspect 0. The remaining fields are left to the
                          // session to judge.
                          if (p->mpeg1 && (p->sizeCode != 6 || p->simpleProfile || p->aspect))
                              return kErrParam;
                          return c.session->SetVideoParam(*p);
                      });
} catch (...) {
    return ExportFailure(h);
}

ENC_EXPORT ENC_Get_Video_Param(uint32_t h, Video_Param *p)
try {
    return RecordCall(h, p, 32, true, {kStateIdle, kStateReady, kStateSvobReady}, false,
                      [&](Client &c) -> int {
                          c.session->GetVideoParam(p);
                          return 0;
                      });
} catch (...) {
    return ExportFailure(h);
}

namespace {
// A change during a recording: refused fields give 18 with 0x90000005.
template <typename R, typename Op> int ChangeCall(uint32_t h, R *p, bool write, Op op)
{
    Client c;
    if (!Initialised(h, &c)) return 1;
    if (write ? !Writable(p, sizeof *p) : !Readable(p, sizeof *p)) return BadPointer(h);
    // Accepts only kStateRecording, so kStateSvobRecording is refused too, as are the ready states
    // in which the Set calls work.
    if (c.state != kStateRecording) return BadState(h);
    int err = op(c);
    // Only error 18 gets the extended parameter code; other numbers take the ordinary way through
    // Done.
    return err == kErrParam ? Fail(h, kErrParam, kExtParam) : Done(h, err);
}
}  // namespace

ENC_EXPORT ENC_Change_Video_Param(uint32_t h, Video_Param *p)
try {
    // The record is checked for writing although this is a setter, because the next line may
    // change the caller's own record.
    return ChangeCall(h, p, true, [&](Client &c) -> int {
        if (p->sizeCode == 6) p->aspect = 0;
        return c.session->ChangeVideoParam(*p);
    });
} catch (...) {
    return ExportFailure(h);
}

ENC_EXPORT ENC_Set_Audio_Param(uint32_t h, Audio_Param *p)
try {
    Client c;
    if (!Initialised(h, &c)) return 1;
    if (!Readable(p, sizeof *p)) return BadPointer(h);
    if (!InStates(c.state, {kStateIdle, kStateReady, kStateSvobReady})) return BadState(h);
    // The two ranges give different error numbers: a coding of 4 gives 18, a channels value of 3
    // gives 5. Neither reaches the session.
    if (p->coding < 0 || p->coding > 3) return Fail(h, kErrParam);
    if (p->channels < 0 || p->channels > 2) return Fail(h, kErrNotSupported);
    return Done(h, c.session->SetAudioParam(*p));
} catch (...) {
    return ExportFailure(h);
}

ENC_EXPORT ENC_Get_Audio_Param(uint32_t h, Audio_Param *p)
try {
    return RecordCall(h, p, 12, true, {kStateIdle, kStateReady, kStateSvobReady}, false,
                      [&](Client &c) -> int {
                          c.session->GetAudioParam(p);
                          return 0;
                      });
} catch (...) {
    return ExportFailure(h);
}

ENC_EXPORT ENC_Change_Audio_Param(uint32_t h, Audio_Param *p)
try {
    return ChangeCall(h, p, false, [&](Client &c) -> int {
        // Refused with error 5, which ChangeCall stores without the extended parameter code, in
        // line with ENC_Set_Audio_Param.
        if (p->channels < 0 || p->channels > 2) return kErrNotSupported;
        return c.session->ChangeAudioParam(*p);
    });
} catch (...) {
    return ExportFailure(h);
}

ENC_EXPORT ENC_Set_Video_Encode_Parameter(uint32_t h, const void *p)
try {
    return RecordCall(h, p, kVideoEncodeParameterBytes, false, {kStateIdle}, true,
                      [&](Client &c) -> int {
                          // The short record is widened to the long one. Fields from
                          // PictureInterval on are not supplied by the caller and stay zero, and
                          // the session gets them through SetVideoEncodeParameter rather than the
                          // Ex method.
                          Video_Encode_Parameter_Ex ex{};
                          memcpy(&ex, p, kVideoEncodeParameterBytes);
                          return c.session->SetVideoEncodeParameter(ex);
                      });
} catch (...) {
    return ExportFailure(h);
}

ENC_EXPORT ENC_Get_Video_Encode_Parameter(uint32_t h, void *p)
try {
    return RecordCall(h, p, kVideoEncodeParameterBytes, true, {}, false, [&](Client &c) -> int {
        // The session fills a full 56-byte record, so it goes into a local one first and only the
        // first 32 bytes are copied out. Filling the caller's buffer directly would write 24 bytes
        // past the short form.
        Video_Encode_Parameter_Ex ex{};
        c.session->GetVideoEncodeParameterEx(&ex);
        memcpy(p, &ex, kVideoEncodeParameterBytes);
        return 0;
    });
} catch (...) {
    return ExportFailure(h);
}

ENC_EXPORT ENC_Set_Video_Encode_Parameter_Ex(uint32_t h, const Video_Encode_Parameter_Ex *p)
try {
    return RecordCall(h, p, sizeof *p, false, {kStateIdle}, true,
                      [&](Client &c) { return c.session->SetVideoEncodeParameterEx(*p); });
} catch (...) {
    return ExportFailure(h);
}

ENC_EXPORT ENC_Get_Video_Encode_Parameter_Ex(uint32_t h, Video_Encode_Parameter_Ex *p)
try {
    // Encoding parameters can be read in any state and without an encoder, while setting them
    // needs an idle client with an encoder.
    return RecordCall(h, p, sizeof *p, true, {}, false, [&](Client &c) -> int {
        c.session->GetVideoEncodeParameterEx(p);
        return 0;
    });
} catch (...) {
    return ExportFailure(h);
}

ENC_EXPORT ENC_Set_Audio_Encode_Parameter(uint32_t h, const Audio_Encode_Parameter *p)
try {
    return RecordCall(h, p, sizeof *p, false, {kStateIdle}, true,
                      [&](Client &c) { return c.session->SetAudioEncodeParameter(*p); });
} catch (...) {
    return ExportFailure(h);
}

ENC_EXPORT ENC_Get_Audio_Encode_Parameter(uint32_t h, Audio_Encode_Parameter *p)
try {
    return RecordCall(h, p, sizeof *p, true, {}, false, [&](Client &c) -> int {
        c.session->GetAudioEncodeParameter(p);
        return 0;
    });
} catch (...) {
    return ExportFailure(h);
}

ENC_EXPORT ENC_Set_Audio_Format(uint32_t h, int format)
try {
    Client c;
    if (!Initialised(h, &c, true)) return 1;
    // No state is checked here, only that the session has an encoder; the value is left to
    // SetAudioFormat.
    return Done(h, c.session->SetAudioFormat(format));
} catch (...) {
    return ExportFailure(h);
}

ENC_EXPORT ENC_Set_Audio_Encode_Volume(uint32_t h, int volume)
try {
    Client c;
    if (!Initialised(h, &c)) return 1;
    return Done(h, c.session->SetVolume(volume));
} catch (...) {
    return ExportFailure(h);
}

// ---------------- input and picture settings ----------------

ENC_EXPORT ENC_Set_Video_Parameter(uint32_t h, const Video_Parameter *p)
try {
    // The empty state list allows picture settings to change at any time, also during a recording.
    return RecordCall(h, p, sizeof *p, false, {}, false,
                      [&](Client &c) { return c.session->SetVideoParameter(*p); });
} catch (...) {
    return ExportFailure(h);
}

ENC_EXPORT ENC_Get_Video_Parameter(uint32_t h, Video_Parameter *p)
try {
    return RecordCall(h, p, sizeof *p, true, {}, false, [&](Client &c) -> int {
        c.session->GetVideoParameter(p);
        return 0;
    });
} catch (...) {
    return ExportFailure(h);
}

ENC_EXPORT ENC_Get_Video_DefaultParameter(uint32_t h, Video_Parameter *p)
try {
    return RecordCall(h, p, sizeof *p, true, {}, false,
                      [&](Client &c) { return c.session->GetVideoDefaultParameter(p); });
} catch (...) {
    return ExportFailure(h);
}

ENC_EXPORT ENC_Set_Video_Parameter_Ex(uint32_t h, int item, int value)
try {
    Client c;
    if (!Initialised(h, &c)) return 1;
    return Done(h, c.session->SetVideoItem(item, value));
} catch (...) {
    return ExportFailure(h);
}

ENC_EXPORT ENC_Get_Video_Parameter_Ex(uint32_t h, int item, int *out)
try {
    return RecordCall(h, out, 4, true, {}, false,
                      [&](Client &c) { return c.session->GetVideoItem(item, out); });
} catch (...) {
    return ExportFailure(h);
}

ENC_EXPORT ENC_Get_Video_Parameter_Range_Ex(uint32_t h, int item, Video_Parameter_Range_Ex *r)
try {
    return RecordCall(h, r, sizeof *r, true, {}, false, [&](Client &c) -> int {
        c.session->GetVideoRange(item, r);
        return 0;
    });
} catch (...) {
    return ExportFailure(h);
}

ENC_EXPORT ENC_Set_Audio_Parameter(uint32_t h, const Audio_Parameter *p)
try {
    return RecordCall(h, p, sizeof *p, false, {}, false,
                      [&](Client &c) { return c.session->SetAudioParameter(*p); });
} catch (...) {
    return ExportFailure(h);
}

ENC_EXPORT ENC_Get_Audio_Parameter(uint32_t h, Audio_Parameter *p)
try {
    return RecordCall(h, p, sizeof *p, true, {}, false, [&](Client &c) -> int {
        c.session->GetAudioParameter(p);
        return 0;
    });
} catch (...) {
    return ExportFailure(h);
}

ENC_EXPORT ENC_Detect_Video_Input_Source(uint32_t h, int *out)
try {
    return RecordCall(h, out, 4, true, {}, false, [&](Client &c) -> int {
        DrvVideoSettings b{};
        int err = Driver().DetectVideoInput(c.session->Drv(), &b);
        // Translates the driver's input number to the one used in Video_Parameter: 5 gives 0, 6
        // gives 1 and 8 gives 2. Another number leaves *out as the caller set it.
        if (!err && (b.input == 5 || b.input == 6 || b.input == 8))
            *out = b.input == 5 ? 0 : (b.input == 6 ? 1 : 2);
        return err;
    });
} catch (...) {
    return ExportFailure(h);
}

namespace {
// Builds a bit mask of inputs, 3 without and 7 with a tuner unit. A handle without a client has no
// board flags to read, so it gets 3 and still succeeds. No error is stored, not even for a bad
// pointer.
int InputMask(uint32_t h, int *out)
{
    if (!Writable(out, 4)) return 1;
    uint32_t flags = 0;
    {
        ClientTable::Lock lock(Table());
        if (ClientSlot *s = Table().FindOwned(h))
            flags = reinterpret_cast<CZunSession *>(s->session)->BoardFlags();
    }
    // Every board has the composite and S-video inputs; the tuner comes with the tuner unit.
    *out = 3 | ((flags & zorbin::kBoardTunerUnit) ? 4 : 0);
    return 0;
}
}  // namespace

ENC_EXPORT ENC_Get_Video_Input_Source(uint32_t h, int *out)
try {
    return InputMask(h, out);
} catch (...) {
    return ExportFailure(h);
}

ENC_EXPORT ENC_Get_Video_Input_Source_Ex(uint32_t h, int *out, void *buffer, int size)
try {
    if (buffer && (size < 0 || !Writable(buffer, static_cast<size_t>(size)))) return 1;
    return InputMask(h, out);
} catch (...) {
    return ExportFailure(h);
}

ENC_EXPORT ENC_Set_MN673794_Parameter(uint32_t h, int v1, int v2, int v3, int v4, int v5, int, int,
                                      int)
try {
    Client c;
    if (!Initialised(h, &c)) return 1;
    LocalDecoderSettings b{};
    // The setter and the getter below pass the same mask value to the driver.
    b.mask = 63;
    b.inUse = v1;
    b.decoderMode = v2;
    // One argument carries two 16-bit registers: 0x00120034 puts 0x34 in reg3C and 0x12 in reg3D.
    // The cast to unsigned makes the shift bring in zeros for negative values. The last three
    // arguments are unnamed and ignored.
    b.reg3C = static_cast<uint16_t>(v3 & 0xFFFF);
    b.reg3D = static_cast<uint16_t>((static_cast<uint32_t>(v3) >> 16) & 0xFFFF);
    b.reg16Switch = v4;
    b.tunerUnit = v5;
    return Done(h, Driver().SetEncoderChipParams(c.session->Drv(), &b));
} catch (...) {
    return ExportFailure(h);
}

ENC_EXPORT ENC_Get_MN673794_Parameter(uint32_t h, MN673794_Parameter *p)
try {
    return RecordCall(h, p, sizeof *p, true, {}, false, [&](Client &c) -> int {
        LocalDecoderSettings b{};
        b.mask = 63;
        int err = Driver().GetEncoderChipParams(c.session->Drv(), &b);
        if (!err) {
            p->word0 = b.inUse;
            p->ycMode = b.decoderMode;
            p->reg3c = b.reg3C;
            p->reg3d = b.reg3D;
            p->word12 = b.reg16Switch;
            p->ghostReducer = b.tunerUnit;
        }
        return err;
    });
} catch (...) {
    return ExportFailure(h);
}

ENC_EXPORT ENC_Get_Codec_Config(uint32_t h, Codec_Config *cfg)
try {
    if (!Writable(cfg, sizeof *cfg)) return BadPointer(h);
    CZunSession *session = nullptr;
    {
        ClientTable::Lock lock(Table());
        if (ClientSlot *s = Table().FindOwned(h))
            session = reinterpret_cast<CZunSession *>(s->session);
    }
    // With a client its own session answers. Without one, the lines below first make sure the
    // driver is attached and then ask a temporary session, which is never entered in the slot and
    // is deleted right after the query.
    if (session) return Done(h, session->GetCodecConfig(cfg));
    if (App().AttachResult() != 0) {
        // The caller gets a usable board count of 0 along with the failure, while the other fields
        // of the record stay unchanged.
        cfg->boardCount = 0;
        return Fail(h, 0, kExtDriver);
    }
    CZunSession *query = new (std::nothrow) CZunSession(h);
    if (!query) return Fail(h, kErrNotPossible, kExtCreate);
    int err = query->GetCodecConfig(cfg);
    delete query;
    return Done(h, err);
} catch (...) {
    return ExportFailure(h);
}

// ---------------- monitor and overlay ----------------

namespace {
// Every state of EncClientState except kStateRecording; kStateSvobRecording is in the list. A
// state added to the enum is refused by the monitor calls until it is added here as well. At
// namespace scope the list's array lives as long as the program.
const std::initializer_list<uint32_t> kNotRecording = {
    kStateNone,      kStateTerminating,   kStateWindingDown,
    kStateIdle,      kStateReady,         kStateRecordRequested,
    kStateSvobReady, kStateSvobRequested, kStateSvobRecording};
// Hides the library's internal hand-off error 44 from callers, who get 2 instead; other numbers
// pass unchanged.
int WindowResult(int err)
{
    return err == kErrHandOff ? kErrNotPossible : err;
}
}  // namespace

ENC_EXPORT ENC_Start_Monitor(uint32_t h)
try {
    Client c;
    if (!Ready(h, &c, kNotRecording)) return 1;
    return Done(h, c.session->StartMonitor());
} catch (...) {
    return ExportFailure(h);
}

ENC_EXPORT ENC_Stop_Monitor(uint32_t h)
try {
    Client c;
    if (!Ready(h, &c, kNotRecording)) return 1;
    return Done(h, c.session->StopMonitor());
} catch (...) {
    return ExportFailure(h);
}

ENC_EXPORT ENC_Start_AudioMonitor(uint32_t h)
try {
    Client c;
    if (!Ready(h, &c, kNotRecording)) return 1;
    return Done(h, c.session->StartAudioMonitor());
} catch (...) {
    return ExportFailure(h);
}

ENC_EXPORT ENC_Stop_AudioMonitor(uint32_t h)
try {
    Client c;
    if (!Ready(h, &c, kNotRecording)) return 1;
    return Done(h, c.session->StopAudioMonitor());
} catch (...) {
    return ExportFailure(h);
}

ENC_EXPORT ENC_Get_Monitor_Status(uint32_t h, int *out)
try {
    if (!Writable(out, 4)) return BadPointer(h);
    ClientTable::Lock lock(Table());
    ClientSlot *s = Table().FindOwned(h);
    // Gives 1 without storing an error, since a handle without a client is a normal thing to ask
    // about here.
    if (!s) return 1;
    *out = reinterpret_cast<CZunSession *>(s->session)->MonitorRunning() ? 1 : 0;
    return 0;
} catch (...) {
    return ExportFailure(h);
}

ENC_EXPORT ENC_Can_Overlay_Window(uint32_t h, int a, int b, int c3)
try {
    Client c;
    if (!Initialised(h, &c)) return 1;
    return Done(h, Driver().ProbeOverlay(a, b, c3));
} catch (...) {
    return ExportFailure(h);
}

ENC_EXPORT ENC_Create_Overlay_Window(uint32_t h, HWND parent, HWND *out, int x, int y, int width,
                                     int height)
try {
    Client c;
    if (!Initialised(h, &c)) return 1;
    if (!Writable(out, 4)) return BadPointer(h);
    if (c.state == kStateRecording) return BadState(h);
    // A session holds one overlay at a time, so the existing one has to be destroyed before
    // another is created.
    if (c.session->Overlay()) return Fail(h, kErrNotPossible);
    std::unique_ptr<CZunOverlay> o(new (std::nothrow) CZunOverlay(*c.session));
    if (!o) return Fail(h, kErrNotPossible, kExtCreate);
    // Kept because ownership moves to the session on the next line, after which o is null and
    // cannot be used to call Create.
    CZunOverlay *raw = o.get();
    c.session->SetOverlay(std::move(o));
    return Done(h, WindowResult(raw->Create(parent, out, x, y, width, height)));
} catch (...) {
    return ExportFailure(h);
}

ENC_EXPORT ENC_Destroy_Overlay_Window(uint32_t h)
try {
    Client c;
    if (!Ready(h, &c, kNotRecording)) return 1;
    int err = 0;
    if (CZunOverlay *o = c.session->Overlay()) {
        // The window is hidden before the object is dropped, and the object goes even if hiding
        // reported an error, which is returned afterwards. Without an overlay the call succeeds
        // and does nothing.
        err = o->Hide();
        c.session->SetOverlay(nullptr);
    }
    return Done(h, WindowResult(err));
} catch (...) {
    return ExportFailure(h);
}

// Builds the overlay calls that need no state check. The call expression sees the overlay as o and
// is evaluated only when one exists; otherwise the client gets error 2.
#define OVERLAY_CALL(name, params, call)                                                           \
    ENC_EXPORT name params                                                                         \
    try {                                                                                          \
        Client c;                                                                                  \
        if (!Initialised(h, &c)) return 1;                                                         \
        CZunOverlay *o = c.session->Overlay();                                                     \
        if (!o) return Fail(h, kErrNotPossible);                                                   \
        return Done(h, WindowResult(call));                                                        \
    } catch (...) {                                                                                \
        return ExportFailure(h);                                                                   \
    }

OVERLAY_CALL(ENC_Move_Overlay_Window, (uint32_t h, int x, int y), o->Move(x, y))
OVERLAY_CALL(ENC_Resize_Overlay_Window, (uint32_t h, int w, int ht), o->Resize(w, ht))
OVERLAY_CALL(ENC_Show_Overlay_Window, (uint32_t h, int show), o->Show(show))

ENC_EXPORT ENC_Get_Overlay_Window(uint32_t h, HWND *out)
try {
    Client c;
    if (!Initialised(h, &c)) return 1;
    if (!Writable(out, 4)) return BadPointer(h);
    CZunOverlay *o = c.session->Overlay();
    if (!o) return Fail(h, kErrNotPossible);
    return Done(h, o->Window(out));
} catch (...) {
    return ExportFailure(h);
}

ENC_EXPORT ENC_Set_Overlay_Rect(uint32_t h, const Overlay_Rect *r)
try {
    return RecordCall(h, r, sizeof *r, false, kNotRecording, false, [&](Client &c) -> int {
        CZunOverlay *o = c.session->Overlay();
        // A missing overlay is reported as an ordinary error number, which RecordCall stores. The
        // setter needs a state other than recording, the getter below takes any.
        return o ? o->SetSource(*r) : kErrNotPossible;
    });
} catch (...) {
    return ExportFailure(h);
}

ENC_EXPORT ENC_Get_Overlay_Rect(uint32_t h, Overlay_Rect *r)
try {
    return RecordCall(h, r, sizeof *r, true, {}, false, [&](Client &c) -> int {
        CZunOverlay *o = c.session->Overlay();
        return o ? o->GetSource(r) : kErrNotPossible;
    });
} catch (...) {
    return ExportFailure(h);
}

ENC_EXPORT ENC_Set_Overlay_Parameter(uint32_t h, const Overlay_Parameter *p)
try {
    return RecordCall(h, p, sizeof *p, false, {}, false,
                      [&](Client &c) { return c.session->SetOverlayParameter(*p); });
} catch (...) {
    return ExportFailure(h);
}

ENC_EXPORT ENC_Get_Overlay_Parameter(uint32_t h, Overlay_Parameter *p)
try {
    return RecordCall(h, p, sizeof *p, true, {}, false, [&](Client &c) -> int {
        c.session->GetOverlayParameter(p);
        return 0;
    });
} catch (...) {
    return ExportFailure(h);
}

// ---------------- tuner ----------------

namespace {
// Finds the session without the mode, engine and state checks of Initialised, and stores no error,
// so tuner calls depend only on the handle having a client in this process.
CZunSession *TunerSession(uint32_t h)
{
    ClientTable::Lock lock(Table());
    ClientSlot *s = Table().FindOwned(h);
    return s ? reinterpret_cast<CZunSession *>(s->session) : nullptr;
}
int TunerResult(int err)
{
    return err ? 1 : 0;
}
// extra: 0x10 asks for the tuner information of the channel without tuning it again.
int SelectChannel(CZunSession *s, int channel, int flags, DrvTunerInfo *info, const char *text,
                  int extra = 0)
{
    // Only one band bit is passed on, the lowest one given: flags 3 counts as 1. Flag 0x20 then
    // adds 0x80000020, its absence 0x40000000. So flags 0x21 give 0x80000021, and flags 2 give
    // 0x40000002.
    int code = (flags & 1) ? 1 : (flags & 2) ? 2 : (flags & 4) ? 4 : 0;
    code |= extra;
    code |= (flags & 0x20) ? static_cast<int>(0x80000020u) : 0x40000000;
    if (flags & 0x40) code |= 0x40;
    *info = DrvTunerInfo{};
    return Driver().TunerSelectChannel(s->Drv(), channel, code, info, text);
}
}  // namespace

// Turns a driver call into an export: the session is available as s, and any nonzero error becomes
// 1, since the tuner calls have no place to keep the number.
#define TUNER_CALL(name, params, call)                                                             \
    ENC_EXPORT name params                                                                         \
    try {                                                                                          \
        CZunSession *s = TunerSession(h);                                                          \
        if (!s) return 1;                                                                          \
        return TunerResult(call);                                                                  \
    } catch (...) {                                                                                \
        return ExportFailure();                                                                    \
    }

ENC_EXPORT TUNER_SELECT_Channel(uint32_t h, int channel, int flags, Tuner_Channel_Info *out,
                                const char *text)
try {
    CZunSession *s = TunerSession(h);
    if (!s) return 1;
    if (out && !Writable(out, sizeof *out)) return 1;
    // Remembered before the driver is asked, and so also when the selection fails, because
    // TUNER_GET_AudioMode repeats the last request. Only the band bits are kept, not flags 0x20
    // and 0x40.
    s->tunerChannel = channel;
    s->tunerBands = flags & 7;
    DrvTunerInfo info;
    int err = SelectChannel(s, channel, flags, &info, text);
    if (!err && out) {
        out->channel = channel;
        // Flags 2 with an audio status of 0x80 give 0x00020080. The record is filled only after a
        // successful selection.
        out->band = (static_cast<uint32_t>(flags & 0xF) << 16) | (info.audioStatus & 0xFFFF);
        memcpy(out->words, &info.locked, sizeof out->words);  // the words after the audio status
    }
    return TunerResult(err);
} catch (...) {
    return ExportFailure();
}

ENC_EXPORT TUNER_GET_AudioMode(uint32_t h, int *out)
try {
    CZunSession *s = TunerSession(h);
    if (!s || !Writable(out, 4)) return 1;
    DrvTunerInfo info;
    // The driver reports the audio mode as part of the channel information, so the remembered
    // channel is queried with 0x10 added. For a stored band of 1 the code is 0x40000011.
    int err = SelectChannel(s, s->tunerChannel, s->tunerBands, &info, 0, 0x10);
    // Only bits 6 and 7 are returned, in place and not shifted down, so the possible values are 0,
    // 0x40, 0x80 and 0xC0.
    if (!err) *out = static_cast<int>(info.audioStatus & 0xC0);
    return TunerResult(err);
} catch (...) {
    return ExportFailure();
}

ENC_EXPORT TUNER_SET_ChannelParam(uint32_t h, int band, int channel, int *fine)
try {
    CZunSession *s = TunerSession(h);
    if (!s || !Readable(fine, 4)) return 1;
    // The value is read through the pointer and copied into a local record; nothing is written
    // back to the caller's variable.
    TunerChannelParam b{1, band, channel, *fine};
    return TunerResult(Driver().TunerSetChannelParam(s->Drv(), &b));
} catch (...) {
    return ExportFailure();
}

// In this group the audio mode is cut to three bits and moved to the upper half, so 2 is sent as
// 0x20000. Frame sizes outside 0 to 4 are refused before the driver is called. For the display
// mode only the low 16 bits are limited to 6, and the upper half goes through as given.
TUNER_CALL(TUNER_GET_ChannelCount, (uint32_t h, int band, int *out),
           Driver().TunerGetChannelCount(s->Drv(), band, out))
TUNER_CALL(TUNER_SET_AudioMode, (uint32_t h, int mode),
           Driver().TunerSetAudioMode(s->Drv(), (mode & 7) << 16))
TUNER_CALL(TUNER_GET_Overlay_Frame, (uint32_t h, int a), Driver().TunerGetOverlayFrame(s->Drv(), a))
TUNER_CALL(TUNER_SET_Overlay_Pause, (uint32_t h, int pause),
           Driver().TunerSetOverlayPause(s->Drv(), pause))
TUNER_CALL(TUNER_ATTACH_Overlay, (uint32_t h, int a, int b),
           Driver().TunerAttachOverlay(s->Drv(), a, b))
TUNER_CALL(TUNER_DETACH_Overlay, (uint32_t h, int a, int b),
           Driver().TunerDetachOverlay(s->Drv(), a, b))
TUNER_CALL(TUNER_SET_OverlayFrameSize, (uint32_t h, int size, int *prev),
           (size < 0 || size > 4) ? 1 : Driver().TunerSetOverlayFrameSize(s->Drv(), size, prev))
TUNER_CALL(TUNER_SET_OverlayFrameDisp, (uint32_t h, int mode, int *prev),
           ((mode & 0xFFFF) > 6) ? 1 : Driver().TunerSetOverlayFrameDisp(s->Drv(), mode, prev))
TUNER_CALL(TUNER_SET_OverlayUpdateTime, (uint32_t h, int t, int *prev),
           Driver().TunerSetOverlayUpdateTime(s->Drv(), t, prev))
TUNER_CALL(TUNER_SET_VideoConfirmInfo, (uint32_t h, int a, int b),
           Driver().TunerSetVideoConfirmInfo(s->Drv(), a, b))
TUNER_CALL(TUNER_ENUM_Country, (uint32_t h, int i, char *name, int size),
           Driver().TunerEnumCountry(s->Drv(), i, name, size))
TUNER_CALL(TUNER_SET_CurrentCountry, (uint32_t h, int i),
           Driver().TunerSetCurrentCountry(s->Drv(), i))
TUNER_CALL(TUNER_GET_CurrentCountry, (uint32_t h, int *out),
           Driver().TunerGetCurrentCountry(s->Drv(), out))

ENC_EXPORT TUNER_SET_AudioHookFunction(uint32_t, void *, uint32_t, int)
try {
    // Reads none of its arguments and answers 1, the failure result of the tuner calls. The video
    // variant below gives the same answer by calling this one.
    return 1;
} catch (...) {
    return ExportFailure();
}
ENC_EXPORT TUNER_SET_VideoHookFunction(uint32_t h, void *hook, uint32_t user, int b)
try {
    return TUNER_SET_AudioHookFunction(h, hook, user, b);
} catch (...) {
    return ExportFailure();
}
