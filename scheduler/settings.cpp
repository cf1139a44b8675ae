/*
 * Keeps the scheduler's options and the recording account under HKEY_CURRENT_USER and runs the
 * dialogs that edit them. The options page and the guide page load their state when they are
 * initialised and store it only on PSN_APPLY, so a cancelled sheet writes nothing that was not
 * applied before. The account dialog goes through ReadAccount and WriteAccount, which keep a flag
 * beside the protected password, and the flag decides whether the password is read at all. The
 * guide page falls back on the extension dialog when its site list cannot supply an extension.
 */
#include "settings.h"
#include <commctrl.h>
#include <prsht.h>
#include <shellapi.h>
#include <wincrypt.h>
#include <cstring>
#include <vector>
#include "RegistryKey.h"
#include "binding.h"
#include "iepg.h"
#include "jobstore.h"
#include "sheetutil.h"
#include "HelperLibrary.h"
#include "WindowHelpers.h"
#include "process.h"
#include <mstask.h>

namespace halvik {

namespace {
const char kOptionsKey[] = "Software\\Quorvex\\KOV7200\\GRENLO";
const char kAccountKey[] = "Software\\Quorvex\\KOV7200\\BRAKEL\\Scheduler";
// The position matters as well as the value: COptionsPage adds its list entries in this same order
// and uses the index found here as the row to select.
const int kOverlayMargins[] = {0, 50, 40, 30, 20, 10};

// The lower bound is compared as signed, so a DWORD with its top bit set counts as negative and
// becomes low rather than high. With the range 10 to 60, 0xFFFFFFFF reads as -1 and gives 10,
// while 100 gives 60.
DWORD Clamp(DWORD value, DWORD low, DWORD high)
{
    return (int)value < (int)low ? low : value > high ? high : value;
}
}  // namespace

SchedulerOptions ReadSchedulerOptions()
{
    // The key is opened for reading and not created. Each default set in SchedulerOptions is
    // handed on as the fallback for its own value.
    CRegistryKey key(HKEY_CURRENT_USER, kOptionsKey, KEY_READ, false);
    SchedulerOptions o;
    o.retryCount = key.GetDword("", "RetryCount", o.retryCount);
    o.overlayMargin = key.GetDword("", "OverlayMargin", o.overlayMargin);
    o.recStartMargin = key.GetDword("", "RecStartMargin", o.recStartMargin);
    o.standbyMargin = key.GetDword("", "StandbyMargin", o.standbyMargin);
    return o;
}

bool WriteSchedulerOptions(SchedulerOptions o)
{
    // Created when the recording manager has not made it yet, so that OK always stores.
    CRegistryKey key(HKEY_CURRENT_USER, kOptionsKey, KEY_READ | KEY_WRITE, true);
    if (!key.Handle()) return false;
    o.retryCount = Clamp(o.retryCount, 0, 10);
    o.recStartMargin = Clamp(o.recStartMargin, 0, 30);
    o.standbyMargin = Clamp(o.standbyMargin, 10, 60);
    // The chain stops at the first write that fails, so false can leave the earlier values already
    // stored.
    return key.SetDword("", "RetryCount", o.retryCount) &&
           key.SetDword("", "OverlayMargin", o.overlayMargin) &&
           key.SetDword("", "RecStartMargin", o.recStartMargin) &&
           key.SetDword("", "StandbyMargin", o.standbyMargin);
}

// ---- account store ----

bool ReadAccount(std::string *account, std::string *password)
{
    account->clear(), password->clear();
    CRegistryKey key(HKEY_CURRENT_USER, kAccountKey, KEY_READ | KEY_WRITE, true);
    char text[256] = {};
    if (key.GetString("", "account", text, sizeof text, "") > 0) *account = text;
    if (account->empty()) {  // none stored: the Windows user's own name
        DWORD size = sizeof text;
        if (GetUserNameA(text, &size)) *account = text;
    }
    char flag[16] = {};
    key.GetString("", "uape", flag, sizeof flag, "0");
    // The flag alone decides the result. Once it is set the function returns true even if the blob
    // is absent or cannot be unprotected, and the password is then empty.
    if (atoi(flag) == 0) return false;
    DWORD type = 0, size = 0;
    // The first query fetches only type and size, so the buffer can be sized. Anything but binary
    // data of 1 to 4095 bytes is ignored.
    if (key.Handle() &&
        RegQueryValueExA(key.Handle(), "uaps", nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        type == REG_BINARY && size > 0 && size < 4096) {
        std::vector<BYTE> blob(size);
        if (RegQueryValueExA(key.Handle(), "uaps", nullptr, &type, blob.data(), &size) ==
            ERROR_SUCCESS) {
            DATA_BLOB in = {size, blob.data()}, out = {};
            if (CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr,
                                   CRYPTPROTECT_UI_FORBIDDEN, &out)) {
                password->assign((const char *)out.pbData, out.cbData > 255 ? 255 : out.cbData);
                // CryptUnprotectData allocates the plain text, which the caller must release with
                // LocalFree. It is zeroed first so that the password does not linger in freed heap
                // memory.
                SecureZeroMemory(out.pbData, out.cbData);
                LocalFree(out.pbData);
            }
        }
    }
    return true;
}

bool WriteAccount(const std::string &account, const std::string &password, bool hasPassword)
{
    CRegistryKey key(HKEY_CURRENT_USER, kAccountKey, KEY_READ | KEY_WRITE, true);
    if (!key.Handle()) return false;
    bool ok = key.SetString("", "account", account.c_str()) &&
              key.SetString("", "uape", hasPassword ? "1" : "0");
    // Without a password the old blob is deleted too, so that no earlier password stays behind a
    // flag of "0".
    if (!hasPassword) {
        RegDeleteValueA(key.Handle(), "uaps");
        return ok;
    }
    // The cut at 255 bytes matches the limit ReadAccount applies. This working copy is zeroed on
    // both paths below.
    std::string clear = password.substr(0, 255);
    DATA_BLOB in = {(DWORD)clear.size(), (BYTE *)&clear[0]}, out = {};
    if (!CryptProtectData(&in, L"HALYARD", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out)) {
        SecureZeroMemory(&clear[0], clear.size());
        // The flag was already written as "1" above, so a failed encryption has to drop the blob
        // and reset the flag, or ReadAccount would report a password that was not stored.
        RegDeleteValueA(key.Handle(), "uaps");
        key.SetString("", "uape", "0");
        return false;
    }
    SecureZeroMemory(&clear[0], clear.size());
    ok = ok && RegSetValueExA(key.Handle(), "uaps", 0, REG_BINARY, out.pbData, out.cbData) ==
                   ERROR_SUCCESS;
    LocalFree(out.pbData);
    return ok;
}

// ---- account dialog (121) ----

CAccountDialog::CAccountDialog()
    : CBaseDialog(121, EditorModule()), store(HKEY_CURRENT_USER, kAccountKey, KEY_READ | KEY_WRITE, true)
{
}

void CAccountDialog::OnInitDialog()
{
    char user[257] = {};
    DWORD size = 256;
    GetUserNameA(user, &size);
    std::string name = user, account, password;
    BYTE sid[256];
    DWORD sidSize = sizeof sid;
    char domain[16] = {};
    DWORD domainSize = sizeof domain;
    SID_NAME_USE use;
    if (LookupAccountNameA(nullptr, user, sid, &sidSize, domain, &domainSize, &use) && *domain)
        name = std::string(domain) + "\\" + user;
    const bool stored = ReadAccount(&account, &password);
    if (!account.empty() && account != user) name = account;
    if (stored) {
        SetDlgItemTextW(Window(), 1032, Wide(password.c_str()).c_str());
        SetDlgItemTextW(Window(), 1023, Wide(password.c_str()).c_str());
    }
    if (!password.empty()) SecureZeroMemory(&password[0], password.size());
    for (int id : {1069, 1032, 1023}) SendDlgItemMessageW(Window(), id, EM_LIMITTEXT, 255, 0);
    SetDlgItemTextW(Window(), 1069, Wide(name.c_str()).c_str());
    // OnOK compares the edited name with this one to decide whether to run the test job, so it
    // must be exactly the text put into the control.
    shownName = name;
}

namespace {
// A password edit's text in the system's code page; the caller wipes it.
std::string SecretOf(HWND dialog, int id)
{
    wchar_t wide[256] = {};
    GetDlgItemTextW(dialog, id, wide, 256);
    // 255 characters of at most two bytes each plus the terminator need 511 bytes, so the
    // conversion fits.
    char narrow[512] = {};
    if (*wide) WideCharToMultiByte(932, 0, wide, -1, narrow, sizeof narrow, nullptr, nullptr);
    SecureZeroMemory(wide, sizeof wide);
    std::string out = narrow;
    SecureZeroMemory(narrow, sizeof narrow);
    return out;
}
// Overwrites the characters in place and leaves the length as it was. An empty string is skipped,
// having nothing to erase.
void Wipe(std::string *s)
{
    if (!s->empty()) SecureZeroMemory(&(*s)[0], s->size());
}
bool IsWindowsXp()
{
    // The low byte of the version word is the major number and the high byte the minor one. Only
    // 5.1 matches, so 5.2 does not count as XP.
    const DWORD v = GetVersion();
    return IsNtFamily() && LOBYTE(LOWORD(v)) == 5 && HIBYTE(LOWORD(v)) == 1;
}
}  // namespace

// Saves the account once the two password fields agree. Paths that return without calling End
// leave the dialog open for another try, and the password copies are wiped on the way out.
void CAccountDialog::OnOK()
{
    HWND w = Window();
    char nameText[512] = {};
    Narrow(ReadControlText(w, 1069).substr(0, 255), nameText, sizeof nameText);
    const std::string name = nameText;
    std::string password = SecretOf(w, 1032), confirmation = SecretOf(w, 1023);
    const bool same = password == confirmation;
    Wipe(&confirmation);
    if (!same) {
        Wipe(&password);
        Say(w, LoadText(36));
        return;
    }
    if (IsWindowsXp() && password.empty()) {
        Say(w, L"アカウントにパスワードを設定していない場合、予約録画を行うことができません。\n\n予約録画を行う前にアカウントにパスワードを設定してください。");
        WriteAccount("", "", false);
        End(2);
        return;
    }
    if (name == shownName) {
        HCURSOR previous = SetCursor(LoadCursor(nullptr, IDC_WAIT));
        // The old acknowledgement must be cleared before the job is created, or the wait below
        // could end on the answer to an earlier test.
        ClearTestAcknowledgement();
        SYSTEMTIME now;
        GetLocalTime(&now);
        TASK_TRIGGER t = {};
        t.cbTriggerSize = sizeof t;
        t.TriggerType = TASK_TIME_TRIGGER_ONCE;
        // The trigger names the current local minute and runs once, with a duration of one minute.
        t.wBeginYear = now.wYear, t.wBeginMonth = now.wMonth, t.wBeginDay = now.wDay;
        t.wStartHour = now.wHour, t.wStartMinute = now.wMinute;
        t.MinutesDuration = 1;
        {
            CJobStore jobs;
            jobs.CreateTestJob(t, CJobStore::LauncherPath().c_str(), "", "/test", name.c_str(),
                               password.c_str());
        }
        // Messages are still dispatched during the wait, so the dialog is disabled to keep a
        // second click on OK from entering this method again. The wait ends after 20 rounds or as
        // soon as the job has answered.
        EnableWindow(w, FALSE);
        for (int i = 0; i < 20 && !TestAcknowledged(); ++i) PumpMessages(200);
        EnableWindow(w, TRUE);
        SetCursor(previous);
        // Yes returns to the open dialog to enter the password again. No accepts the risk and goes
        // on to save the untested account.
        if (!TestAcknowledged() &&
            Say(w, L"指定されたユーザー名とパスワードでは予約録画のタスクが起動しない可能性があります。\n\nもう一度パスワードを指定してください。",
                MB_YESNO | MB_ICONQUESTION) == IDYES) {
            Wipe(&password);
            return;
        }
    }
    WriteAccount(name, password, true);
    Wipe(&password);
    End(1);
}

INT_PTR RunAccountDialog(HWND parent)
{
    CAccountDialog dialog;
    return dialog.ShowModal(parent, 0);
}

// ---- extension dialog (120) ----

CExtensionDialog::CExtensionDialog(const std::string &proposal)
    : CBaseDialog(120, EditorModule()), proposal(proposal)
{
}

void CExtensionDialog::OnInitDialog()
{
    SetDlgItemTextW(Window(), 1068, Wide(proposal.c_str()).c_str());
    // Zero means that no extension was chosen, so a cancelled dialog leaves nothing for
    // AskExtension to use.
    packed = 0;
}

void CExtensionDialog::OnOK()
{
    std::wstring text = ReadControlText(Window(), 1068);
    if (text.size() > 2047) text.resize(2047);
    char narrow[4096] = {};
    Narrow(text, narrow, sizeof narrow);
    // A leading dot is not counted, so ".tvpi" passes as four characters. The length is in bytes
    // of code page 932, where a double-byte character counts as two.
    const char *extension = *narrow == '.' ? narrow + 1 : narrow;
    // The packed form holds four characters: a longer extension is refused, not cut.
    if (strlen(extension) > 4) {
        Say(Window(), LoadText(56));
        return;
    }
    packed = *extension ? PackExtension(extension) : 0;
    End(1);
}

// ---- settings sheet ----

namespace {

// Edits the four SchedulerOptions. OnInitDialog copies them from the registry into the controls,
// and the PSN_APPLY branch of OnNotify reads them back and stores them. The values member lives
// between the two so that a setting with no selected entry keeps its old value.
class COptionsPage : public CBasePropPage {
public:
    COptionsPage() : CBasePropPage(136, EditorModule()) {}
    SchedulerOptions values;
    bool hardware = false;

