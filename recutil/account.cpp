/*
 * Stores the account for scheduled jobs and its password. The account name goes through the
 * settings helpers, while the password is a registry value under the current user, encrypted
 * before it is written and decrypted when read. Reader and writer must agree on the key that
 * SchedulerKey builds and on the value name. Encryption and decryption fail rather than prompt.
 */
#include "account.h"
#include "libstate.h"
#include <windows.h>
#include <wincrypt.h>
#include <vector>

namespace brakel {

static std::string SchedulerKey()
{
    return Lib().settingsRoot + "\\Scheduler";
}

bool ReadSchedulerAccount(std::string *account, std::string *password)
{
    *account = ReadSettingString("Scheduler", "account");
    // Cleared first, so a password value that is missing or cannot be read still gives true, with
    // an empty password; false means the key did not open.
    password->clear();
    HKEY k;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, SchedulerKey().c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
        return false;
    DWORD type = 0, size = 0;
    LONG r = RegQueryValueExA(k, "uaps", nullptr, &type, nullptr, &size);
    std::vector<BYTE> data(size ? size : 1);
    if (r == ERROR_SUCCESS && type == REG_BINARY && size)
        r = RegQueryValueExA(k, "uaps", nullptr, &type, data.data(), &size);
    RegCloseKey(k);
    if (r != ERROR_SUCCESS || type != REG_BINARY || size == 0) return true;
    DATA_BLOB in = {size, data.data()}, out = {0, nullptr};
    if (CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                           &out)) {
        password->assign((const char *)out.pbData, out.cbData);
        SecureZeroMemory(out.pbData, out.cbData);
        LocalFree(out.pbData);
    } else {
        // Data that does not decrypt is read in the earlier form, up to the first zero byte: 0x62
        // 0x63 gives "ab".
        for (DWORD i = 0; i < size && data[i] != 0; ++i) password->push_back((char)(data[i] - 1));
    }
    SecureZeroMemory(data.data(), data.size());
    return true;
}

bool WriteSchedulerAccount(const std::string &account, const std::string &password)
{
    WriteSettingString("Scheduler", "account", account.c_str());
    DATA_BLOB in = {(DWORD)password.size(), (BYTE *)const_cast<char *>(password.data())},
              out = {0, nullptr};
    if (!CryptProtectData(&in, L"", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return false;
    HKEY k;
    bool ok = RegCreateKeyExA(HKEY_CURRENT_USER, SchedulerKey().c_str(), 0, nullptr, 0, KEY_WRITE,
                              nullptr, &k, nullptr) == ERROR_SUCCESS;
    if (ok) {
        ok = RegSetValueExA(k, "uaps", 0, REG_BINARY, out.pbData, out.cbData) == ERROR_SUCCESS;
        RegCloseKey(k);
    }
    LocalFree(out.pbData);
    return ok;
}

}  // namespace brakel
