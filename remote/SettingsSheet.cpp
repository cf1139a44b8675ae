/*
 * Runs the two-page settings sheet in which slots, button assignments, presets and the start-up
 * option are edited. The profiles page changes the global Slots directly, so its dialogs and lists
 * show live data; OK saves them through SaveAllProfiles, and cancelling loads them again from the
 * registry and files. Refresh carries a slot into the controls and TakeTexts carries the two edit
 * fields back. Presets come from numbered registry values, and each list row owns a heap copy of
 * its entry. RunSettingsSheet must set SheetInstance before any page or dialog is constructed.
 */
#include "SettingsSheet.h"
#include "BaseDialog.h"
#include "PathHelpers.h"
#include "RegistryKey.h"
#include "Resource.h"
#include "Tamsel.h"
#include "TextHelpers.h"
#include <commctrl.h>
#include <commdlg.h>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

// Indexed by virtual-key code. An empty entry means the key is not offered in the assignment
// dialog, and a slot that uses it shows no name.
char KeyNames[256][16];

// Has to run before the assignment list is filled or the assignment dialog opens; the profiles
// page calls it while it initialises.
void BuildKeyNameTable()
{
    memset(KeyNames, 0, sizeof KeyNames);
    const struct {
        int key;
        const char *text;
    } named[] = {
        {8, "BACK"},       {9, "TAB"},          {13, "ENTER"}, {27, "ESCAPE"}, {32, "SPACE"},
        {33, "Page Up"},   {34, "Page Down"},   {35, "END"},   {36, "HOME"},   {37, "LEFT"},
        {38, "UP"},        {39, "RIGHT"},       {40, "DOWN"},  {45, "INSERT"}, {46, "DELETE"},
        {47, "HELP"},      {106, "Num *"},      {107, "Num +"}, {109, "Num -"}, {110, "Num ."},
        {111, "Num /"},    {186, ":"},          {187, ";"},    {188, ","},     {189, "-"},
        {190, "."},        {191, "/"},          {192, "@"},    {219, "["},     {220, "\\"},
        {221, "]"},        {222, "^"},          {226, "_"},
    };
    for (const auto &n : named) CopyText(KeyNames[n.key], sizeof KeyNames[0], n.text);
    // For digits and letters the virtual-key code equals the ASCII code, so %c prints the key's
    // own character: 65 gives "A".
    for (int k = 48; k <= 57; ++k) snprintf(KeyNames[k], sizeof KeyNames[0], "%c", k);
    for (int k = 65; k <= 90; ++k) snprintf(KeyNames[k], sizeof KeyNames[0], "%c", k);
    // The offsets turn codes into labels: 96 gives "Num 0" and 105 "Num 9"; below, 112 gives "F1"
    // and 123 "F12".
    for (int k = 96; k <= 105; ++k) snprintf(KeyNames[k], sizeof KeyNames[0], "Num %d", k - 96);
    for (int k = 112; k <= 123; ++k) snprintf(KeyNames[k], sizeof KeyNames[0], "F%d", k - 111);
}

// Accepts "Player 1"; refuses an empty name, "a..b", "Player." and "a/b". The length test comes
// first because the checks of the last character read name[n - 1].
bool IsValidPresetName(const char *name)
{
    size_t n = strlen(name);
    if (!n || strstr(name, "..") || name[n - 1] == '.' || name[n - 1] == ' ') return false;
    for (const char *p = name; *p; p = NextChar(p)) {
        // Unsigned, because a plain char may be negative for bytes from 128 up, and those would
        // then fall under the test for control characters.
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 32 || strchr("\\/:*?\"<>|", c)) return false;
    }
    return true;
}

namespace {
// Set by RunSettingsSheet; page and dialog constructors, strings and icons all take the module
// from here.
HINSTANCE SheetInstance = nullptr;

std::wstring LoadText(UINT id)
{
    const wchar_t *text = nullptr;
    // With a buffer size of 0, LoadStringW stores a pointer to the resource itself instead of
    // copying. That text need not end in a null, so the returned length decides how much is taken;
    // a missing string gives an empty result.
    int n = LoadStringW(SheetInstance, id, reinterpret_cast<wchar_t *>(&text), 0);
    return n > 0 ? std::wstring(text, size_t(n)) : std::wstring();
}

std::wstring Wide(const std::string &text)
{
    // The profile texts are in the ANSI code page while captions and messages are wide, hence this
    // step. The -1 makes the terminator part of the conversion.
    wchar_t buffer[1024] = L"";
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, buffer, 1024);
    return buffer;
}

// A message of the string table, "%s" replaced by the text given.
int Ask(HWND owner, UINT id, UINT flags, const std::string &text = std::string())
{
    std::wstring format = LoadText(id), message;
    // Plain replacement rather than a printf call, so a percent sign in the name is shown as it
    // is. For "Add %s?" the position is 4, and the rest continues at 6 with the question mark.
    // Only the first "%s" is replaced.
    size_t at = format.find(L"%s");
    message = at == std::wstring::npos ? format
                                       : format.substr(0, at) + Wide(text) + format.substr(at + 2);
    return MessageBoxW(owner, message.c_str(), LoadText(IDS_TITLE).c_str(), flags);
}

