/*
 * Shares one table of board use counts and flags among processes through a named mutex and two
 * named mappings, and keeps this process's own session list. The first Attach opens or builds the
 * table, later ones only count, and the last Detach closes the handles. AcquireBoard and
 * ReleaseBoard change a record under the mutex and note the process id in the second mapping, from
 * which ReclaimDeadOwners takes back what ended processes still held. Both need the table, so they
 * fail or do nothing outside an attach. The session list has a separate critical section.
 */
#include "DriverLibraryApp.h"
#include "VorlSession.h"
#include <cstring>

namespace zorbin {

namespace {
const DWORD kMutexWaitMs = 10000;  // the board mutex is held only for a table update
}

CDriverLibraryApp &App()
{
    static CDriverLibraryApp *app = new CDriverLibraryApp;  // lives until the process ends
    return *app;
}

int ReadConfInt(const char *key, int defaultValue)
{
    return int(GetPrivateProfileIntA("kov.zorbin.conf", key, defaultValue, "quorvex.ini"));
}

bool SharedMapping::Create(const std::string &name, DWORD size, bool &existed)
{
    Close();
    name_ = name;
    mapping_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size,
                                  name.empty() ? nullptr : name.c_str());
    // CreateFileMappingA also succeeds when the name is in use and tells so only through the last
    // error, so this must be read before another API call overwrites it.
    existed = GetLastError() == ERROR_ALREADY_EXISTS;
    if (!mapping_) return false;
    view_ = MapViewOfFile(mapping_, FILE_MAP_WRITE, 0, 0, 0);
    return view_ != nullptr;
}

bool SharedMapping::Open(const std::string &name)
{
    Close();
    name_ = name;
    mapping_ = OpenFileMappingA(FILE_MAP_WRITE, FALSE, name.c_str());
    if (!mapping_) return false;
    view_ = MapViewOfFile(mapping_, FILE_MAP_WRITE, 0, 0, 0);
    return view_ != nullptr;
}

// Create, Open and the destructor all call this; nulling both members makes a repeated call do
// nothing.
void SharedMapping::Close()
{
    if (view_) UnmapViewOfFile(view_);
    if (mapping_) CloseHandle(mapping_);
    view_ = nullptr;
    mapping_ = nullptr;
}

namespace {
void MessageBoxHandler(const wchar_t *text, const wchar_t *caption, unsigned style)
{
    MessageBoxW(nullptr, text, caption, style);
}
}  // namespace

CDriverLibraryApp::CDriverLibraryApp() : userMessage_(MessageBoxHandler)
{
    InitializeCriticalSection(&sessionsLock_);
    OSVERSIONINFOA v{};
    v.dwOSVersionInfoSize = sizeof v;
    // If the version query fails, platform_ keeps its default 2, the NT family. The version packs
    // major and minor into two halves: 5.1 becomes 0x00050001.
    if (GetVersionExA(&v)) {
        platform_ = v.dwPlatformId;
        version_ = v.dwMajorVersion << 16 | v.dwMinorVersion;
    }
}

CDriverLibraryApp::~CDriverLibraryApp()
{
    DeleteCriticalSection(&sessionsLock_);
}

void CDriverLibraryApp::SetUserMessageHandler(UserMessageHandler handler)
{
    userMessage_ = handler ? handler : MessageBoxHandler;
}

void CDriverLibraryApp::UserMessage(const wchar_t *text, const wchar_t *caption, unsigned style)
{
    userMessage_(text, caption, style);
}

// Full path of the module that holds the library (Zorbin.dll, or a program linking the core).
static std::string ModulePath()
{
    HMODULE module = nullptr;
    // The address of App selects the module containing this code, not the host program. The
    // reference count is left unchanged, so no FreeLibrary is owed.
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&App), &module);
    char path[MAX_PATH] = {};
    GetModuleFileNameA(module, path, MAX_PATH);
    return path;
}