    void OnInitDialog() override
    {
        HWND w = Window();
        values = ReadSchedulerOptions();
        HWND list = GetDlgItem(w, 1310);
        AddEntry(list, L"初期化処理のタイミング", 0);
        for (int s : {50, 40, 30, 20, 10}) AddEntry(list, Format(L"録画開始 %d 秒前", s), s);
        // The selection is cleared first, so a stored margin that is not in the table, such as 25,
        // shows as blank. On apply SelectedValue then falls back to that 25 instead of changing
        // it.
        SendMessageW(list, CB_SETCURSEL, (WPARAM)-1, 0);
        for (int i = 0; i < 6; ++i)
            if ((DWORD)kOverlayMargins[i] == values.overlayMargin) SendMessageW(list, CB_SETCURSEL, i, 0);
        const struct {
            int edit, spin, low, high;
            DWORD value;
        } spins[] = {{1311, 1312, 0, 10, values.retryCount},
                     {1308, 1309, 0, 30, values.recStartMargin},
                     {1313, 1314, 10, 60, values.standbyMargin}};
        for (const auto &s : spins) {
            SendDlgItemMessageW(w, s.spin, UDM_SETRANGE32, s.low, s.high);
            SendDlgItemMessageW(w, s.edit, EM_LIMITTEXT, 2, 0);
            SetDlgItemInt(w, s.edit, s.value, FALSE);
        }
        CardState card;
        ProbeCard(&card);
        hardware = (card.boardFlags & 1) != 0;
    }

