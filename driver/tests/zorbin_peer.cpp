// Second process of the cross-process tests: takes board 1 exclusively through Zorbin.dll,
// signals "ready", then either releases it when told ("release") or ends abruptly ("die").
// Usage: zorbin_peer release|die <event name> <path of Zorbin.dll>
#include "ZorbinDll.h"
#include <cstring>
#include <string>

int main(int argc, char **argv)
{
    if (argc < 4)
        return 2;
    ZorbinDll dll;
    if (!dll.Load(argv[3]) || dll.Attach() != 0)
        return 3;
    void *s = nullptr;
    if (dll.OpenSession(1, 1, &s) != 0 || dll.AttachBoard(s, 1, 0x20, nullptr) != 0)
        return 4;
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[2]);
    SetEvent(ready);
    if (strcmp(argv[1], "die") == 0)
        TerminateProcess(GetCurrentProcess(), 9);  // no detach, no library end
    std::string releaseName = std::string(argv[2]) + "_release";
    HANDLE release = OpenEventA(SYNCHRONIZE, FALSE, releaseName.c_str());
    WaitForSingleObject(release, 20000);
    dll.DetachBoard(s);
    dll.CloseSession(s, 0);
    dll.Detach();
    return 0;
}
