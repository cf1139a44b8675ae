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

namespace halvik {

namespace {
const char kOptionsKey[] = "Software\\Quorvex\\KOV7200\\GRENLO";
const char kAccountKey[] = "Software\\Quorvex\\KOV7200\\BRAKEL\\Scheduler";
const int kOverlayMargins[] = {0, 50, 40, 30, 20, 10};

DWORD Clamp(DWORD value, DWORD low, DWORD high)
{
    return (int)value < (int)low ? low : value > high ? high : value;
}
}  // namespace

SchedulerOptions ReadSchedulerOptions()
{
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
    CRegistryKey key(HKEY_CURRENT_USER, kOptionsKey, KEY_READ | KEY_WRITE, false);
    if (!key.Handle()) return false;
    o.retryCount = Clamp(o.retryCount, 0, 10);
    o.recStartMargin = Clamp(o.recStartMargin, 0, 30);
    o.standbyMargin = Clamp(o.standbyMargin, 10, 60);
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
    if (atoi(flag) == 0) return false;
    DWORD type = 0, size = 0;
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
    if (!hasPassword) {
        RegDeleteValueA(key.Handle(), "uaps");
        return ok;
    }
    std::string clear = password.substr(0, 255);
    DATA_BLOB in = {(DWORD)clear.size(), (BYTE *)&clear[0]}, out = {};
    if (!CryptProtectData(&in, L"HALYARD", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out)) {
        SecureZeroMemory(&clear[0], clear.size());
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

// ---- account dialog ----

namespace {

struct DialogTemplate {
    DLGTEMPLATE dialog;
    WORD menu, cls, title;
    WORD pad;
};

std::wstring ReadItem(HWND dialog, int id)
{
    wchar_t text[256] = {};
    GetDlgItemTextW(dialog, id, text, 256);
    return text;
}

INT_PTR CALLBACK AccountProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM)
{
    switch (msg) {
    case WM_INITDIALOG: {
        SetWindowTextW(dialog, L"予約録画");
        MoveWindow(dialog, 100, 100, 380, 230, FALSE);
        Make(dialog, L"STATIC", L"Windows のユーザー名とパスワードを入力してください。", -1, 0,
             12, 10, 350, 18);
        const wchar_t *labels[3] = {L"ユーザー名：", L"パスワード：", L"パスワードの確認入力："};
        const int ids[3] = {1069, 1032, 1023};
        for (int i = 0; i < 3; ++i) {
            Make(dialog, L"STATIC", labels[i], -1, 0, 12, 42 + 30 * i, 150, 18);
            HWND edit = Make(dialog, L"EDIT", L"", ids[i],
                             ES_AUTOHSCROLL | WS_TABSTOP | (i ? ES_PASSWORD : 0), 170, 38 + 30 * i,
                             180, 22, WS_EX_CLIENTEDGE);
            SendMessageW(edit, EM_LIMITTEXT, 255, 0);
        }
        Make(dialog, L"BUTTON", L"OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 170, 140, 85, 24);
        Make(dialog, L"BUTTON", L"キャンセル", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 265, 140, 85, 24);
        char user[257] = {};
        DWORD size = sizeof user;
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
        if (!account.empty()) name = account;
        if (stored) {
            SetDlgItemTextA(dialog, 1032, password.c_str());
            SetDlgItemTextA(dialog, 1023, password.c_str());
        }
        SecureZeroMemory(&password[0], password.size());
        SetDlgItemTextW(dialog, 1069, Wide(name.c_str()).c_str());
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
        } else if (LOWORD(wParam) == IDOK) {
            const std::wstring password = ReadItem(dialog, 1032);
            if (password != ReadItem(dialog, 1023)) {
                MessageBoxW(dialog, L"入力されているパスワードが異なっています。", kCaption,
                            MB_OK | MB_ICONEXCLAMATION | MB_DEFAULT_DESKTOP_ONLY);
                return TRUE;
            }
            char name[512], clear[512];
            Narrow(ReadItem(dialog, 1069), name, sizeof name);
            Narrow(password, clear, sizeof clear);
            const bool saved = WriteAccount(name, clear, true);
            SecureZeroMemory(clear, sizeof clear);
            EndDialog(dialog, saved ? IDOK : IDCANCEL);
        }
        return TRUE;
    default: break;
    }
    return FALSE;
}

}  // namespace

INT_PTR RunAccountDialog(HWND parent)
{
    static DialogTemplate t = {};
    t.dialog.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    t.dialog.cx = 250, t.dialog.cy = 140;
    return DialogBoxIndirectParamW(GetModuleHandleA(nullptr), &t.dialog, parent, AccountProc, 0);
}

// ---- settings sheet ----

namespace {

void OptionsCreate(HWND page)
{
    CardState card;
    ProbeCard(&card);
    const bool hardware = (card.boardFlags & 1) != 0;
    Make(page, L"BUTTON", L"録画前：", -1, BS_GROUPBOX, 8, 6, 338, 100);
    Make(page, L"STATIC", L"タスク起動から初期化処理を行うまでのマージン(&I)：", -1, 0, 16, 24, 320, 18);
    Make(page, L"STATIC", L"( 0 ～ 30 )", -1, 0, 96, 48, 80, 18);
    Make(page, L"STATIC", L"オーバーレイ表示までのマージン(&O)：", 1322, 0, 16, 78, 180, 18);
    HWND overlay = Make(page, L"COMBOBOX", L"", 1310, CBS_DROPDOWNLIST | WS_TABSTOP | WS_VSCROLL,
                        200, 74, 140, 200);
    AddEntry(overlay, L"初期化処理のタイミング", 0);
    for (int s : {50, 40, 30, 20, 10}) AddEntry(overlay, Format(L"録画開始 %d 秒前", s), s);
    Make(page, L"BUTTON", L"録画：", 1319, BS_GROUPBOX, 8, 112, 338, 50);
    Make(page, L"STATIC", L"リトライ回数(&R)：", 1320, 0, 16, 134, 180, 18);
    Make(page, L"STATIC", L"( 0 ～ 10 )", 1321, 0, 264, 134, 76, 18);
    Make(page, L"BUTTON", L"録画後：", -1, BS_GROUPBOX, 8, 172, 338, 50);
    Make(page, L"STATIC", L"電源状態変更までの待機時間：", -1, 0, 16, 194, 180, 18);
    Make(page, L"STATIC", L"( 10 ～ 60 )", -1, 0, 264, 194, 76, 18);
    struct Spin {
        int edit, spin, x, y, low, high;
    } spins[] = {{1308, 1309, 24, 44, 0, 30}, {1311, 1312, 200, 130, 0, 10}, {1313, 1314, 200, 190, 10, 60}};
    for (const Spin &s : spins) {
        HWND edit = Make(page, L"EDIT", L"", s.edit, ES_NUMBER | WS_TABSTOP, s.x, s.y, 60, 22,
                         WS_EX_CLIENTEDGE);
        SendMessageW(edit, EM_LIMITTEXT, 2, 0);
        HWND spin = Make(page, UPDOWN_CLASSW, L"", s.spin,
                         UDS_ALIGNRIGHT | UDS_SETBUDDYINT | UDS_ARROWKEYS, 0, 0, 0, 0);
        SendMessageW(spin, UDM_SETBUDDY, (WPARAM)edit, 0);
        SendMessageW(spin, UDM_SETRANGE32, s.low, s.high);
    }
    for (int id : {1310, 1322, 1319, 1320, 1321, 1311, 1312}) Show(page, id, hardware);
    const SchedulerOptions o = ReadSchedulerOptions();
    SetDlgItemInt(page, 1308, o.recStartMargin, FALSE);
    SetDlgItemInt(page, 1311, o.retryCount, FALSE);
    SetDlgItemInt(page, 1313, o.standbyMargin, FALSE);
    SendMessageW(overlay, CB_SETCURSEL, (WPARAM)-1, 0);
    for (int i = 0; i < 6; ++i)
        if ((DWORD)kOverlayMargins[i] == o.overlayMargin) SendMessageW(overlay, CB_SETCURSEL, i, 0);
}

void OptionsApply(HWND page)
{
    SchedulerOptions o = ReadSchedulerOptions();
    o.recStartMargin = GetDlgItemInt(page, 1308, nullptr, FALSE);
    o.retryCount = GetDlgItemInt(page, 1311, nullptr, FALSE);
    o.standbyMargin = GetDlgItemInt(page, 1313, nullptr, FALSE);
    o.overlayMargin = (DWORD)SelectedValue(GetDlgItem(page, 1310), (int)o.overlayMargin);
    WriteSchedulerOptions(o);
}

INT_PTR CALLBACK OptionsProc(HWND page, UINT msg, WPARAM, LPARAM lParam)
{
    if (msg == WM_INITDIALOG) {
        OptionsCreate(page);
        return TRUE;
    }
    if (msg == WM_NOTIFY && ((const NMHDR *)lParam)->code == PSN_APPLY) {
        OptionsApply(page);
        SetWindowLongPtrW(page, DWLP_MSGRESULT, PSNRET_NOERROR);
        return TRUE;
    }
    return FALSE;
}

// The guide-site page: the address of the programme guide and the association of its files.
struct GuidePage {
    uint32_t oldExtension = 0;
};

INT_PTR CALLBACK GuideProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam)
{
    GuidePage *g = (GuidePage *)GetWindowLongPtrW(page, GWLP_USERDATA);
    switch (msg) {
    case WM_INITDIALOG: {
        g = (GuidePage *)((PROPSHEETPAGEW *)lParam)->lParam;
        SetWindowLongPtrW(page, GWLP_USERDATA, (LONG_PTR)g);
        Make(page, L"BUTTON", L"番組情報：", -1, BS_GROUPBOX, 8, 6, 338, 120);
        Make(page, L"STATIC", L"インターネット番組情報のURL：", -1, 0, 16, 28, 300, 18);
        Make(page, L"EDIT", L"", 1064, ES_AUTOHSCROLL | WS_TABSTOP, 16, 48, 320, 22, WS_EX_CLIENTEDGE);
        Make(page, L"BUTTON", L"ブラウザで表示", 1067, BS_PUSHBUTTON | WS_TABSTOP, 236, 76, 100, 24);
        Make(page, L"BUTTON", L"iEPGで予約を追加できるように拡張子を関連付ける", 1065,
             BS_AUTOCHECKBOX | WS_TABSTOP, 16, 100, 320, 20);
        std::string address;
        g->oldExtension = ReadGuideSite(&address);
        SetDlgItemTextW(page, 1064, Wide(address.c_str()).c_str());
        CheckDlgButton(page, 1065,
                       g->oldExtension && IsIepgAssociated(g->oldExtension) == 1 ? BST_CHECKED
                                                                                : BST_UNCHECKED);
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == 1067) {
            wchar_t url[1024] = {};
            GetDlgItemTextW(page, 1064, url, 1024);
            if (*url) ShellExecuteW(page, nullptr, url, nullptr, nullptr, SW_SHOWNORMAL);
        }
        return TRUE;
    case WM_NOTIFY:
        if (g && ((const NMHDR *)lParam)->code == PSN_APPLY) {
            wchar_t typed[1024] = {};
            GetDlgItemTextW(page, 1064, typed, 1024);
            char address[2048];
            Narrow(typed, address, sizeof address);
            const bool associate = IsDlgButtonChecked(page, 1065) == BST_CHECKED;
            if (!*address) {
                WriteGuideSite("", g->oldExtension);
                if (associate)
                    MessageBoxW(page, L"URLが設定されていないため、拡張子の関連付けは行いません。",
                                kCaption, MB_OK | MB_ICONEXCLAMATION | MB_DEFAULT_DESKTOP_ONLY);
                if (g->oldExtension) RestoreIepgAssociation(g->oldExtension);
            } else {
                std::string url = strstr(address, "://") ? address : std::string("http://") + address;
                // The guide's files keep the extension already stored (iEPG files: "tvpi").
                const uint32_t extension = g->oldExtension ? g->oldExtension : PackExtension("tvpi");
                if (associate)
                    SetIepgAssociation(extension, CJobStore::LauncherPath());
                else if (g->oldExtension)
                    RestoreIepgAssociation(g->oldExtension);
                WriteGuideSite(url.c_str(), extension);
                g->oldExtension = extension;
            }
            SetWindowLongPtrW(page, DWLP_MSGRESULT, PSNRET_NOERROR);
            return TRUE;
        }
        break;
    default: break;
    }
    return FALSE;
}

}  // namespace

bool RunSettingsSheet(HWND parent)
{
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_UPDOWN_CLASS | ICC_TAB_CLASSES};
    InitCommonControlsEx(&icc);
    static DialogTemplate page = {};
    page.dialog.style = WS_CHILD | WS_DISABLED | WS_CAPTION;
    page.dialog.cx = 240, page.dialog.cy = 150;
    GuidePage guide;
    struct {
        const wchar_t *title;
        DLGPROC proc;
        LPARAM data;
    } pages[2] = {{L"予約録画", OptionsProc, 0}, {L"番組情報", GuideProc, (LPARAM)&guide}};
    HPROPSHEETPAGE handles[2];
    for (int i = 0; i < 2; ++i) {
        PROPSHEETPAGEW p = {};
        p.dwSize = sizeof p;
        p.dwFlags = PSP_DLGINDIRECT | PSP_USETITLE;
        p.hInstance = GetModuleHandleA(nullptr);
        p.pResource = &page.dialog;
        p.pszTitle = pages[i].title;
        p.pfnDlgProc = pages[i].proc;
        p.lParam = pages[i].data;
        handles[i] = CreatePropertySheetPageW(&p);
    }
    PROPSHEETHEADERW h = {};
    h.dwSize = sizeof h;
    h.dwFlags = PSH_NOAPPLYNOW | PSH_NOCONTEXTHELP;
    h.hwndParent = parent;
    h.hInstance = GetModuleHandleA(nullptr);
    h.pszCaption = L"設定";
    h.nPages = 2;
    h.phpage = handles;
    return PropertySheetW(&h) > 0;
}

}  // namespace halvik