std::string ControlText(HWND dialog, int id, size_t limit)
{
    char buffer[MAX_PATH] = "";
    // GetDlgItemTextA counts the terminator, hence limit + 1: a limit of 255 passes 256 and
    // returns at most 255 characters. Limits of 259 and more end at the buffer size.
    GetDlgItemTextA(dialog, id, buffer, int(limit + 1 < sizeof buffer ? limit + 1 : sizeof buffer));
    return buffer;
}

struct PresetKey : CRegistryKey {
    PresetKey() { Open(HKEY_LOCAL_MACHINE, TAMSEL_PRESET_KEY, "", true, KEY_READ | KEY_WRITE); }
};

bool IsPresetNumber(const char *name)
{
    // The tests run left to right and stop at the terminator, so a one-character name is not read
    // past its end. "07" passes, while its companion "07.path" fails on the third character.
    return name[0] >= '0' && name[0] <= '9' && name[1] >= '0' && name[1] <= '9' && !name[2];
}

// Assignment dialog 109: edits a copy of one button's five values.
class CAssignDialog : public CBaseDialog {
public:
    // The values are copied in and the profile is not touched; Assign copies them back after IDOK.
    CAssignDialog(int button, int32_t kind, int32_t tag, int32_t key, int32_t shift,
                  int32_t ctrl, int32_t alt)
        : CBaseDialog(IDD_ASSIGN, SheetInstance), button(button), kind(kind), tag(tag), key(key),
          shift(shift), ctrl(ctrl), alt(alt)
    {
    }
    int button;
    int32_t kind, tag, key, shift, ctrl, alt;