    void ReadControls() override
    {
        // Without the hardware bit these controls are hidden and disabled, but they still hold
        // their values, and OnNotify reads and stores them all the same.
        for (int id : {1310, 1322, 1319, 1320, 1321, 1311, 1312}) ShowControl(Window(), id, hardware, hardware);
    }

    void OnNotify(UINT id, NMHDR *h) override
    {
        CBasePropPage::OnNotify(id, h);
        if (h->code != PSN_APPLY) return;
        HWND w = Window();
        // An empty field reads as 0, and WriteSchedulerOptions then brings it into range: an empty
        // standby margin is stored as 10.
        values.retryCount = GetDlgItemInt(w, 1311, nullptr, FALSE);
        values.recStartMargin = GetDlgItemInt(w, 1308, nullptr, FALSE);
        values.standbyMargin = GetDlgItemInt(w, 1313, nullptr, FALSE);
        values.overlayMargin = (DWORD)SelectedValue(GetDlgItem(w, 1310), (int)values.overlayMargin);
        if (!WriteSchedulerOptions(values))
            Say(w, FillIn(LoadText(57), L"HKEY_CURRENT_USER\\Software\\Quorvex\\KOV7200\\GRENLO"));
    }
};

// An empty start never matches. Otherwise a blank list entry would claim every address.
bool StartsWithNoCase(const std::string &text, const std::string &start)
{
    return !start.empty() && text.size() >= start.size() &&
           _strnicmp(text.c_str(), start.c_str(), start.size()) == 0;
}

// Edits the guide address and its file association. oldExtension holds the extension last loaded
// or applied, and OnNotify compares the new choice with it to decide whether an earlier
// association must be undone.
class CGuidePage : public CBasePropPage {
public:
    CGuidePage() : CBasePropPage(119, EditorModule()) {}
    uint32_t oldExtension = 0;
    bool shown = false;

