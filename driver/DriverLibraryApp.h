// The library's application object: attach to the kernel driver, the board table shared by
// every process that loads the library, the board queries and the process's session list.
#pragma once
#include "KernelDevice.h"
#include "ZorbinInterface.h"
#include <windows.h>
#include <list>
#include <string>

namespace zorbin {

class CVorlSession;

// A named (or unnamed) page-file mapping and its view.
class SharedMapping {
public:
    ~SharedMapping() { Close(); }
    bool Create(const std::string &name, DWORD size, bool &existed);
    bool Open(const std::string &name);
    void Close();
    void *View() const { return view_; }

private:
    HANDLE mapping_ = nullptr;
    void *view_ = nullptr;
    std::string name_;
};

#pragma pack(push, 1)
struct BoardRecord {
    uint32_t useCount;   // sessions attached, across processes
    uint32_t exclusive;  // 0x20 while one session holds the board exclusively
    uint32_t flags;      // from control code 0x80D
};
#pragma pack(pop)
static_assert(sizeof(BoardRecord) == 12, "BoardRecord");

// Which process holds how many attachments of a board, so that the attachments of a process
// that ended without detaching can be taken back.
struct BoardOwnerSlot {
    uint32_t pid;
    uint32_t count;
    uint32_t exclusive;
};
const unsigned kOwnerSlots = 32;

// Shows a message to the user from inside a driver call (text, caption, MB_ICON* style).
using UserMessageHandler = void (*)(const wchar_t *text, const wchar_t *caption, unsigned style);

class CDriverLibraryApp {
public:
    CDriverLibraryApp();
    ~CDriverLibraryApp();

    int32_t Attach();                                           // DrvAttach
    int32_t Detach();                                           // DrvDetach
    int32_t GetBoardCount(DrvBoardCount *block);                // DrvGetBoardCount
    int32_t GetBoardInfo(uint32_t board, DrvBoardInfo *block);  // DrvGetBoardInfo, board from 1
    bool AcquireBoard(unsigned index, uint32_t exclusive);      // index from 0
    void ReleaseBoard(unsigned index);
    bool BoardFlags(unsigned index, uint32_t &flags);
    bool ValidBoardNumber(uint32_t board) const;  // 1 .. board count, with a table
    DevicePtr OpenDevice(unsigned index) const { return OpenBoardDevice(index, platform_ == 2); }

    bool NtFamily() const { return platform_ == 2; }
    HANDLE BoardEvent() const { return boardEvent_; }
    // Moderates the retry of waiting attaches: takes back attachments of ended processes.
    void ReclaimDeadOwners();

    // Session list of this process.
    bool AddSession(CVorlSession *s);  // false when 32 are open
    void RemoveSession(CVorlSession *s);
    unsigned ListSessions(CVorlSession **out);
    bool HasSessions();
    void LibraryEnd();

    static std::string ObjectBaseName();  // full path with '\' -> '_', cut after the last '.'

    // Messages for the user go through the host's handler; the library installs a message
    // box, and a host (or a test) may put its own in place (null puts the message box back).
    void SetUserMessageHandler(UserMessageHandler handler);
    void UserMessage(const wchar_t *text, const wchar_t *caption, unsigned style);

private:
    bool LockBoards();
    void UnlockBoards();
    BoardOwnerSlot *Owners(unsigned index);
    void NoteOwner(unsigned index, int delta, uint32_t exclusive);

    uint32_t platform_ = 2, version_ = 0;
    uint32_t boardCount_ = 0;
    HANDLE boardMutex_ = nullptr, boardEvent_ = nullptr;
    SharedMapping tableMapping_, ownerMapping_;
    BoardRecord *table_ = nullptr;
    uint32_t attachCount_ = 0;

    volatile UserMessageHandler userMessage_;
    CRITICAL_SECTION sessionsLock_;  // guards sessions_
    std::list<CVorlSession *> sessions_;
};

CDriverLibraryApp &App();

// DrvGetBoardInfo's part of the external tuner unit: creates it or retries its power, sets
// 0x15000 in board 1's record flags while it is present and powered; the flags to report.
uint32_t TunerUnitBoardFlags(uint32_t board, uint32_t &recordFlags);
// The last detach of the process.
void TunerUnitDetached();

// Integer value from section "kov.zorbin.conf" of "quorvex.ini" in the Windows folder.
int ReadConfInt(const char *key, int defaultValue);

}  // namespace zorbin
