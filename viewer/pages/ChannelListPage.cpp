// "TV Channel": the channel list, the area presets of "PresetTbl.ini" and the channel scan.
#include "SettingsPages.h"

#include "AppState.h"
#include "CardDevice.h"
#include "ChannelTable.h"
#include "Commands.h"
#include "PluginTable.h"
#include "SettingsDialog.h"
#include "SettingsStore.h"

#include <commctrl.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr UINT kPresetMenuId = 145;

// Converts UTF-8 bytes, as in the u8 literals of this page; text from the settings store is ANSI
// and goes through WideAnsi instead. The length -1 makes the call convert the terminating zero as
// well.
std::wstring Wide(const char *utf8)
{
    wchar_t text[1024] = L"";
    MultiByteToWideChar(CP_UTF8, 0, utf8, -1, text, 1024);
    return text;
}

// Counterpart of Wide for text in the system's ANSI code page: the stored area names and the path
// of the preset table. Mixing the two up garbles Japanese names, and the profile lookups then find
// no section or key.
std::wstring WideAnsi(const char *ansi)
{
    wchar_t text[1024] = L"";
    MultiByteToWideChar(CP_ACP, 0, ansi, -1, text, 1024);
    return text;
}

// Turns combo and table texts back into ANSI, the form in which AreaPreset keeps its names. A
// character without an ANSI equivalent becomes the system's default character.
std::string Ansi(const std::wstring &wide)
{
    char text[1024] = "";
    WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, text, sizeof text, nullptr, nullptr);
    return text;
}

// Uses the wide profile call so that Japanese section and key names can be matched as UTF-16. A
// missing file, section or key yields def, so callers see an empty string unless they pass
// something else.
std::wstring ProfileText(const std::wstring &file, const std::wstring &section, const std::wstring &key,
                         const wchar_t *def = L"")
{
    wchar_t text[1024] = L"";
    GetPrivateProfileStringW(section.c_str(), key.c_str(), def, text, 1024, file.c_str());
    return text;
}

// Splits at commas, trims spaces around every piece and drops the empty ones: "A, B,,C" gives A, B
// and C. Empty text gives an empty list, which leaves a combo without entries.
std::vector<std::wstring> SplitCommas(const std::wstring &text)
{
    std::vector<std::wstring> parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(L',', start);
        if (end == std::wstring::npos) end = text.size();
        std::wstring part = text.substr(start, end - start);
        while (!part.empty() && part.front() == L' ') part.erase(part.begin());
        while (!part.empty() && part.back() == L' ') part.pop_back();
        if (!part.empty()) parts.push_back(part);
        // At the last piece end equals text.size(), so start becomes size + 1 and the loop
        // condition ends the walk.
        start = end + 1;
    }
    return parts;
}

// The literal section and key names of the table.
const char kRegionSection[] = u8"地域区分";
// The u8 prefix fixes the bytes to UTF-8 whatever character set the compiler uses, so these names
// have to pass through Wide and not WideAnsi.
const char kRegionKey[] = u8"区分名";
const char kPrefectureKey[] = u8"都道府県名";
const char kAreaSection[] = u8"地域";

// Refills a combo and selects the entry equal to wanted (ANSI, compared without regard to case),
// or the first entry if none matches. The index in items is used as the combo index, so the combo
// must not sort its entries. CB_SETCURSEL sends no CBN_SELCHANGE; callers therefore have to
// trigger the dependent update themselves.
void FillCombo(HWND combo, const std::vector<std::wstring> &items, const char *wanted)
{
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    int chosen = 0;
    std::wstring want = WideAnsi(wanted);
    for (size_t i = 0; i < items.size(); ++i) {
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(items[i].c_str()));
        if (!want.empty() && !lstrcmpiW(items[i].c_str(), want.c_str())) chosen = int(i);
    }
    SendMessageW(combo, CB_SETCURSEL, chosen, 0);
}

// Gives an empty string when nothing is selected, for example after FillCombo received an empty
// list.
std::wstring ComboText(HWND combo)
{
    wchar_t text[512] = L"";
    LRESULT at = SendMessageW(combo, CB_GETCURSEL, 0, 0);
    if (at >= 0) SendMessageW(combo, CB_GETLBTEXT, at, reinterpret_cast<LPARAM>(text));
    return text;
}