    std::vector<std::pair<std::string, uint32_t>> Sites() const
    {
        std::vector<std::pair<std::string, uint32_t>> sites;
        HWND list = GetDlgItem(Window(), 1064);
        const int n = (int)SendMessageW(list, CB_GETCOUNT, 0, 0);
        for (int i = 0; i < n; ++i) {
            wchar_t text[1024] = {};
            // CB_GETLBTEXT copies without knowing the buffer size, so entries of 1024 characters
            // or more are skipped before the copy.
            if (SendMessageW(list, CB_GETLBTEXTLEN, i, 0) >= 1024) continue;
            SendMessageW(list, CB_GETLBTEXT, i, (LPARAM)text);
            char narrow[2048];
            Narrow(text, narrow, sizeof narrow);
            sites.emplace_back(narrow, (uint32_t)SendMessageW(list, CB_GETITEMDATA, i, 0));
        }
        return sites;
    }

    void OnInitDialog() override
    {
        FillGuideSiteList(GetDlgItem(Window(), 1064));
        std::string address;
        oldExtension = ReadGuideSite(&address);
        SetDlgItemTextW(Window(), 1064, Wide(address.c_str()).c_str());
        CheckDlgButton(Window(), 1065, oldExtension && IsIepgAssociated(oldExtension) == 1);
        shown = true;
    }