// The library's own profile: "<module name>.ini" in the Windows folder.
static std::string ProfileName()
{
    std::string path = ModulePath();
    size_t slash = path.find_last_of("\\/");
    std::string file = path.substr(slash == std::string::npos ? 0 : slash + 1);
    return file.substr(0, file.rfind('.')) + ".ini";
}

std::string CDriverLibraryApp::ObjectBaseName()
{
    std::string name = ModulePath();
    for (char &c : name)
        if (c == '\\') c = '_';
    size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot + 1);
    return name;
}

// False after the ten-second wait or a failed wait; the caller then must not touch the table or
// call UnlockBoards.
bool CDriverLibraryApp::LockBoards()
{
    // An abandoned mutex (its holder died) still hands over ownership.
    DWORD r = WaitForSingleObject(boardMutex_, kMutexWaitMs);
    return r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
}

void CDriverLibraryApp::UnlockBoards()
{
    ReleaseMutex(boardMutex_);
}

int32_t CDriverLibraryApp::Attach()
{
    // Nested attaches only raise the count, so each needs its own Detach before the handles close.
    if (attachCount_) {
        ++attachCount_;
        return kOk;
    }
    DevicePtr first = OpenDevice(0);
    if (!first) {
        // Without a card, a nonzero "Validate" reports success, yet attachCount_ stays 0 and no
        // table exists: the board count reads 0 and GetBoardInfo fails.
        return GetPrivateProfileIntA("Options", "Validate", 0, ProfileName().c_str()) ? kOk
                                                                                      : kNoCard;
    }
    DWORD count = 0, got = 0;
    BOOL ok = first->Control(ControlCode(0x80C), nullptr, 0, &count, 4, &got, nullptr);
    first.reset();
    if (!ok || got != 4 || count == 0) return kSystemFailure;

    std::string base = ObjectBaseName();
    // Initial ownership is granted only to the process that creates the mutex. It holds the mutex
    // while filling the table, so a second process, which has to wait in LockBoards, finds the
    // records complete.
    boardMutex_ = CreateMutexA(nullptr, TRUE, (base + "mtx").c_str());
    if (!boardMutex_) return kSystemFailure;
    int32_t result = kOk;
    bool existed = GetLastError() == ERROR_ALREADY_EXISTS, ownersExisted = false;
    if (existed) {
        if (!LockBoards() || !tableMapping_.Open(base + ".fmp")) result = kSystemFailure;
    } else if (!tableMapping_.Create(base + ".fmp", count * sizeof(BoardRecord), existed)) {
        result = kSystemFailure;
    }
    // Every process uses Create here, whether or not the mapping exists. A new page-file mapping
    // starts zeroed, meaning free slots, and an existing one keeps its owners, so no clearing is
    // needed.
    if (result == kOk &&
        !ownerMapping_.Create(base + "own", count * kOwnerSlots * sizeof(BoardOwnerSlot),
                              ownersExisted))
        result = kSystemFailure;
    if (result == kOk) {
        table_ = static_cast<BoardRecord *>(tableMapping_.View());
        if (!existed) {
            memset(table_, 0, count * sizeof(BoardRecord));
            for (unsigned i = 0; i < count; ++i) {
                DevicePtr d = OpenDevice(i);
                DWORD flags = 0;
                if (!d || !d->Control(ControlCode(0x80D), nullptr, 0, &flags, 4, &got, nullptr) ||
                    got != 4) {
                    // Only a failure on the first board fails the attach. A later one ends the
                    // loop, and the remaining records keep flags of 0.
                    if (i == 0) result = kSystemFailure;
                    break;
                }
                table_[i].flags = flags;
            }
        }
    }
    UnlockBoards();
    if (result == kOk) {
        boardEvent_ = CreateEventA(nullptr, TRUE, FALSE, (base + "evt").c_str());
        if (!boardEvent_) result = kSystemFailure;
    }
    // Undoes a partial attach, so that table_ is null and attachCount_ is still 0 when the caller
    // tries again.
    if (result != kOk) {
        tableMapping_.Close();
        ownerMapping_.Close();
        table_ = nullptr;
        CloseHandle(boardMutex_);
        boardMutex_ = nullptr;
        return result;
    }
    boardCount_ = count;
    ++attachCount_;
    return kOk;
}