// The region dialog (321): region class, prefecture and reception area.
class CRegionDlg : public CBaseDlg {
public:
    // The dialog keeps the caller's pointer, so the preset must outlive it. ShowModal's result
    // tells how it ended: 0 without a preset table, 1 after OK, 2 after Cancel.
    explicit CRegionDlg(AreaPreset *preset) : CBaseDlg(321), preset(preset) {}
    void OnInitDialog() override
    {
        file = Wide(PresetTableFile().c_str());
        if (GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES) {
            End(0);
            return;
        }
        SetWindowTextW(hwnd, Wide(u8"受信地域を選択してください").c_str());
        HWND list = GetDlgItem(hwnd, 1056);
        ListView_SetExtendedListViewStyle(list, LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
        const char *titles[3] = {"CH", u8"受信CH", u8"放送局名"};
        int widths[3] = {30, 60, 200};
        for (int i = 0; i < 3; ++i) {
            std::wstring title = Wide(titles[i]);
            LVCOLUMNW column{};
            column.mask = LVCF_TEXT | LVCF_WIDTH;
            // The list view copies the title during the message, so the local string need not live
            // longer than this pass of the loop.
            column.pszText = const_cast<wchar_t *>(title.c_str());
            column.cx = widths[i];
            SendMessageW(list, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
        }
        FillCombo(GetDlgItem(hwnd, 1038),
                  SplitCommas(ProfileText(file, Wide(kRegionSection), Wide(kRegionKey))), preset->group);
        // Starts the cascade by hand, because filling the first combo raises no notification. It
        // fills the other two combos and the slot list from the initial choice.
        OnCommand(1038, CBN_SELCHANGE);
    }
    // The three combos form a chain: 1038 supplies the section from which 1041 is filled, 1041
    // supplies the key for 1042, and 1042 decides the slots shown. A change runs through
    // everything below it. The preset's names are offered again at each level, so a name that
    // exists in the new list is preselected; otherwise the first entry is.
    void OnCommand(UINT id, UINT code) override
    {
        if (id == 1038 && code == CBN_SELCHANGE) {
            FillCombo(GetDlgItem(hwnd, 1041),
                      SplitCommas(ProfileText(file, ComboText(GetDlgItem(hwnd, 1038)), Wide(kPrefectureKey))),
                      preset->prefecture);
            OnCommand(1041, CBN_SELCHANGE);
        } else if (id == 1041 && code == CBN_SELCHANGE) {
            FillCombo(GetDlgItem(hwnd, 1042),
                      SplitCommas(ProfileText(file, Wide(kAreaSection), ComboText(GetDlgItem(hwnd, 1041)))),
                      preset->area);
            OnCommand(1042, CBN_SELCHANGE);
        } else if (id == 1042 && code == CBN_SELCHANGE) {
            ShowSlots();
        } else if (id == IDOK) {
            // The caller's preset is written in this branch and nowhere else in the dialog, so
            // leaving with Cancel keeps it as it came in.
            std::string area = Ansi(ComboText(GetDlgItem(hwnd, 1042)));
            ReadAreaSlots(PresetTableFile().c_str(), area.c_str(), preset);
            snprintf(preset->area, sizeof preset->area, "%s", area.c_str());
            snprintf(preset->group, sizeof preset->group, "%s", Ansi(ComboText(GetDlgItem(hwnd, 1038))).c_str());
            snprintf(preset->prefecture, sizeof preset->prefecture, "%s",
                     Ansi(ComboText(GetDlgItem(hwnd, 1041))).c_str());
            End(1);
        } else if (id == IDCANCEL) {
            End(2);
        }
    }
    void End(int result) override
    {
        if (hwnd) EndDialog(hwnd, result);
    }

private:
    // Previews the area in a local AreaPreset, so browsing through the areas does not touch the
    // caller's preset until OK.
    void ShowSlots()
    {
        AreaPreset slots{};
        std::string area = Ansi(ComboText(GetDlgItem(hwnd, 1042)));
        ReadAreaSlots(PresetTableFile().c_str(), area.c_str(), &slots);
        HWND list = GetDlgItem(hwnd, 1056);
        ListView_DeleteAllItems(list);
        for (int i = 0; i < 12; ++i) {
            char number[8], channel[8];
            snprintf(number, sizeof number, "%d", i + 1);
            // An empty slot is -1 and selects the format "-"; the surplus argument is then
            // evaluated and ignored, as the C standard allows.
            snprintf(channel, sizeof channel, slots.channels[i] < 0 ? "-" : "%d", slots.channels[i]);
            LVITEMA item{};
            item.mask = LVIF_TEXT;
            item.iItem = i;
            item.pszText = number;
            int row = int(SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
            ListView_SetItemText(list, row, 1, channel);
            ListView_SetItemText(list, row, 2, slots.names[i]);
        }
    }
    AreaPreset *preset;
    std::wstring file;
};

// The area chosen for the viewer, from the store's area texts.
AreaPreset StoredArea()
{
    AreaPreset area{};
    CChannelTables &t = Settings.channels;
    snprintf(area.group, sizeof area.group, "%s", t.areaGroup);
    snprintf(area.prefecture, sizeof area.prefecture, "%s", t.areaPrefecture);
    snprintf(area.area, sizeof area.area, "%s", t.areaReceive);
    // area.area is both the section name and part of the structure being filled. That works
    // because ReadAreaSlots writes channels and names and leaves the three area texts alone.
    ReadAreaSlots(PresetTableFile().c_str(), area.area, &area);
    return area;
}

// Asks the card for its channel count of a band (FillRows passes 1 for terrestrial, 2 for cable).
// Without a device, on a nonzero return or with a count of zero or less, the fallback is used.
int ChannelCount(int band, int fallback)
{
    int count = 0;
    if (CurrentDevice && CurrentDevice->TUNER_GET_ChannelCount(band, reinterpret_cast<INT_PTR>(&count)) == 0 &&
        count > 0)
        return count;
    return fallback;
}

// Flag 0x10000 is sufficient by itself. Flag 0x4000 counts only while HESTLE in quorvex.ini in the
// Windows folder is not 0; a missing entry reads as 1.
bool DeviceHestleGhost()
{
    DWORD flags = DeviceFlags();
    char ini[MAX_PATH] = "";
    GetWindowsDirectoryA(ini, sizeof ini);
    // The limit is the room left in the buffer less one, because strncat adds the terminating zero
    // beyond the count it is given.
    strncat(ini, "\\quorvex.ini", sizeof ini - strlen(ini) - 1);
    bool hestle = GetPrivateProfileIntA("KOV.Zorbin.conf", "HESTLE", 1, ini) != 0;
    return (flags & 0x10000) || (hestle && (flags & 0x4000));
}

// Unlike SplitCommas this keeps empty lines, since callers pick the texts by position: "a\n\nb\n"
// gives "a", "" and "b". A final line break adds no further entry.
std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Cancel does not close the window; it leaves a mark as a window property, which ScanRows polls
// between two channels. The window stays valid until the loop itself destroys it.
INT_PTR CALLBACK ProgressProc(HWND dlg, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG) return TRUE;
    if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
        SetPropA(dlg, "QvScanCancel", HANDLE(1));
        return TRUE;
    }
    return FALSE;
}

}  // namespace

