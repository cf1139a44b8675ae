// Power actions and shutdown: the one place that calls the system; tests put their own in.
#pragma once
#include <windows.h>

class IPowerSeam {
public:
    virtual ~IPowerSeam() = default;
    // 0 hibernate, 1 standby: SetSystemPowerState; false with GetLastError set on failure.
    virtual bool SetSystemPower(bool suspend) = 0;
    // EWX_REBOOT, EWX_SHUTDOWN, EWX_POWEROFF, EWX_LOGOFF.
    virtual bool EndSession(UINT flags) = 0;
    virtual void EnableShutdownPrivilege(bool enable) = 0;
};

// The seam in use (the system's by default); a test replaces it and restores it after.
IPowerSeam &PowerSeam();
void SetPowerSeam(IPowerSeam *seam);  // nullptr restores the system's