    void OnInitDialog() override
    {
        wchar_t caption[128] = L"";
        GetWindowTextW(hwnd, caption, 128);
        std::wstring text = std::wstring(caption) + L" [" + Wide(kButtonNames[button]) + L"]";
        SetWindowTextW(hwnd, text.c_str());
        HWND keys = GetDlgItem(hwnd, IDC_KEY);
        for (int k = 0; k < 256; ++k) {
            if (!KeyNames[k][0]) continue;
            // The list may place the text at any row, so the key code is stored with the row and
            // read back from there; the row number itself has no meaning.
            int row = int(SendMessageA(keys, CB_ADDSTRING, 0, LPARAM(KeyNames[k])));
            SendMessageA(keys, CB_SETITEMDATA, row, k);
            // Key 0 has no name and so no row: a button without a key leaves the box unselected,
            // which TakeValues turns back into 0.
            if (k == key) SendMessageA(keys, CB_SETCURSEL, row, 0);
        }
        CheckDlgButton(hwnd, IDC_SHIFT, shift ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(hwnd, IDC_CTRL, ctrl ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(hwnd, IDC_ALT, alt ? BST_CHECKED : BST_UNCHECKED);
        HWND actions = GetDlgItem(hwnd, IDC_ACTION);
        for (int i = 0; i < kActionCount; ++i) {
            SendMessageA(actions, CB_ADDSTRING, 0, LPARAM(kActionTable[i].name));
            // The check for an existing selection keeps the first matching row, the one
            // ActionNameFromTag would name. Unlike the key box, this box is read by position, so
            // it must keep the order of kActionTable and must not sort.
            if (tag && RcActionTag(tag) == kActionTable[i].tag && SendMessageA(actions, CB_GETCURSEL, 0, 0) < 0)
                SendMessageA(actions, CB_SETCURSEL, i, 0);
        }
        // The low byte holds the key and the high byte the modifier flags: key 65 with Shift gives
        // 0x0141. Alt is shown by its check box alone.
        SendDlgItemMessageA(hwnd, IDC_HOTKEY, HKM_SETHOTKEY,
                            MAKEWORD(key, (shift ? HOTKEYF_SHIFT : 0) | (ctrl ? HOTKEYF_CONTROL : 0)),
                            0);
        CheckRadioButton(hwnd, IDC_USE_ACTION, IDC_USE_KEY, tag ? IDC_USE_ACTION : IDC_USE_KEY);
        EnableChoice();
    }
    void OnCommand(UINT id, UINT) override
    {
        if (id == IDC_USE_ACTION || id == IDC_USE_KEY) EnableChoice();
        if (id == IDC_KEY || id == IDC_SHIFT || id == IDC_CTRL) ShowHotKey();
        // Values taken on cancel go no further, because Assign ignores the dialog unless it ends
        // with IDOK.
        if (id == IDCANCEL) TakeValues();
    }
    void OnOK() override
    {
        TakeValues();
        End(IDOK);
    }

private:
    void EnableChoice()
    {
        // Leaves just the controls of the chosen kind usable. The disabled ones keep their
        // contents, so switching back and forth loses nothing.
        bool action = IsDlgButtonChecked(hwnd, IDC_USE_ACTION) == BST_CHECKED;
        EnableWindow(GetDlgItem(hwnd, IDC_ACTION), action);
        for (int id : {IDC_KEY, IDC_SHIFT, IDC_CTRL, IDC_ALT})
            EnableWindow(GetDlgItem(hwnd, id), !action);
    }
    void ShowHotKey()
    {
        HWND keys = GetDlgItem(hwnd, IDC_KEY);
        LRESULT row = SendMessageA(keys, CB_GETCURSEL, 0, 0);
        // No selected row counts as key 0, which shows the hot-key field empty.
        int k = row < 0 ? 0 : int(SendMessageA(keys, CB_GETITEMDATA, row, 0));
        BYTE flags = (IsDlgButtonChecked(hwnd, IDC_SHIFT) ? HOTKEYF_SHIFT : 0) |
                     (IsDlgButtonChecked(hwnd, IDC_CTRL) ? HOTKEYF_CONTROL : 0);
        SendDlgItemMessageA(hwnd, IDC_HOTKEY, HKM_SETHOTKEY, MAKEWORD(k, flags), 0);
    }
    void TakeValues()
    {
        HWND keys = GetDlgItem(hwnd, IDC_KEY);
        LRESULT row = SendMessageA(keys, CB_GETCURSEL, 0, 0);
        // Key and modifiers are taken even when an action is chosen. The tag then takes precedence
        // in the list, and TargetProfile::Load ignores the key fields of a line that names an
        // action, so they do not survive a save and reload.
        key = row < 0 ? 0 : int32_t(SendMessageA(keys, CB_GETITEMDATA, row, 0));
        shift = IsDlgButtonChecked(hwnd, IDC_SHIFT) == BST_CHECKED;
        ctrl = IsDlgButtonChecked(hwnd, IDC_CTRL) == BST_CHECKED;
        alt = IsDlgButtonChecked(hwnd, IDC_ALT) == BST_CHECKED;
        LRESULT action = SendDlgItemMessageA(hwnd, IDC_ACTION, CB_GETCURSEL, 0, 0);
        // The tag is nonzero only when the action choice is checked and a row is selected.
        // Otherwise 0 makes the key values count.
        tag = IsDlgButtonChecked(hwnd, IDC_USE_ACTION) == BST_CHECKED && action >= 0
                  ? int32_t(kActionTable[action].tag)
                  : 0;
    }
};

// Application details dialog 120: the target window's class and caption.
class CAppDetailsDialog : public CBaseDialog {
public:
    // Keeps a reference to the live profile, which must outlive the dialog; OnOK alone writes to
    // it.
    explicit CAppDetailsDialog(TargetProfile &profile)
        : CBaseDialog(IDD_APP_DETAILS, SheetInstance), profile(profile)
    {
    }

    void OnInitDialog() override
    {
        HWND list = GetDlgItem(hwnd, IDC_WINDOWS);
        ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT);
        RECT client;
        GetClientRect(list, &client);
        LVCOLUMNA column = {};
        column.mask = LVCF_WIDTH;
        // The scroll bar's width is left free, so a long window list needs no horizontal
        // scrolling.
        column.cx = client.right - GetSystemMetrics(SM_CXVSCROLL);
        ListView_InsertColumn(list, 0, &column);
        seenClasses.clear();
        seenCaptions.clear();
        // The column has to exist and both sets have to be empty before this call, because
        // AddWindow inserts rows straight away. The LPARAM carries this object into the static
        // callback.
        EnumWindows(AddWindow, LPARAM(this));
        ListView_SetItemState(list, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        SetDlgItemTextA(hwnd, IDC_WINDOW_CLASS, profile.windowClass.c_str());
        SetDlgItemTextA(hwnd, IDC_WINDOW_CAPTION, profile.windowCaption.c_str());
        HANDLE icon = LoadImageA(SheetInstance, MAKEINTRESOURCEA(IDI_PICK_WINDOW), IMAGE_ICON, 16,
                                 16, 0);
        SendDlgItemMessageA(hwnd, IDC_PICK, BM_SETIMAGE, IMAGE_ICON, LPARAM(icon));
    }
    void OnCommand(UINT id, UINT) override
    {
        if (id == IDC_PICK) Pick();
    }
    void OnNotify(UINT id, NMHDR *header) override
    {
        if (id == IDC_WINDOWS && (header->code == LVN_ITEMACTIVATE || header->code == NM_DBLCLK))
            Pick();
    }
    void OnOK() override
    {
        // The limit applies here alone: TargetProfile::Load keeps at most kProfileTextMax
        // characters of a class or caption when it reads the file again.
        profile.windowClass = ControlText(hwnd, IDC_WINDOW_CLASS, 259);
        profile.windowCaption = ControlText(hwnd, IDC_WINDOW_CAPTION, 259);
        End(IDOK);
    }

private:
    static BOOL CALLBACK AddWindow(HWND window, LPARAM self)
    {
        auto *d = reinterpret_cast<CAppDetailsDialog *>(self);
        char cls[256] = "", caption[256] = "";
        GetClassNameA(window, cls, sizeof cls);
        GetWindowTextA(window, caption, sizeof caption);
        // Both insertions are made before the test; joined in one condition, the second could be
        // skipped and its set would miss an entry. A window is left out only when its class and
        // its caption have both been seen, even on different windows: after (A, "x") and (B, "y"),
        // the window (A, "y") is not listed.
        bool newClass = d->seenClasses.insert(cls).second;
        bool newCaption = d->seenCaptions.insert(caption).second;
        if (!newClass && !newCaption) return TRUE;
        char text[300];
        // A window without a caption is listed by its class in parentheses. The 300 bytes hold the
        // longest class read here, 255 characters, with both parentheses.
        if (caption[0]) CopyText(text, sizeof text, caption);
        else snprintf(text, sizeof text, "(%s)", cls);
        HWND list = GetDlgItem(d->hwnd, IDC_WINDOWS);
        LVITEMA item = {};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = ListView_GetItemCount(list);
        item.pszText = text;
        // The handle is kept so that Pick can ask for the exact class; the row text may be just
        // the caption.
        item.lParam = LPARAM(window);
        ListView_InsertItem(list, &item);
        // TRUE keeps EnumWindows going, also for windows that were passed over.
        return TRUE;
    }
    void Pick()
    {
        HWND list = GetDlgItem(hwnd, IDC_WINDOWS);
        int row = ListView_GetNextItem(list, -1, LVNI_SELECTED);
        if (row < 0) return;
        LVITEMA item = {};
        item.mask = LVIF_PARAM;
        item.iItem = row;
        ListView_GetItem(list, &item);
        char cls[256] = "";
        // The class is asked for again from the stored handle. If the window has closed since the
        // list was built, the call fails and the class field becomes empty.
        GetClassNameA(HWND(item.lParam), cls, sizeof cls);
        SetDlgItemTextA(hwnd, IDC_WINDOW_CLASS, cls);
        // An empty caption matches any, so the pick identifies the target by its class alone, even
        // if its title changes later. A caption can still be typed in before OK.
        SetDlgItemTextA(hwnd, IDC_WINDOW_CAPTION, "");
    }
    TargetProfile &profile;
    std::set<std::string> seenClasses, seenCaptions;
};

// A page of this sheet: the sheet's OK reaches OnApply; its cancel throws the edits of the
// live slots away.
class CTamselPage : public CBasePropPage {
public:
    using CBasePropPage::CBasePropPage;
    // PSN_APPLY: take the page's values over.
    virtual void OnApply() {}
    void OnNotify(UINT id, NMHDR *header) override
    {
        // The page takes its values over first and then reports PSNRET_NOERROR, which lets the
        // sheet go on closing. Other notifications go to the base class.
        if (header->code == PSN_APPLY) {
            OnApply();
            SetMessageResult(PSNRET_NOERROR);
            return;
        }
        CBasePropPage::OnNotify(id, header);
    }
    bool OnQueryCancel() override
    {
        // The edits were made in Slots itself, so there is no copy to drop; the stored values have
        // to be read back.
        LoadAllProfiles();
        return true;
    }
};

// Page 119: the six slots, their buttons and the presets.
class CProfilesPage : public CTamselPage {
public:
    CProfilesPage() : CTamselPage(IDD_PROFILES_PAGE, SheetInstance) {}

    void OnInitDialog() override
    {
        HANDLE icon = LoadImageA(SheetInstance, MAKEINTRESOURCEA(IDI_RECEIVER), IMAGE_ICON, 16, 16, 0);
        SendMessageA(GetParent(hwnd), WM_SETICON, ICON_SMALL, LPARAM(icon));
        // Needed before the Refresh at the end of this function, which looks key names up in the
        // table.
        BuildKeyNameTable();
        HWND slots = GetDlgItem(hwnd, IDC_SLOT);
        // The row number is later used as the index into Slots, so the box has to keep this order.
        for (const ProfileSlot &slot : Slots) SendMessageA(slots, CB_ADDSTRING, 0, LPARAM(slot.name));
        SendMessageA(slots, CB_SETCURSEL, 0, 0);
        HWND presets = GetDlgItem(hwnd, IDC_PRESETS);
        for (const PresetEntry &entry : ReadPresetStore()) AddPreset(presets, entry);
        EnableWindow(GetDlgItem(hwnd, IDC_PRESET_DELETE), FALSE);  // until a preset is chosen

        HWND list = GetDlgItem(hwnd, IDC_ASSIGN_LIST);
        ListView_SetExtendedListViewStyle(list, LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
        RECT client;
        GetClientRect(list, &client);
        std::wstring button = LoadText(IDS_COLUMN_BUTTON), action = LoadText(IDS_COLUMN_ACTION);
        LVCOLUMNW column = {};
        column.mask = LVCF_WIDTH | LVCF_TEXT;
        column.cx = 80;
        // The column structure wants a writable pointer, which is why the texts are held in local
        // strings that live until the insertions are done.
        column.pszText = &button[0];
        SendMessageW(list, LVM_INSERTCOLUMNW, 0, LPARAM(&column));
        column.cx = client.right - 80 - GetSystemMetrics(SM_CXVSCROLL);
        column.pszText = &action[0];
        SendMessageW(list, LVM_INSERTCOLUMNW, 1, LPARAM(&column));
        // Row i is button i: SelectedButton returns the row, and it is used directly as an index
        // into the profile's arrays. Sorting this list would assign the wrong buttons.
        for (int i = 0; i < kButtonCount; ++i) {
            char text[32];
            snprintf(text, sizeof text, "[%s]", kButtonNames[i]);
            LVITEMA item = {};
            item.mask = LVIF_TEXT;
            item.iItem = i;
            item.pszText = text;
            ListView_InsertItem(list, &item);
        }
        ListView_SetItemState(list, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        // Comes last because it sets the text of the second column in rows that must already
        // exist.
        Refresh();
    }
    void OnDestroy() override
    {
        HWND presets = GetDlgItem(hwnd, IDC_PRESETS);
        int n = int(SendMessageA(presets, LB_GETCOUNT, 0, 0));
        // Each row owns the PresetEntry made by AddPreset. The entries are deleted first and the
        // list is emptied straight after, so no row is left with a dangling pointer.
        for (int i = 0; i < n; ++i)
            delete reinterpret_cast<PresetEntry *>(SendMessageA(presets, LB_GETITEMDATA, i, 0));
        SendMessageA(presets, LB_RESETCONTENT, 0, 0);
    }
    void OnCommand(UINT id, UINT code) override
    {
        switch (id) {
        case IDC_SLOT:
            // Texts typed for the previous slot are already stored: clicking the box takes the
            // focus from the edit field, and EN_KILLFOCUS arrives before the selection changes.
            if (code == CBN_SELCHANGE) Refresh();
            break;
        case IDC_NAME:
        case IDC_PATH:
            if (code == EN_KILLFOCUS) TakeTexts();
            break;
        case IDC_USE_SLOT:
            if (code == BN_CLICKED) ToggleSlot();
            break;
        case IDC_BROWSE:
            Browse();
            break;
        case IDC_ASSIGN:
            Assign();
            break;
        case IDC_UNASSIGN:
            Unassign();
            break;
        case IDC_DETAILS:
            // The dialog edits the profile directly, so on OK there is nothing to copy back.
            if (CAppDetailsDialog(Slot().profile).ShowModal(hwnd, 0) == IDOK) Refresh();
            break;
        case IDC_PRESETS:
            if (code == LBN_SELCHANGE) {
                const PresetEntry *entry = SelectedPreset();
                // Presets of the known applications cannot be deleted here; the button is enabled
                // for kKindOther alone.
                EnableWindow(GetDlgItem(hwnd, IDC_PRESET_DELETE), entry && entry->kind == kKindOther);
            } else if (code == LBN_DBLCLK) {
                SetFromPreset();
            }
            break;
        case IDC_PRESET_SET:
            SetFromPreset();
            break;
        case IDC_PRESET_ADD:
            RegisterPreset();
            break;
        case IDC_PRESET_DELETE:
            DeletePreset();
            break;
        }
    }
    void OnNotify(UINT id, NMHDR *header) override
    {
        if (id == IDC_ASSIGN_LIST && (header->code == LVN_ITEMACTIVATE || header->code == NM_DBLCLK)) {
            Assign();
            return;
        }
        CTamselPage::OnNotify(id, header);
    }
    void OnApply() override
    {
        // An edit field can still have the focus when OK is chosen with the Enter key, so its text
        // is fetched before saving.
        TakeTexts();
        SaveAllProfiles();
    }

private:
    int SlotIndex()
    {
        LRESULT n = SendDlgItemMessageA(hwnd, IDC_SLOT, CB_GETCURSEL, 0, 0);
        // No selection counts as slot 0, so the result is a valid index into Slots in all cases.
        return n < 0 || n >= kSlotCount ? 0 : int(n);
    }
    ProfileSlot &Slot() { return Slots[SlotIndex()]; }
    int SelectedButton()
    {
        return ListView_GetNextItem(GetDlgItem(hwnd, IDC_ASSIGN_LIST), -1, LVNI_SELECTED);
    }
    PresetEntry *SelectedPreset()
    {
        LRESULT row = SendDlgItemMessageA(hwnd, IDC_PRESETS, LB_GETCURSEL, 0, 0);
        if (row < 0) return nullptr;
        return reinterpret_cast<PresetEntry *>(SendDlgItemMessageA(hwnd, IDC_PRESETS, LB_GETITEMDATA, row, 0));
    }
    static void AddPreset(HWND list, const PresetEntry &entry)
    {
        // The list may insert the text at any position, so the entry is attached to the row that
        // LB_ADDSTRING returned. The heap copy belongs to that row from here on.
        int row = int(SendMessageA(list, LB_ADDSTRING, 0, LPARAM(entry.appName.c_str())));
        SendMessageA(list, LB_SETITEMDATA, row, LPARAM(new PresetEntry(entry)));
    }

    void Refresh()
    {
        ProfileSlot &slot = Slot();
        const TargetProfile &p = slot.profile;
        HWND list = GetDlgItem(hwnd, IDC_ASSIGN_LIST);
        for (int i = 0; i < kButtonCount; ++i) {
            std::string text;
            // A tag takes precedence over a key. Key 65 with Ctrl shows "A + Ctrl", an action
            // shows its name in brackets, and a button with neither gets an empty text that clears
            // the old one.
            if (p.tag[i]) {
                text = std::string("[") + ActionNameFromTag(RcActionTag(p.tag[i])) + "]";
            } else if (p.vkey[i]) {
                // The key number comes from a file and may have any value; the mask keeps the
                // index within the 256 names. A stored 321 is shown as key 65.
                text = KeyNames[p.vkey[i] & 0xFF];
                if (p.shift[i]) text += " + Shift";
                if (p.ctrl[i]) text += " + Ctrl";
                if (p.alt[i]) text += " + Alt";
            }
            ListView_SetItemText(list, i, 1, &text[0]);
        }
        SetDlgItemTextA(hwnd, IDC_NAME, p.appName.c_str());
        SetDlgItemTextA(hwnd, IDC_PATH, slot.programPath.c_str());
        // The same test as in SaveAllProfiles: a slot needs both the flag and a kind to count as
        // used.
        bool used = slot.loaded && p.kind != kKindNone;
        CheckDlgButton(hwnd, IDC_USE_SLOT, used ? BST_CHECKED : BST_UNCHECKED);
        // IDC_USE_SLOT is not in this list, since it is the way to switch an unused slot on.
        for (int id : {IDC_NAME_LABEL, IDC_NAME, IDC_ASSIGN_LIST, IDC_ASSIGN, IDC_UNASSIGN, IDC_PRESET_ADD})
            EnableWindow(GetDlgItem(hwnd, id), used);
        // Window details and program path can be edited for kKindOther alone; for the known kinds
        // SetFromPreset finds the path through the registry.
        bool other = used && p.kind == kKindOther;
        for (int id : {IDC_DETAILS, IDC_PATH, IDC_PATH_LABEL, IDC_BROWSE})
            EnableWindow(GetDlgItem(hwnd, id), other);
    }
    void TakeTexts()
    {
        // Both texts are stored together, so the fields must be showing the selected slot. Code
        // that changes either value in Slots has to update the field as well, or the next call
        // here puts the old text back.
        Slot().programPath = ControlText(hwnd, IDC_PATH, MAX_PATH - 1);
        Slot().profile.appName = ControlText(hwnd, IDC_NAME, kProfileTextMax);
    }
    void ToggleSlot()
    {
        ProfileSlot &slot = Slot();
        // Switching off clears just the flag. Kind and assignments stay in memory, so switching on
        // again before the sheet is applied brings them back.
        slot.loaded = !slot.loaded;
        if (slot.loaded) {
            // A slot that was never set has kind 0 and would still count as unused; kKindOther
            // makes it usable and opens its path and details fields.
            if (slot.profile.kind == kKindNone) slot.profile.kind = kKindOther;
            if (ControlText(hwnd, IDC_NAME, kProfileTextMax).empty()) slot.profile.appName = "Application";
        }
        Refresh();
    }
    void Browse()
    {
        char file[MAX_PATH];
        // The current path is the dialog's starting name, and the same buffer receives the choice.
        CopyText(file, sizeof file, Slot().programPath.c_str());
        // The filter is a list of strings ended by an extra null: the written \0 closes the
        // pattern and the literal's own terminator closes the list.
        const char filter[] = "Application\0*.exe\0";
        OPENFILENAMEA ofn = {};
        ofn.lStructSize = sizeof ofn;
        ofn.hwndOwner = hwnd;
        ofn.lpstrFilter = filter;
        ofn.lpstrFile = file;
        ofn.nMaxFile = sizeof file;
        ofn.lpstrTitle = TAMSEL_TITLE;
        ofn.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
        if (!GetOpenFileNameA(&ofn)) return;
        // The field and the slot are set together, because TakeTexts would otherwise overwrite the
        // new path with the old field text.
        SetDlgItemTextA(hwnd, IDC_PATH, file);
        Slot().programPath = file;
    }
    void Assign()
    {
        int b = SelectedButton();
        if (b < 0) return;
        TargetProfile &p = Slot().profile;
        // The dialog works on copies, so anything but IDOK leaves the profile as it was.
        CAssignDialog dialog(b, p.kind, p.tag[b], p.vkey[b], p.shift[b], p.ctrl[b], p.alt[b]);
        if (dialog.ShowModal(hwnd, 0) != IDOK) return;
        p.tag[b] = dialog.tag;
        p.vkey[b] = dialog.key;
        p.shift[b] = dialog.shift;
        p.ctrl[b] = dialog.ctrl;
        p.alt[b] = dialog.alt;
        Refresh();
    }
    void Unassign()
    {
        int b = SelectedButton();
        if (b < 0) return;
        TargetProfile &p = Slot().profile;
        p.tag[b] = p.vkey[b] = p.shift[b] = p.ctrl[b] = p.alt[b] = 0;
        Refresh();
    }
    void SetFromPreset()
    {
        const PresetEntry *entry = SelectedPreset();
        if (!entry) return;
        char path[MAX_PATH] = "";
        // A kKindOther preset brings its own path and counts as found without a check for the
        // program. For the other kinds the registry has to lead to an existing program.
        bool found = entry->kind == kKindOther ? CopyText(path, sizeof path, entry->programPath.c_str()), true
                                               : GetKnownAppPath(entry->kind, path);
        if (!found) {
            Ask(hwnd, IDS_NOT_INSTALLED, MB_OK | MB_ICONWARNING, entry->appName);
            return;
        }
        ProfileSlot &slot = Slot();
        // The entry holds a full path, hence true. If the file has gone, the slot becomes unused
        // but keeps its old profile values and path. Applying the sheet then saves the slot to its
        // own numbered .rcm file.
        slot.loaded = slot.profile.Load(entry->file.c_str(), true);
        if (slot.loaded) slot.programPath = path;
        Refresh();
    }
    void RegisterPreset()
    {
        // The name and path used below are read from the slot, so the fields are taken over first.
        TakeTexts();
        PresetKey key;
        int number = -1;
        // Takes the lowest number from 00 to 99 without a stored text, so numbers freed by
        // DeletePreset are used again. With all 100 taken the function ends without a message.
        for (int n = 0; n < 100 && number < 0; ++n) {
            char name[8], data[MAX_PATH] = "";
            snprintf(name, sizeof name, "%02d", n);
            if (!key.GetString("", name, data, sizeof data, "")) number = n;
        }
        if (number < 0) return;
        const std::string &app = Slot().profile.appName;
        if (app.empty()) {
            Ask(hwnd, IDS_ENTER_NAME, MB_OK | MB_ICONWARNING);
            return;
        }
        // The name becomes a file name in the manager's folder.
        if (!IsValidPresetName(app.c_str())) {
            Ask(hwnd, IDS_BAD_PRESET_NAME, MB_OK | MB_ICONWARNING);
            return;
        }
        HWND presets = GetDlgItem(hwnd, IDC_PRESETS);
        int rows = int(SendMessageA(presets, LB_GETCOUNT, 0, 0));
        for (int i = 0; i < rows; ++i) {
            auto *entry = reinterpret_cast<PresetEntry *>(SendMessageA(presets, LB_GETITEMDATA, i, 0));
            // Case is ignored because Windows file names ignore it too: "Player" and "PLAYER"
            // would share one .rcm file, and the second would overwrite the first.
            if (EqualNoCase(entry->appName.c_str(), app.c_str())) {
                Ask(hwnd, IDS_NAME_TAKEN, MB_OK | MB_ICONWARNING);
                return;
            }
        }
        if (Ask(hwnd, IDS_REGISTER_PRESET, MB_YESNO | MB_ICONQUESTION, app) != IDYES) return;
        PresetEntry entry;
        char file[MAX_PATH * 2];
        snprintf(file, sizeof file, "%s\\%s.rcm", ProgramFolder.c_str(), app.c_str());
        entry.file = file;
        entry.programPath = Slot().programPath;
        entry.appName = app;
        // Save writes no appID key, and ReadPresetStore turns a missing appID into kKindOther, so
        // a newly written file comes back with this same kind.
        entry.kind = kKindOther;
        char name[8], pathName[16];
        snprintf(name, sizeof name, "%02d", number);
        snprintf(pathName, sizeof pathName, "%02d.path", number);
        // The store names the file only once it is written.
        if (!Slot().profile.Save(entry.file.c_str())) return;
        key.SetString("", name, entry.file.c_str());
        key.SetString("", pathName, entry.programPath.c_str());
        AddPreset(presets, entry);
    }
    void DeletePreset()
    {
        LRESULT row = SendDlgItemMessageA(hwnd, IDC_PRESETS, LB_GETCURSEL, 0, 0);
        PresetEntry *entry = SelectedPreset();
        if (!entry) return;
        PresetKey key;
        char name[64], data[MAX_PATH];
        // The entry does not know its registry number, so the values are searched for the one that
        // holds its file path.
        for (DWORD i = 0;; ++i) {
            // One byte less than the buffer, which was just zeroed, so the text is terminated even
            // if the stored value is not.
            DWORD type = 0, size = sizeof data - 1;
            memset(data, 0, sizeof data);
            if (!key.EnumValue(i, name, sizeof name, &type, data, &size)) break;
            if (IsPresetNumber(name) && type == REG_SZ && EqualNoCase(data, entry->file.c_str())) {
                key.DeleteValue(name);
                key.DeleteValue((std::string(name) + ".path").c_str());
                // Deleting values shifts the positions of the rest, so the enumeration must not go
                // on after this.
                break;
            }
        }
        // The row goes before the entry it points to. The .rcm file itself stays on disk; just its
        // registration is removed. With no row selected any more, the delete button is switched
        // off.
        SendDlgItemMessageA(hwnd, IDC_PRESETS, LB_DELETESTRING, row, 0);
        delete entry;
        EnableWindow(GetDlgItem(hwnd, IDC_PRESET_DELETE), FALSE);
    }
};

// Page 115: the program's version and the start-up option.
class COtherPage : public CTamselPage {
public:
    COtherPage() : CTamselPage(IDD_OTHER_PAGE, SheetInstance) {}

    void OnInitDialog() override
    {
        SetDlgItemTextA(hwnd, IDC_VERSION, ("Version " + FileVersion()).c_str());
        // The setting reads as 1 when it is not stored, so the box starts out checked until
        // another choice is saved.
        CheckDlgButton(hwnd, IDC_EXIT_NO_RECEIVER, ReadExitNoVelt() ? BST_CHECKED : BST_UNCHECKED);
    }
    void OnCommand(UINT, UINT) override {}
    void OnApply() override
    {
        WriteExitNoVelt(IsDlgButtonChecked(hwnd, IDC_EXIT_NO_RECEIVER) == BST_CHECKED ? 1 : 0);
    }

private:
    static std::string FileVersion()
    {
        char path[MAX_PATH];
        GetModuleFileNameA(SheetInstance, path, sizeof path);
        DWORD unused = 0, size = GetFileVersionInfoSizeA(path, &unused);
        // Each failed step returns an empty string, and the page then shows "Version " with
        // nothing after it.
        if (!size) return "";
        std::string block(size, '\0');
        if (!GetFileVersionInfoA(path, 0, size, &block[0])) return "";
        struct Translation {
            WORD language, codePage;
        } *translations = nullptr;
        UINT length = 0;
        if (!VerQueryValueA(&block[0], "\\VarFileInfo\\Translation",
                            reinterpret_cast<void **>(&translations), &length) ||
            length < sizeof(Translation))
            return "";
        char query[64];
        // The version strings are filed under language and code page as eight hex digits: 0x0409
        // and 0x04B0 give "040904b0". The first translation listed is used.
        snprintf(query, sizeof query, "\\StringFileInfo\\%04x%04x\\FileVersion",
                 translations[0].language, translations[0].codePage);
        char *version = nullptr;
        if (!VerQueryValueA(&block[0], query, reinterpret_cast<void **>(&version), &length)) return "";
        // version points into block, which ends with this function; returning a std::string copies
        // the text in time.
        return version;
    }
};
}  // namespace

std::vector<PresetEntry> ReadPresetStore()
{
    std::vector<PresetEntry> entries;
    PresetKey key;
    char name[64], data[MAX_PATH];
    for (DWORD i = 0;; ++i) {
        DWORD type = 0, size = sizeof data - 1;
        memset(data, 0, sizeof data);
        if (!key.EnumValue(i, name, sizeof name, &type, data, &size)) break;
        // The "NN.path" companions are skipped by the number test. An entry whose file no longer
        // exists is left out of the list, but its registry values stay.
        if (!IsPresetNumber(name) || type != REG_SZ || !data[0] || !FileExists(data)) continue;
        PresetEntry entry;
        entry.file = data;
        char text[kProfileTextMax + 1] = "";
        GetPrivateProfileStringA("Application", "app", "", text, sizeof text, data);
        entry.appName = text;
        GetPrivateProfileStringA("Application", "appID", "", text, sizeof text, data);
        // The kind depends on appID, not on the displayed app name, so a preset can carry its own
        // name and still belong to a known application.
        entry.kind = KindFromAppId(text);
        if (entry.kind == kKindOther) {
            // Read for kKindOther alone; entries of the known kinds keep an empty programPath,
            // since SetFromPreset looks their program up when it is needed.
            char path[MAX_PATH] = "";
            key.GetString("", (std::string(name) + ".path").c_str(), path, sizeof path, "");
            entry.programPath = path;
        }
        entries.push_back(entry);
    }
    return entries;
}

bool RunSettingsSheet(HINSTANCE instance, HWND parent)
{
    // Comes before the pages below, because their constructors already pass SheetInstance on.
    SheetInstance = instance;
    CBasePropSheet sheet(instance);
    sheet.Header().hwndParent = parent;
    sheet.Header().pszCaption = TAMSEL_TITLE;
    sheet.Header().nStartPage = 0;
    // The sheet is given pointers to these local pages, so they have to stay alive until Run
    // returns.
    CProfilesPage profiles;
    COtherPage other;
    sheet.AddPage(&profiles);
    sheet.AddPage(&other);
    // Only a positive result counts as OK; 0 and negative values both lead to the reload.
    bool ok = sheet.Run() > 0;
    // The cancel notification reaches only the page on display, and a sheet closed otherwise
    // sends none: reload here so that no cancelled edit stays live.
    if (!ok) LoadAllProfiles();
    return ok;
}