std::string PresetTableFile()
{
    char path[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, path, sizeof path);
    // Cuts the path at its last backslash, which leaves the program's folder without a trailing
    // separator.
    if (char *slash = strrchr(path, '\\')) *slash = 0;
    return std::string(path) + "\\PresetTbl.ini";
}

// Reads keys "1" to "12" of the area's section into slots 0 to 11. A value such as "27,Name" gives
// channel 27 and that name; a name of "0" stands for no name. A missing key, an empty area or a
// number of zero or less leaves the slot at -1 with an empty name, and the other functions here
// test for that -1.
void ReadAreaSlots(const char *tableFile, const char *area, AreaPreset *preset)
{
    std::wstring file = Wide(tableFile);
    // The table file's name is ANSI text of the program's folder.
    file = WideAnsi(tableFile);
    std::wstring section = WideAnsi(area);
    for (int i = 0; i < 12; ++i) {
        preset->channels[i] = -1;
        preset->names[i][0] = 0;
        if (section.empty()) continue;
        std::wstring value = ProfileText(file, section, std::to_wstring(i + 1), L"-1");
        size_t comma = value.find(L',');
        // Without a comma the position is npos and substr returns the whole value, so an entry
        // holding just a number is read too.
        preset->channels[i] = _wtoi(value.substr(0, comma).c_str());
        if (preset->channels[i] <= 0) preset->channels[i] = -1;
        if (comma != std::wstring::npos && preset->channels[i] > 0) {
            std::wstring name = value.substr(comma + 1);
            if (name != L"0") snprintf(preset->names[i], sizeof preset->names[i], "%s", Ansi(name).c_str());
        }
    }
}

// Gives the rows found in the area their preset number, name and lock, and clears all three on the
// other terrestrial rows. Slots 1 to 9 want the number of the slot, slot 10 wants 0, and 11 and 12
// take the lowest free one. Rows are served in table order: with slot 1 = channel 5, slot 10 = 9
// and slot 11 = 7, channel 5 gets 1, channel 7 gets 0, and channel 9 finds 0 taken and gets 2.
void AllocateAreaPresets(const AreaPreset &preset, ChannelEntry *terrestrial, int terrestrialCount,
                         ChannelEntry *cable, int cableCount)
{
    bool taken[10] = {};
    auto lowestFree = [&] {
        for (int n = 0; n < 10; ++n)
            if (!taken[n]) return n;
        // With all ten numbers taken the row keeps -1, yet it still receives the station's name
        // and its lock.
        return -1;
    };
    for (int r = 0; r < terrestrialCount; ++r) {
        ChannelEntry &row = terrestrial[r];
        bool matched = false;
        row.preset = -1;
        for (int j = 0; j < 12; ++j) {
            if (preset.channels[j] < 0 || preset.channels[j] != row.channel) continue;
            int wanted = j <= 8 ? j + 1 : j == 9 ? 0 : -1;
            int number = wanted >= 0 && !taken[wanted] ? wanted : lowestFree();
            if (number >= 0) {
                taken[number] = true;
                row.preset = number;
            }
            snprintf(row.name, sizeof row.name, "%s", preset.names[j]);
            row.lock = 1;
            matched = true;
        }
        if (!matched) {
            row.name[0] = 0;
            row.preset = -1;
            row.lock = 0;
        }
    }
    // The area describes terrestrial stations, so cable rows lose number and lock but keep their
    // names. This also prevents a cable row from holding a number just handed to a terrestrial
    // one.
    for (int r = 0; r < cableCount; ++r) {
        cable[r].preset = -1;
        cable[r].lock = 0;
    }
}

