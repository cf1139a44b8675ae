/*
 * Sends power and session calls through a replaceable object, which is the system's own until
 * SetPowerSeam installs another.
 */
#include "PowerSeam.h"

namespace {

class SystemPower : public IPowerSeam {
public:
    bool SetSystemPower(bool suspend) override { return SetSystemPowerState(suspend, FALSE) != 0; }
    bool EndSession(UINT flags) override { return ExitWindowsEx(flags, 0) != 0; }
    void EnableShutdownPrivilege(bool enable) override
    {
        HANDLE token;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
            return;
        TOKEN_PRIVILEGES tp = {};
        // An unknown privilege leaves the token unchanged, and the caller isn't told.
        if (LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &tp.Privileges[0].Luid)) {
            tp.PrivilegeCount = 1;
            tp.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
            AdjustTokenPrivileges(token, FALSE, &tp, 0, nullptr, nullptr);
        }
        CloseHandle(token);
    }
};

SystemPower g_system;
// Not owned: a replacement must live until it is itself replaced.
IPowerSeam *g_seam = &g_system;

}  // namespace

IPowerSeam &PowerSeam()
{
    return *g_seam;
}
void SetPowerSeam(IPowerSeam *seam)
{
    g_seam = seam ? seam : &g_system;
}
