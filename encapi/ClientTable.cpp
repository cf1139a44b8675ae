/*
 * Keeps the error and status of client handles in memory shared between processes, with each
 * handle held by one process at a time. The Store methods lock the table, then find the handle's
 * slot or take one, falling back on slots left by exited processes only when none is free. The
 * lookup and clearing methods do not lock, so their caller must hold a Lock. The application
 * object adds the driver's attach result, and its Open must succeed before the table or that
 * result is used.
 */
#include "ClientTable.h"
#include "DriverLink.h"
#include "EncApi.h"
#include <cstring>

// Errors 18, 19 and 22 are picked out before the range test, which would otherwise catch them.
// Error 42 gives 0xA001502A; 0, negatives and 53 upwards give kExtDriver.
uint32_t MapErrorToStatus(int error)
{
    switch (error) {
    case 18: return kExtParam;
    case 19: return 0xA0014013;
    case 22: return kExtState;
    default: break;
    }
    if (error >= 1 && error <= 52) return 0xA0015000u + static_cast<uint32_t>(error);
    return kExtDriver;
}

bool ClientTable::Open(const char *mutexName, const char *mappingName)
{
    mutex_ = CreateMutexA(nullptr, TRUE, mutexName);
    if (!mutex_) return false;
    // Read at once, because a later API call may overwrite the last error.
    bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    if (existed) {
        // The request for initial ownership is ignored when the mutex already exists, so it is
        // acquired here. A creator owns it from the start and can zero the table before others get
        // in.
        WaitForSingleObject(mutex_, INFINITE);
        mapping_ = OpenFileMappingA(FILE_MAP_WRITE | FILE_MAP_READ, FALSE, mappingName);
    } else {
        mapping_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                      kClientTableBytes, mappingName);
    }
    if (mapping_)
        slots_ = static_cast<ClientSlot *>(
            MapViewOfFile(mapping_, FILE_MAP_WRITE | FILE_MAP_READ, 0, 0, 0));
    if (slots_ && !existed) memset(slots_, 0, kClientTableBytes);
    ReleaseMutex(mutex_);
    if (!slots_) {
        if (mapping_) CloseHandle(mapping_);
        CloseHandle(mutex_);
        mapping_ = mutex_ = nullptr;
        return false;
    }
    return true;
}

void ClientTable::Close()
{
    if (!slots_) return;
    WaitForSingleObject(mutex_, INFINITE);
    UnmapViewOfFile(slots_);
    slots_ = nullptr;
    ReleaseMutex(mutex_);
    CloseHandle(mapping_);
    CloseHandle(mutex_);
    mapping_ = mutex_ = nullptr;
}

// A Windows mutex is recursive per thread, so a Store method may be called while the same thread
// already holds a Lock.
ClientTable::Lock::Lock(ClientTable &t) : table_(t)
{
    WaitForSingleObject(t.mutex_, INFINITE);
}
ClientTable::Lock::~Lock()
{
    ReleaseMutex(table_.mutex_);
}

// A handle that is merely taken has session 0 and is not found here.
ClientSlot *ClientTable::FindOwned(uint32_t handle)
{
    DWORD self = GetCurrentProcessId();
    for (int i = 0; i < kClientSlots; ++i) {
        ClientSlot *s = &slots_[i];
        if (s->handle == handle && s->session && s->ownerPid == self) return s;
    }
    return nullptr;
}

static bool ProcessAlive(DWORD pid)
{
    HANDLE p = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!p) return GetLastError() == ERROR_ACCESS_DENIED;  // exists but is not ours to open
    // A process handle becomes signalled at exit, so a zero wait that times out means it is still
    // running.
    bool alive = WaitForSingleObject(p, 0) == WAIT_TIMEOUT;
    CloseHandle(p);
    return alive;
}

void ClientTable::ClearSlot(ClientSlot *s)
{
    uint32_t count = s->clientCount;  // word 60 belongs to the table, not to the slot
    memset(s, 0, sizeof *s);
    s->clientCount = count;
}