// A signal is enough by itself. Without one, a terrestrial channel still counts if the chosen area
// lists it: channel 27 in the area passes, cable channel C27 does not. A null area or one without
// a name leaves the signal as the sole criterion.
bool IsReceivable(const ChannelEntry &entry, bool signal, const AreaPreset *area)
{
    if (signal) return true;
    if (!area || !area->area[0] || entry.band) return false;  // the area lists terrestrial channels
    for (int channel : area->channels)
        if (channel >= 0 && channel == entry.channel) return true;
    return false;
}

// Keeps a number on at most one row by taking it from its holders before giving it to the chosen
// row. With presets 1, 2, -1, moving 1 to the third row gives -1, 2, 1. A negative preset clears
// the chosen row alone, and a chosen index outside the rows changes nothing.
void MovePreset(ChannelEntry *rows[], int count, int chosen, int preset)
{
    if (chosen < 0 || chosen >= count) return;
    if (preset >= 0)
        for (int i = 0; i < count; ++i)
            if (rows[i]->preset == preset) rows[i]->preset = -1;
    rows[chosen]->preset = preset < 0 ? -1 : preset;
}

// ---- The page -------------------------------------------------------------------------------

bool CTvChannelPage::IsReady()
{
    return App.appMode != 3;
}

bool CTvChannelPage::Prepare()
{
    if (Viewer.controlWindow) SendMessageA(Viewer.controlWindow, WM_COMMAND, 40021, 0);
    return true;
}

// FillRows stores the address of the table entry in each item, so writing through the result
// changes Settings.channels directly. Returns null for a row out of range, including the -1 that
// SelectedRow gives when nothing is selected.
ChannelEntry *CTvChannelPage::RowEntry(int row) const
{
    LVITEMA item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    if (row < 0 || !SendMessageA(list, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item))) return nullptr;
    return reinterpret_cast<ChannelEntry *>(item.lParam);
}

int CTvChannelPage::SelectedRow() const
{
    return int(SendMessageA(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED));
}

