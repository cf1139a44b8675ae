// The scheduler's settings: the recording options shared with the recording manager, the
// settings sheet of the schedule list, and the Windows account the recording jobs run under.
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>
#include "BaseDialog.h"
#include "RegistryKey.h"

namespace halvik {

struct SchedulerOptions {
    DWORD retryCount = 2;      // 0 to 10
    DWORD overlayMargin = 20;  // 0, 50, 40, 30, 20 or 10 seconds
    DWORD recStartMargin = 5;  // 0 to 30 seconds
    DWORD standbyMargin = 20;  // 10 to 60 seconds
};
SchedulerOptions ReadSchedulerOptions();
// Holds each value within its range, then writes all four; false when the key is missing.
bool WriteSchedulerOptions(SchedulerOptions options);

// The settings sheet: the options page and the guide-site page; true when confirmed.
bool RunSettingsSheet(HWND parent);

// The account store. The password is kept protected for the current user (CryptProtectData),
// never as plain text; true from ReadAccount exactly when a password is marked as stored. With no
// account stored, the account is the Windows user's name.
bool ReadAccount(std::string *account, std::string *password);
bool WriteAccount(const std::string &account, const std::string &password, bool hasPassword);

// The account dialog (template 121): the Windows user name and password the recording jobs run
// under. An unchanged name is proved first by a test job that must report back to the running
// scheduler. Result 1 saved, 2 cleared (Windows XP without a password), otherwise cancelled.
class CAccountDialog : public CBaseDialog {
public:
    CAccountDialog();
    void OnInitDialog() override;
    void OnOK() override;

    CRegistryKey store;
    std::string shownName;
};
INT_PTR RunAccountDialog(HWND parent);

// The iEPG extension dialog (template 120): OK packs the typed extension (a leading dot
// skipped); more than four characters are refused with a message.
class CExtensionDialog : public CBaseDialog {
public:
    explicit CExtensionDialog(const std::string &proposal);
    void OnInitDialog() override;
    void OnOK() override;

    std::string proposal;
    uint32_t packed = 0;
};

}  // namespace halvik