    void OnCommand(UINT id, UINT code) override
    {
        if (id == 1067 && code == BN_CLICKED) {
            const std::wstring url = ReadControlText(Window(), 1064);
            if (!url.empty()) ShellExecuteW(Window(), nullptr, url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
        }
    }

    // The extension to associate when the list does not name the typed address: the entry of
    // the same host from its first dot, else the user's answer.
    uint32_t AskExtension(const std::string &typed)
    {
        const size_t dot = typed.find('.');
        if (dot != std::string::npos)
            for (const auto &site : Sites()) {
                const size_t siteDot = site.first.find('.');
                if (siteDot == std::string::npos) continue;
                const std::string part = site.first.substr(siteDot);
                if (_strnicmp(typed.c_str() + dot, part.c_str(), part.size()) == 0 && site.second)
                    return site.second;
            }
        CExtensionDialog ask("tvpi");
        // Cancelling and confirming an empty field end alike: the user gets a message, and 0 tells
        // the caller to associate nothing.
        if (ask.ShowModal(Window(), 0) == 1 && ask.packed) return ask.packed;
        Say(Window(), LoadText(34));
        return 0;
    }

    void OnNotify(UINT id, NMHDR *h) override
    {
        CBasePropPage::OnNotify(id, h);
        if (h->code != PSN_APPLY) return;
        char typed[2048] = {};
        Narrow(ReadControlText(Window(), 1064), typed, sizeof typed);
        const bool associate = IsDlgButtonChecked(Window(), 1065) == BST_CHECKED;
        // An empty address clears the stored site and undoes the old association. A ticked box
        // only brings up a message, as there is no site to associate.
        if (!*typed) {
            WriteGuideSite("", oldExtension);
            if (associate) Say(Window(), LoadText(33));
            if (oldExtension) RestoreIepgAssociation(oldExtension);
            return;
        }
        const std::string url = strstr(typed, "://") ? typed : std::string("http://") + typed;
        uint32_t extension = 0;
        for (const auto &site : Sites())
            if (StartsWithNoCase(typed, site.first)) {
                extension = site.second;
                break;
            }
        // The old association survives only if the box is ticked and the extension is unchanged.
        // For an unlisted address the extension is still 0 here, so the old one is undone before
        // AskExtension runs.
        if (!((oldExtension == 0 || oldExtension == extension) && associate) && oldExtension)
            RestoreIepgAssociation(oldExtension);
        if (associate) {
            if (!extension) extension = AskExtension(typed);
            if (extension) SetIepgAssociation(extension, CJobStore::LauncherPath());
        }
        // Apply can be pressed repeatedly while the sheet is open, so the next round must compare
        // against what this one settled on.
        oldExtension = extension;
        WriteGuideSite(url.c_str(), extension);
    }
};

class CSettingsSheet : public CBasePropSheet {
public:
    CSettingsSheet() : CBasePropSheet(EditorModule()) {}
    void OnInitDialog() override { SetWindowTextW(Window(), L"設定"); }
};

}  // namespace

bool RunSettingsSheet(HWND parent)
{
    // The up-down and tab classes have to be registered before the sheet creates its pages, which
    // hold spin controls.
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_UPDOWN_CLASS | ICC_TAB_CLASSES};
    InitCommonControlsEx(&icc);
    CSettingsSheet sheet;
    sheet.Header().hwndParent = parent;
    COptionsPage options;
    CGuidePage guide;
    // The sheet is given pointers to local pages, so both must stay alive until Run returns.
    sheet.AddPage(&options);
    sheet.AddPage(&guide);
    return sheet.Run() > 0;
}

}  // namespace halvik
