// The client table: 64 slots of 64 bytes in a named file mapping shared by every process that
// loads the library, guarded by a named mutex held only for the table access itself.
#pragma once
#include <windows.h>
#include <cstdint>

const int kClientSlots = 64;
const uint32_t kClientTableBytes = 4096;

#pragma pack(push, 4)
struct ClientSlot {
    uint32_t session;  // CZunSession*, owner process only; 0 = not initialised
    uint32_t handle;   // 0 = slot free
    uint32_t card;     // board asked for, then the board in use
    uint32_t sessionMode;
    uint32_t engine;  // CZunEncode*, owner process only
    int32_t error;
    uint32_t status;
    uint32_t media;
    uint32_t state;
    uint32_t statusCallback;
    uint32_t errorCallback;
    uint32_t notifyCallback;
    uint32_t queryCallback;
    uint32_t svobNotifyCallback;
    uint32_t ownerPid;  // the process that holds the handle (took it, or initialised the client)
    uint32_t clientCount;  // slot 0 only: initialised clients across all processes
};
#pragma pack(pop)
static_assert(sizeof(ClientSlot) == 64, "client slot");
static_assert(sizeof(ClientSlot) * kClientSlots == kClientTableBytes, "client table");

// Extended status for an error number that comes without its own.
uint32_t MapErrorToStatus(int error);

class ClientTable {
public:
    // Creates or opens the shared table; false when it cannot be created, opened or mapped.
    bool Open(const char *mutexName, const char *mappingName);
    void Close();
    bool IsOpen() const { return slots_ != nullptr; }

    // Holds the table mutex for one table access.
    class Lock {
    public:
        explicit Lock(ClientTable &t);
        ~Lock();
        Lock(const Lock &) = delete;
        Lock &operator=(const Lock &) = delete;

    private:
        ClientTable &table_;
    };

    // The following need the lock.
    ClientSlot *Slot(int i) { return &slots_[i]; }
    // The slot of an initialised client of this process, or null.
    ClientSlot *FindOwned(uint32_t handle);
    // The handle's slot, taking a free one for this process when it has none. Null when none is
    // left, and when another live process holds the handle: nothing of its slot may change here
    // (its callbacks are addresses in that process).
    ClientSlot *FindOrAllocate(uint32_t handle);
    // A free slot (no handle) taken for handle by this process, its words 20 to 59 cleared; null
    // when none is free.
    ClientSlot *Take(uint32_t handle);
    // Frees the slots whose holding process has exited (handles taken and never released too);
    // the client count follows for initialised ones.
    void ReclaimDeadOwners();
    // Clears session, owner, handle, card number and the words 20 to 59.
    static void ClearSlot(ClientSlot *s);
    // Ends the slot's client but keeps its handle held by this process, in the same locked step:
    // the number cannot pass to another process while its holder still uses it.
    static void ClearClientKeepHandle(ClientSlot *s);
    void DropClientCount();

    // These take the lock themselves. Return 1 for the entry point's result.
    void StoreSuccess(uint32_t handle);
    // status 0: the status mapped from the error number.
    int StoreError(uint32_t handle, int error, uint32_t status = 0);
    // Stores only the extended status (recorded data could not be delivered).
    void StoreStatus(uint32_t handle, uint32_t status);

private:
    HANDLE mutex_ = nullptr;
    HANDLE mapping_ = nullptr;
    ClientSlot *slots_ = nullptr;
};

// The process's library object: the table and the driver attach result.
class CEncApiApp {
public:
    bool Open(const char *mutexName = "KOV_YARNEL.MTX", const char *mappingName = "KOV_YARNEL.FMP");
    void Close();
    ClientTable &Table() { return table_; }
    // The result of attaching to the driver, attached on first use (not under the loader lock).
    int AttachResult();

private:
    ClientTable table_;
    CRITICAL_SECTION attachLock_;
    bool attached_ = false;
    int attachResult_ = 0;
    bool open_ = false;
};

CEncApiApp &App();
inline ClientTable &Table()
{
    return App().Table();
}