// A row outside the list is ignored, so the up and down commands stop at the ends and a saved -1
// can be passed back. A real change of selection raises LVN_ITEMCHANGED, through which OnNotify
// tunes the channel unless scanning is set.
void CTvChannelPage::SelectRow(int row)
{
    int count = ListView_GetItemCount(list);
    if (row < 0 || row >= count) return;
    ListView_SetItemState(list, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ListView_EnsureVisible(list, row, FALSE);
}

void CTvChannelPage::OnInitDialog()
{
    list = GetDlgItem(hwnd, 1056);
    SetButtonIcon(hwnd, 1231, kIconUp);
    SetButtonIcon(hwnd, 1232, kIconDown);
    ListView_SetExtendedListViewStyle(list, LVS_EX_GRIDLINES | LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    std::vector<std::string> titles = Lines(PageString(23));
    while (titles.size() < 6) titles.push_back("");
    // Columns: Lock, CH, Display, Preset, Station, Property (the texts by position).
    const int order[6] = {0, 1, 5, 2, 3, 4};
    RECT r;
    GetClientRect(list, &r);
    // The 285 is the sum of the five fixed widths (40 + 55 + 55 + 63 + 72). The last column gets
    // what remains beside a vertical scroll bar: a client width of 600 and a bar of 17 give 298.
    // The next line keeps it at 40 or more in a narrow list.
    int widths[6] = {40, 55, 55, 63, 72, r.right - GetSystemMetrics(SM_CXVSCROLL) - 285};
    if (widths[5] < 40) widths[5] = 40;
    for (int i = 0; i < 6; ++i) {
        LVCOLUMNA column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.pszText = const_cast<char *>(titles[size_t(order[i])].c_str());
        column.cx = widths[i];
        SendMessageA(list, LVM_INSERTCOLUMNA, i, reinterpret_cast<LPARAM>(&column));
    }
    HWND keys = GetDlgItem(hwnd, 1358);
    int direct = int(SendMessageA(keys, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(PageString(1389).c_str())));
    // Each entry carries the command id it stands for, and OnApply sends the selected entry's id
    // to the control window.
    SendMessageA(keys, CB_SETITEMDATA, direct, 40139);
    int preset = int(SendMessageA(keys, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(PageString(1388).c_str())));
    SendMessageA(keys, CB_SETITEMDATA, preset, 40137);
    SendMessageA(keys, CB_SETCURSEL, PresetKeysOn() ? preset : direct, 0);
    // The cell editors become children of the list, so the cell rectangles the list reports can be
    // used as their positions unconverted. From here on they have to be looked up through the list
    // and not through the page.
    for (int id : {1359, 1360, 1361}) SetParent(GetDlgItem(hwnd, id), list);
    SendDlgItemMessageA(list, 1360, EM_LIMITTEXT, 2, 0);
    SendDlgItemMessageA(list, 1361, UDM_SETRANGE32, 1, 63);
    FillRows();
}

// Rebuilds the list from the channel tables, terrestrial rows first, then cable. All rows are
// inserted with their entry pointer before WriteRow fills in the texts, because WriteRow finds its
// data through that pointer.
void CTvChannelPage::FillRows()
{
    scanning = true;  // no notifications while the rows are built
    ListView_DeleteAllItems(list);
    CChannelTables &t = Settings.channels;
    int terrestrial = ChannelCount(1, CChannelTables::kTerrestrialLast);
    int cable = ChannelCount(2, CChannelTables::kCableLast);
    int row = 0, current = 0;
    auto add = [&](ChannelEntry &entry) {
        LVITEMA item{};
        item.mask = LVIF_PARAM | LVIF_TEXT;
        item.iItem = row;
        item.pszText = const_cast<char *>("");
        item.lParam = reinterpret_cast<LPARAM>(&entry);
        SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
        // Remembers the row of the channel now tuned; if it is not in the list, row 0 stays the
        // choice.
        if ((entry.band != 0) == App.cable && entry.channel == App.channel) current = row;
        ++row;
    };
    // The device's count is bounded by the table's last channel as well, so a card reporting more
    // channels cannot lead past the array.
    for (int n = CChannelTables::kTerrestrialFirst; n <= terrestrial && n <= CChannelTables::kTerrestrialLast; ++n)
        add(t.terrestrial[n]);
    for (int n = CChannelTables::kCableFirst; n <= cable && n <= CChannelTables::kCableLast; ++n) add(t.cable[n]);
    for (int i = 0; i < row; ++i) WriteRow(i);
    // Done while scanning is still set, so selecting the current channel does not tune it again.
    SelectRow(current);
    scanning = false;
}

// Rewrites all cells of a row from its table entry. Setting the check box raises LVN_ITEMCHANGED,
// which OnNotify would take for a user's click, so scanning is set meanwhile. The earlier value is
// restored and not simply cleared, because FillRows and ScanRows call this with the flag already
// set.
void CTvChannelPage::WriteRow(int row)
{
    ChannelEntry *e = RowEntry(row);
    if (!e) return;
    bool wasScanning = scanning;
    scanning = true;
    char text[300];
    snprintf(text, sizeof text, e->band ? "C%d" : "%d", int(e->channel));
    ListView_SetItemText(list, row, 1, text);
    snprintf(text, sizeof text, "%d", int(e->displayChannel));
    ListView_SetItemText(list, row, 2, text);
    if (e->preset >= 0 && e->preset <= 9)
        snprintf(text, sizeof text, "%d", int(e->preset));
    else
        text[0] = 0;  // none: -1 (and 255 from older tables) shows empty
    ListView_SetItemText(list, row, 3, text);
    ListView_SetItemText(list, row, 4, e->name);
    std::vector<std::string> words = Lines(PageString(31));
    while (words.size() < 4) words.push_back("");
    std::string summary;
    // The first three texts are indexed by ycMode and the fourth names the ghost reducer, hence
    // the range test before indexing. With ycMode 1, the reducer on and a frequency set, the cell
    // reads: second text, ", ", fourth text, ":ON, Freq".
    if ((DeviceFlags() & 0x2000) && e->useParam && e->decoder.ycMode >= 0 && e->decoder.ycMode <= 2)
        summary += words[size_t(e->decoder.ycMode)] + ", ";
    if (DeviceHestleGhost() && e->useParam)
        summary += words[3] + (e->decoder.ghostReducer ? ":ON, " : ":OFF, ");
    if (e->frequency != 0) summary += "Freq";
    ListView_SetItemText(list, row, 5, const_cast<char *>(summary.c_str()));
    ListView_SetCheckState(list, row, e->lock ? TRUE : FALSE);
    scanning = wasScanning;
}

void CTvChannelPage::UpdateControls()
{
    AreaPreset area = StoredArea();
    SetDlgItemTextA(hwnd, 1065, area.area[0] ? area.area : "---");
    // Drawing is held back while every row is rewritten, so the list repaints once at the end and
    // does not flicker.
    SendMessageA(list, WM_SETREDRAW, FALSE, 0);
    int selected = SelectedRow();
    for (int i = 0, n = ListView_GetItemCount(list); i < n; ++i) WriteRow(i);
    SelectRow(selected);
    SendMessageA(list, WM_SETREDRAW, TRUE, 0);
    bool tuner = App.currentPlugin == &CardTable;
    // The buttons for scanning, tuning and presets need a tuner: either the card's own table is
    // active or the plugin hands out a tuner interface. The function pointer is tested first,
    // since a plugin may leave it empty.
    if (!tuner && App.currentPlugin && App.currentPlugin->BLF_GetPtr_IAMTVTuner)
        tuner = App.currentPlugin->BLF_GetPtr_IAMTVTuner() != nullptr;
    for (int id : {1228, 1229, 1230, 1231, 1232, 1315}) EnableWindow(GetDlgItem(hwnd, id), tuner);
}

void CTvChannelPage::OnShow()
{
    if (Viewer.controlWindow && App.appMode == 1 && App.videoInput != 2)
        SendMessageA(Viewer.controlWindow, WM_COMMAND, 40016, 0);
    if (SettingsSheet().Window()) SettingsSheetFollowChannel();
    CStorePage::OnShow();
}

// Closes an open cell editor and takes over its content. With editingRow at -1 it does nothing, so
// handlers call it freely before they tune, scroll, apply or open another editor. A display
// channel outside 1 to 63, including empty text that atoi reads as 0, is dropped and the old value
// reappears.
void CTvChannelPage::CommitEditors()
{
    if (editingRow < 0) return;
    ChannelEntry *e = RowEntry(editingRow);
    char text[256] = "";
    if (e && editingColumn == 4) {
        GetDlgItemTextA(list, 1359, text, sizeof text);
        snprintf(e->name, sizeof e->name, "%s", text);
    } else if (e && editingColumn == 2) {
        GetDlgItemTextA(list, 1360, text, sizeof text);
        int shown = atoi(text);
        if (shown >= 1 && shown <= 63) e->displayChannel = shown;
    }
    for (int id : {1359, 1360, 1361}) ShowWindow(GetDlgItem(list, id), SW_HIDE);
    int row = editingRow;
    // Reset before the row is redrawn, so a nested call finds nothing left to commit.
    editingRow = -1;
    WriteRow(row);
}

void CTvChannelPage::AssignPreset(int preset)
{
    int count = ListView_GetItemCount(list);
    std::vector<ChannelEntry *> rows;
    for (int i = 0; i < count; ++i) rows.push_back(RowEntry(i));
    MovePreset(rows.data(), count, SelectedRow(), preset);
    // All rows are redrawn, because the number may have been taken from another row than the
    // selected one.
    for (int i = 0; i < count; ++i) WriteRow(i);
}

// Mutes for the lifetime of the object. muted becomes true only if this object itself made the
// change, so a sound source that was already switched away is not switched back by the destructor.
CScanMute::CScanMute(CardInterface *device) : device(device)
{
    Audio_Parameter audio{};
    if (!device || device->ENC_Get_Audio_Parameter(reinterpret_cast<INT_PTR>(&audio)) != 0) return;
    if (audio.inputSelect != 0) return;  // muted already: left as it is
    audio.inputSelect = 1;
    muted = device->ENC_Set_Audio_Parameter(reinterpret_cast<INT_PTR>(&audio)) == 0;
}

CScanMute::~CScanMute()
{
    if (!muted) return;
    // The parameters are read afresh so that writing them back alters inputSelect alone and keeps
    // other values that changed in the meantime.
    Audio_Parameter audio{};
    if (device->ENC_Get_Audio_Parameter(reinterpret_cast<INT_PTR>(&audio)) != 0) return;
    audio.inputSelect = 0;
    device->ENC_Set_Audio_Parameter(reinterpret_cast<INT_PTR>(&audio));
}

// ScanRows dispatches messages while it runs, so scanning stays set around it and OnNotify ignores
// changes of selection and check boxes. Afterwards the earlier row is selected again, which also
// scrolls it back into view.
void CTvChannelPage::AutoScan()
{
    if (!CurrentDevice) return;
    AreaPreset area = StoredArea();
    int previous = SelectedRow();
    scanning = true;
    ScanRows(area);
    scanning = false;
    SelectRow(previous);
}

void CTvChannelPage::ScanRows(const AreaPreset &area)
{
    CScanMute mute(CurrentDevice);  // unmuted on leaving, after the sheet is back
    HWND progress = CreateDialogParamA(Viewer.instance, MAKEINTRESOURCEA(323), hwnd, ProgressProc, 0);
    HWND top = GetAncestor(hwnd, GA_ROOT);
    // The sheet is disabled during the loop, because the dispatched messages would otherwise let
    // the user edit rows or start a second scan.
    EnableWindow(top, FALSE);
    int count = ListView_GetItemCount(list);
    if (progress) {
        ShowWindow(progress, SW_SHOW);
        SendDlgItemMessageA(progress, 1238, PBM_SETRANGE32, 0, count);
    }
    for (int i = 0; i < count; ++i) {
        MSG msg;
        // Empties the message queue before each channel, so the progress window repaints and its
        // Cancel button works. IsDialogMessageA also turns the Esc key into IDCANCEL. A cancel
        // takes effect before the next channel, not during a tuning call.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (!progress || !IsDialogMessageA(progress, &msg)) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
        }
        if (progress && GetPropA(progress, "QvScanCancel")) break;
        if (progress) SendDlgItemMessageA(progress, 1238, PBM_SETPOS, i + 1, 0);
        ChannelEntry *e = RowEntry(i);
        if (!e) continue;
        Tuner_Channel_Info info{};
        // A return of 1 ends the whole scan; this row and those after it keep their previous lock.
        if (CurrentDevice->TUNER_SELECT_Channel(e->channel, e->band ? 34 : 33,
                                                reinterpret_cast<INT_PTR>(&info), 0) == 1)
            break;
        // The lock follows IsReceivable, so a terrestrial channel listed in the stored area is
        // ticked even when info reports no signal.
        e->lock = IsReceivable(*e, info.words[0] != 0, &area) ? 1 : 0;
        WriteRow(i);
        ListView_EnsureVisible(list, i, FALSE);
    }
    if (progress) {
        // Windows requires a window's properties to be removed before the window is destroyed.
        RemovePropA(progress, "QvScanCancel");
        DestroyWindow(progress);
    }
    EnableWindow(top, TRUE);
    // The progress window was destroyed while the sheet was still disabled, so Windows may have
    // activated some other window; this brings the sheet to the front again.
    SetForegroundWindow(top);
}

// An open cell editor is committed first so that its text is part of what gets applied.
void CTvChannelPage::OnApply()
{
    CommitEditors();
    HWND keys = GetDlgItem(hwnd, 1358);
    LRESULT at = SendMessageA(keys, CB_GETCURSEL, 0, 0);
    if (at >= 0 && Viewer.controlWindow)
        SendMessageA(Viewer.controlWindow, WM_COMMAND, WPARAM(SendMessageA(keys, CB_GETITEMDATA, at, 0)), 0);
}

void CTvChannelPage::OnCommand(UINT id, UINT code)
{
    if (id >= 41000 && id <= 41009) {
        AssignPreset(int(id - 41000));
        return;
    }
    switch (id) {
    case 40138: AssignPreset(-1); return;
    case 1228: {
        // The dialog works on this copy. Any result but 1 returns before the store is touched, so
        // a cancel or a missing table leaves areas and presets as they were.
        AreaPreset area = StoredArea();
        CRegionDlg region(&area);
        if (region.ShowModal(Viewer.instance, hwnd, 0) != 1) return;
        CChannelTables &t = Settings.channels;
        snprintf(t.areaGroup, sizeof t.areaGroup, "%s", area.group);
        snprintf(t.areaPrefecture, sizeof t.areaPrefecture, "%s", area.prefecture);
        snprintf(t.areaReceive, sizeof t.areaReceive, "%s", area.area);
        // The tables are indexed by channel number, so the address of the first used entry is
        // passed along with the number of entries to process.
        AllocateAreaPresets(area, &t.terrestrial[CChannelTables::kTerrestrialFirst],
                            CChannelTables::kTerrestrialLast, &t.cable[CChannelTables::kCableFirst],
                            CChannelTables::kCableLast - CChannelTables::kCableFirst + 1);
        UpdateControls();
        if (SettingsSheet().Window()) SettingsSheet().OnShow();
        return;
    }
    case 1229: AutoScan(); return;
    case 1230:
        if (ChannelEntry *e = RowEntry(SelectedRow())) {
            CommitEditors();
            TuneChannelAndRefresh(e->band != 0, e->channel);
            SettingsSheetFollowChannel();
            if (!SettingsSheet().Window()) OpenChannelPages();
        }
        return;
    case 1231:
    // The step itself does no tuning; that follows from the selection change in OnNotify. On the
    // first row the target is -1 and SelectRow ignores it.
    case 40032: SelectRow(SelectedRow() - 1); return;
    case 1232:
    case 40031: SelectRow(SelectedRow() + 1); return;
    case 1261: WriteRow(SelectedRow()); return;
    case kCmdRefreshAllRows:
        for (int i = 0, n = ListView_GetItemCount(list); i < n; ++i) WriteRow(i);
        return;
    case 1315: {
        // The preset menu: 41000-41009 give a number, 40138 takes it away.
        HMENU menu = LoadMenuA(Viewer.instance, MAKEINTRESOURCEA(kPresetMenuId));
        HMENU popup = menu ? GetSubMenu(menu, 0) : nullptr;
        if (!popup) {
            if (menu) DestroyMenu(menu);
            return;
        }
        POINT at;
        GetCursorPos(&at);
        // Without TPM_RETURNCMD the choice comes back to this page as an ordinary command and
        // reaches AssignPreset through OnCommand. Destroying the menu also destroys its submenu,
        // so popup needs no release of its own.
        TrackPopupMenu(popup, TPM_LEFTALIGN, at.x, at.y, 0, hwnd, nullptr);
        DestroyMenu(menu);
        return;
    }
    case kCmdSettingsOk:
        CommitEditors();
        CStorePage::OnCommand(id, code);
        return;
    case kCmdSettingsRestore:
    case kCmdSettingsDefault:
        // The base class handles the command first; the entry is read afterwards, so the card and
        // the picture settings receive the values as they stand then.
        CStorePage::OnCommand(id, code);
        if (ChannelEntry *e = RowEntry(SelectedRow())) {
            if (e->useParam && CurrentDevice) {
                // Passes the decoder settings as eight consecutive 32-bit values. The first eight
                // fields of that structure must therefore stay int32_t and keep the order of the
                // call's arguments.
                const int32_t *w = reinterpret_cast<const int32_t *>(&e->decoder);
                CurrentDevice->ENC_Set_MN673794_Parameter(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
            }
            Settings.SetPictureValues(e->picture);
        }
        return;
    default: CStorePage::OnCommand(id, code);
    }
}

void CTvChannelPage::OnNotify(UINT controlId, NMHDR *header)
{
    // While rows are being built, rewritten or scanned, the list's notifications come from the
    // program and not from the user, so they are dropped here.
    if (controlId != 1056 || scanning) return;
    switch (header->code) {
    case LVN_ITEMCHANGED: {
        auto *change = reinterpret_cast<NMLISTVIEW *>(header);
        ChannelEntry *e = RowEntry(change->iItem);
        if (!e) return;
        // Reacts to the step from unselected to selected alone. The row losing the selection and
        // mere focus changes send this notification too and would otherwise tune a second time.
        if ((change->uChanged & LVIF_STATE) && (change->uNewState & LVIS_SELECTED) &&
            !(change->uOldState & LVIS_SELECTED)) {
            // The editor still belongs to the row being left, so its text is stored before the
            // channel changes.
            CommitEditors();
            TuneChannelAndRefresh(e->band != 0, e->channel);
            char text[64];
            snprintf(text, sizeof text, e->band ? "Ch C%d..." : "Ch %d...", int(e->channel));
            SetDlgItemTextA(hwnd, 1230, text);
        }
        // The state image is 1 for an empty box and 2 for a ticked one. It is 0 before the list
        // has assigned a box, so requiring both values to be nonzero filters out that first
        // assignment and leaves real toggles.
        UINT oldCheck = change->uOldState & LVIS_STATEIMAGEMASK, newCheck = change->uNewState & LVIS_STATEIMAGEMASK;
        if ((change->uChanged & LVIF_STATE) && oldCheck && newCheck && oldCheck != newCheck) {
            e->lock = ListView_GetCheckState(list, change->iItem) ? 1 : 0;
            if (SettingsSheet().Window()) SettingsSheet().OnShow();
        }
        return;
    }
    // A click first closes an open editor, then acts by column: 3 opens the preset menu, 2 and 4
    // get an editor laid over the cell, and the others do nothing more.
    case NM_CLICK: {
        auto *click = reinterpret_cast<NMITEMACTIVATE *>(header);
        CommitEditors();
        LVHITTESTINFO hit{};
        hit.pt = click->ptAction;
        if (ListView_SubItemHitTest(list, &hit) < 0 || hit.iItem < 0) return;
        ChannelEntry *e = RowEntry(hit.iItem);
        if (!e) return;
        if (hit.iSubItem == 3) {
            // AssignPreset works on the selected row, so the clicked row has to be selected before
            // the menu appears.
            SelectRow(hit.iItem);
            OnCommand(1315, 0);
            return;
        }
        if (hit.iSubItem != 2 && hit.iSubItem != 4) return;
        RECT cell;
        ListView_GetSubItemRect(list, hit.iItem, hit.iSubItem, LVIR_BOUNDS, &cell);
        // CommitEditors depends on these two values to know which entry and which field the
        // editor's text belongs to.
        editingRow = hit.iItem;
        editingColumn = hit.iSubItem;
        int editor = hit.iSubItem == 4 ? 1359 : 1360;
        HWND edit = GetDlgItem(list, editor);
        if (hit.iSubItem == 4) {
            SetWindowTextA(edit, e->name);
        } else {
            SetDlgItemInt(list, 1360, UINT(e->displayChannel), FALSE);
            HWND spin = GetDlgItem(list, 1361);
            SendMessageA(spin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(edit), 0);
        }
        SetWindowPos(edit, HWND_TOP, cell.left, cell.top, cell.right - cell.left, cell.bottom - cell.top,
                     SWP_SHOWWINDOW);
        SetFocus(edit);
        return;
    }
    case LVN_ENDLABELEDITA: {
        auto *edit = reinterpret_cast<NMLVDISPINFOA *>(header);
        ChannelEntry *e = RowEntry(edit->item.iItem);
        // pszText is null when the user cancelled the label edit; the old name then stays.
        if (e && edit->item.pszText) snprintf(e->name, sizeof e->name, "%s", edit->item.pszText);
        // A dialog procedure hands back the result of a notification through DWLP_MSGRESULT; TRUE
        // accepts the edited label.
        SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, TRUE);
        WriteRow(edit->item.iItem);
        return;
    }
    // An editor lies at a fixed place in the list, so it is committed and hidden before scrolling
    // moves the cell away beneath it.
    case LVN_BEGINSCROLL:
    case LVN_COLUMNCLICK:
    case NM_DBLCLK:
    case LVN_KEYDOWN:
        CommitEditors();
        return;
    default: return;
    }
}