void ClientTable::DropClientCount()
{
    // The count is unsigned: going below 0 would wrap to 0xFFFFFFFF.
    if (slots_[0].clientCount > 0) --slots_[0].clientCount;
}

void ClientTable::ClearClientKeepHandle(ClientSlot *s)
{
    uint32_t handle = s->handle, holder = s->ownerPid;
    ClearSlot(s);
    s->handle = handle;
    s->ownerPid = holder;
}

void ClientTable::ReclaimDeadOwners()
{
    DWORD self = GetCurrentProcessId();
    for (int i = 0; i < kClientSlots; ++i) {
        ClientSlot *s = &slots_[i];
        if (s->ownerPid && s->ownerPid != self && !ProcessAlive(s->ownerPid)) {
            // Read before ClearSlot zeroes it; a slot without a session must not lower the count.
            bool counted = s->session != 0;
            ClearSlot(s);
            if (counted) DropClientCount();
        }
    }
}

ClientSlot *ClientTable::Take(uint32_t handle)
{
    for (int i = 0; i < kClientSlots; ++i) {
        ClientSlot *s = &slots_[i];
        if (s->handle == 0 && !s->session) {
            ClearSlot(s);
            s->handle = handle;
            s->ownerPid = GetCurrentProcessId();
            return s;
        }
    }
    return nullptr;
}

// The first slot with this handle decides. If its holder has exited with a session open, a count
// of 3 drops to 2 and the handle is written back after the clearing.
ClientSlot *ClientTable::FindOrAllocate(uint32_t handle)
{
    DWORD self = GetCurrentProcessId();
    for (int i = 0; i < kClientSlots; ++i) {
        ClientSlot *s = &slots_[i];
        if (s->handle != handle) continue;
        if (s->ownerPid == self) return s;
        if (s->ownerPid && ProcessAlive(s->ownerPid)) return nullptr;
        // Held by a process that has exited, or by none: this process takes it over.
        if (s->ownerPid) {
            bool counted = s->session != 0;
            ClearSlot(s);
            if (counted) DropClientCount();
            s->handle = handle;
        }
        s->ownerPid = self;
        return s;
    }
    if (ClientSlot *s = Take(handle)) return s;
    // No free slot: those of exited processes come back.
    ReclaimDeadOwners();
    return Take(handle);
}

void ClientTable::StoreSuccess(uint32_t handle)
{
    Lock lock(*this);
    if (ClientSlot *s = FindOrAllocate(handle)) {
        s->error = 0;
        s->status = 0;
    }
}

// Returns 1 even when no slot could be had and nothing was recorded.
int ClientTable::StoreError(uint32_t handle, int error, uint32_t status)
{
    Lock lock(*this);
    if (ClientSlot *s = FindOrAllocate(handle)) {
        s->error = error;
        s->status = status ? status : MapErrorToStatus(error);
    }
    return 1;
}

void ClientTable::StoreStatus(uint32_t handle, uint32_t status)
{
    Lock lock(*this);
    if (ClientSlot *s = FindOrAllocate(handle)) s->status = status;
}

bool CEncApiApp::Open(const char *mutexName, const char *mappingName)
{
    if (open_) return true;
    InitializeCriticalSection(&attachLock_);
    if (!table_.Open(mutexName, mappingName)) {
        DeleteCriticalSection(&attachLock_);
        return false;
    }
    open_ = true;
    return true;
}

void CEncApiApp::Close()
{
    if (!open_) return;
    table_.Close();
    if (attached_) Driver().Detach();
    attached_ = false;
    DeleteCriticalSection(&attachLock_);
    open_ = false;
}

int CEncApiApp::AttachResult()
{
    EnterCriticalSection(&attachLock_);
    if (!attached_) {
        attachResult_ = Driver().Attach();
        // Set whatever Attach returned, so a failure is also remembered and handed to later
        // callers until Close resets the flag.
        attached_ = true;
    }
    int r = attachResult_;
    LeaveCriticalSection(&attachLock_);
    return r;
}

CEncApiApp &App()
{
    static CEncApiApp app;
    return app;
}