int32_t CDriverLibraryApp::Detach()
{
    if (!attachCount_) return kOk;
    if (--attachCount_) return kOk;
    // Windows destroys a named object once its last handle and view are gone, so the counts
    // survive for as long as another process is attached.
    tableMapping_.Close();
    ownerMapping_.Close();
    table_ = nullptr;
    if (boardEvent_) CloseHandle(boardEvent_);
    if (boardMutex_) CloseHandle(boardMutex_);
    boardEvent_ = boardMutex_ = nullptr;
    boardCount_ = 0;
    TunerUnitDetached();
    return kOk;
}

int32_t CDriverLibraryApp::GetBoardCount(DrvBoardCount *block)
{
    block->count = boardCount_;
    return kOk;
}

bool CDriverLibraryApp::ValidBoardNumber(uint32_t board) const
{
    return table_ && board >= 1 && board <= boardCount_;
}

int32_t CDriverLibraryApp::GetBoardInfo(uint32_t board, DrvBoardInfo *block)
{
    block->board = board;
    block->one = 1;
    // The block's first two fields are already written at this point, even when the call fails. A
    // bad number gives kInvalidArgument only if there is a table.
    if (!ValidBoardNumber(board)) return table_ ? kInvalidArgument : kSystemFailure;
    if (!LockBoards()) return kSystemFailure;
    BoardRecord &r = table_[board - 1];
    block->useCount = r.useCount;
    // The record's flags are passed by reference and may change in the shared table, so this call
    // has to stay inside the mutex.
    block->flags = TunerUnitBoardFlags(board, r.flags);
    UnlockBoards();
    return kOk;
}

bool CDriverLibraryApp::BoardFlags(unsigned index, uint32_t &flags)
{
    if (!table_ || index >= boardCount_ || !LockBoards()) return false;
    flags = table_[index].flags;
    UnlockBoards();
    return true;
}

BoardOwnerSlot *CDriverLibraryApp::Owners(unsigned index)
{
    return static_cast<BoardOwnerSlot *>(ownerMapping_.View()) + index * kOwnerSlots;
}

// The caller holds the board mutex. One slot per process gathers its attachments of a board, and a
// slot whose count returns to 0 is cleared for reuse.
void CDriverLibraryApp::NoteOwner(unsigned index, int delta, uint32_t exclusive)
{
    BoardOwnerSlot *slots = Owners(index), *freeSlot = nullptr;
    uint32_t pid = GetCurrentProcessId();
    for (unsigned i = 0; i < kOwnerSlots; ++i) {
        if (slots[i].pid == pid) {
            slots[i].count += delta;
            slots[i].exclusive = delta > 0 ? exclusive : 0;
            if (!slots[i].count) slots[i] = BoardOwnerSlot();
            return;
        }
        // The first free slot is only remembered here, because this process's own slot may still
        // follow; taking it at once could give one process two slots.
        if (!slots[i].pid && !freeSlot) freeSlot = &slots[i];
    }
    if (delta > 0 && freeSlot) *freeSlot = {pid, uint32_t(delta), exclusive};
}

static bool ProcessAlive(uint32_t pid)
{
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
    // Access denied means that the process exists but may not be opened, so it counts as alive.
    if (!h) return GetLastError() == ERROR_ACCESS_DENIED;
    // A process handle becomes signalled when the process ends, so a zero wait that times out
    // means it is still running.
    bool alive = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    CloseHandle(h);
    return alive;
}

