#include "ManagerSettings.h"
#include "brakel.h"

DWORD ReadOption(const char *name, DWORD fallback)
{
    HKEY k;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kUserKey, 0, KEY_READ, &k) != ERROR_SUCCESS)
        return fallback;
    DWORD v = 0, size = sizeof v;
    DWORD result = RegQueryValueExA(k, name, nullptr, nullptr, reinterpret_cast<BYTE *>(&v),
                                    &size) == ERROR_SUCCESS
                       ? v
                       : fallback;
    RegCloseKey(k);
    return result;
}

void WriteOption(const char *name, DWORD value)
{
    HKEY k;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kUserKey, 0, nullptr, 0, KEY_WRITE, nullptr, &k,
                        nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExA(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), sizeof value);
    RegCloseKey(k);
}

std::string ReadUserString(const char *name)
{
    HKEY k;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kUserKey, 0, KEY_READ, &k) != ERROR_SUCCESS) return "";
    char buf[1024] = {0};
    DWORD size = sizeof buf - 1, type = 0;
    std::string s;
    if (RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE *>(buf), &size) ==
            ERROR_SUCCESS &&
        type == REG_SZ)
        s = buf;
    RegCloseKey(k);
    return s;
}

ManagerOptions ReadManagerOptions()
{
    ManagerOptions o;
    o.recInfoTopmost = static_cast<int>(ReadOption("RecInfoTM", 1));
    o.monitorTopmost = static_cast<int>(ReadOption("MonitorTM", 0));
    o.monitorNoFrame = static_cast<int>(ReadOption("MonitorNF", 0));
    o.recStartMargin = static_cast<int>(ReadOption("RecStartMargin", 2));
    o.overlayMargin = static_cast<int>(ReadOption("OverlayMargin", 30));
    o.standbyMargin = static_cast<int>(ReadOption("StandbyMargin", 0));
    o.powerState = static_cast<int>(ReadOption("PowerState", 1));
    o.retryCount = static_cast<int>(ReadOption("RetryCount", 0));
    o.preWrite = static_cast<int>(ReadOption("PreWrite", 0));
    o.cardNumber = static_cast<int>(ReadOption("CardNumber", 0));
    // Values the scheduler shares: one meaning in both programs (seconds, never negative).
    if (o.recStartMargin < 0) o.recStartMargin = 0;
    if (o.recStartMargin > 20) o.recStartMargin = 20;
    if (o.overlayMargin < 0) o.overlayMargin = 0;
    if (o.overlayMargin > 60) o.overlayMargin = 60;
    if (o.standbyMargin < 0) o.standbyMargin = 0;
    if (o.standbyMargin > 60) o.standbyMargin = 60;
    if (o.retryCount < 0) o.retryCount = 0;
    if (o.retryCount > 10) o.retryCount = 10;
    o.tvSite = ReadUserString("TvSite");
    return o;
}

void StoreRecordingInfo(const ScheduleItemSummary &s)
{
    HKEY k;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kMachineKey "\\Recording", 0, nullptr,
                        REG_OPTION_VOLATILE, KEY_WRITE, nullptr, &k, nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExA(k, "Info", 0, REG_BINARY, reinterpret_cast<const BYTE *>(&s), sizeof s);
    RegCloseKey(k);
}

bool ReadRecordingInfo(ScheduleItemSummary *s)
{
    HKEY k;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kMachineKey "\\Recording", 0, KEY_READ, &k) !=
        ERROR_SUCCESS)
        return false;
    DWORD size = sizeof *s;
    bool ok = RegQueryValueExA(k, "Info", nullptr, nullptr, reinterpret_cast<BYTE *>(s), &size) ==
                  ERROR_SUCCESS &&
              size == sizeof *s;
    RegCloseKey(k);
    return ok;
}

void DeleteRecordingInfo()
{
    HKEY k;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kMachineKey "\\Recording", 0, KEY_WRITE, &k) !=
        ERROR_SUCCESS)
        return;
    RegDeleteValueA(k, "Info");
    RegCloseKey(k);
}

int ReadYcNrEntry(int board)
{
    if (board < 1 || board > 9) board = 1;
    HKEY k;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kMachineKey "\\Source", 0, KEY_READ, &k) != ERROR_SUCCESS)
        return 0;
    BYTE table[10] = {0};
    DWORD size = sizeof table;
    RegQueryValueExA(k, "YcNr", nullptr, nullptr, table, &size);
    RegCloseKey(k);
    return table[board];
}