void CDriverLibraryApp::ReclaimDeadOwners()
{
    if (!table_ || !LockBoards()) return;
    bool freed = false;
    for (unsigned b = 0; b < boardCount_; ++b) {
        BoardOwnerSlot *slots = Owners(b);
        for (unsigned i = 0; i < kOwnerSlots; ++i) {
            if (!slots[i].pid || ProcessAlive(slots[i].pid)) continue;
            // The subtraction is capped at the current count so that the unsigned value can't
            // wrap: a slot count of 3 against a use count of 2 leaves 0.
            table_[b].useCount -=
                slots[i].count < table_[b].useCount ? slots[i].count : table_[b].useCount;
            if (slots[i].exclusive) table_[b].exclusive = 0;
            slots[i] = BoardOwnerSlot();
            freed = true;
        }
    }
    UnlockBoards();
    // The event is manual-reset, so a pulse releases all threads waiting at that moment. It comes
    // after the unlock, so they don't run straight into the held mutex.
    if (freed) PulseEvent(boardEvent_);
}

bool CDriverLibraryApp::AcquireBoard(unsigned index, uint32_t exclusive)
{
    if (!table_ || index >= boardCount_ || !LockBoards()) return false;
    BoardRecord &r = table_[index];
    // Shared sessions may join each other, but an exclusive one needs an empty board. With
    // useCount 1 and exclusive 0, a request with 0 succeeds and one with 0x20 is refused; once
    // 0x20 is stored, both are refused.
    bool taken = r.exclusive == 0 && (r.useCount == 0 || exclusive == 0);
    if (taken) {
        ++r.useCount;
        r.exclusive = exclusive;
        NoteOwner(index, 1, exclusive);
    }
    UnlockBoards();
    return taken;
}

void CDriverLibraryApp::ReleaseBoard(unsigned index)
{
    if (!table_ || index >= boardCount_ || !LockBoards()) return;
    BoardRecord &r = table_[index];
    if (r.useCount) --r.useCount;
    // An exclusive holder is the board's sole session, so any release can clear the mark without
    // taking it from someone else.
    r.exclusive = 0;
    NoteOwner(index, -1, 0);
    UnlockBoards();
    PulseEvent(boardEvent_);
}

bool CDriverLibraryApp::AddSession(CVorlSession *s)
{
    EnterCriticalSection(&sessionsLock_);
    bool ok = sessions_.size() < 32;
    if (ok) sessions_.push_back(s);
    LeaveCriticalSection(&sessionsLock_);
    return ok;
}

void CDriverLibraryApp::RemoveSession(CVorlSession *s)
{
    EnterCriticalSection(&sessionsLock_);
    sessions_.remove(s);
    LeaveCriticalSection(&sessionsLock_);
}

bool CDriverLibraryApp::HasSessions()
{
    EnterCriticalSection(&sessionsLock_);
    bool any = !sessions_.empty();
    LeaveCriticalSection(&sessionsLock_);
    return any;
}

// There is no size argument: out needs room for 32 pointers, the limit AddSession enforces.
unsigned CDriverLibraryApp::ListSessions(CVorlSession **out)
{
    EnterCriticalSection(&sessionsLock_);
    unsigned n = 0;
    for (CVorlSession *s : sessions_) out[n++] = s;
    LeaveCriticalSection(&sessionsLock_);
    return n;
}

// At unload the process's board attachments go back to the table; thread joins are not
// possible under the loader lock, so codec threads are left to the process end.
void CDriverLibraryApp::LibraryEnd()
{
    EnterCriticalSection(&sessionsLock_);
    // Board numbers count from 1, with 0 for a session without a board, while ReleaseBoard takes
    // an index from 0. This must precede Detach, which drops the table.
    for (CVorlSession *s : sessions_)
        if (s->BoardNumber()) ReleaseBoard(s->BoardNumber() - 1);
    sessions_.clear();
    LeaveCriticalSection(&sessionsLock_);
    // Folds nested attaches into one so that the single Detach below really closes everything; a
    // count of 0 stays 0.
    attachCount_ = attachCount_ ? 1 : 0;
    Detach();
}

}  // namespace zorbin
