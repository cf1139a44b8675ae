/*
 * Edits one channel table on a property page, with a channel list, twelve preset boxes and, for
 * one band, area texts. List row i always stands for record i, and a preset box entry carries the
 * position of its record, so boxes must be refilled when records or their enabled state change.
 * Names and enabled states go into the table at once, while area texts, preset choices and the
 * current channel follow on apply. Optional functions in Tunvisk.dll supply names and presets
 * through the station_ block; without them the page still scans and edits.
 */
#include "channelpage.h"
#include "encoderlib.h"
#include "libstate.h"
#include "picturefile.h"
#include "strings.h"
#include "WindowHelpers.h"
#include <commctrl.h>
#include <cstdio>
#include <cstring>

namespace brakel {

namespace {
// The ids are not consecutive, so a box is looked up through this table instead of being
// calculated.
const UINT kPresetIds[12] = {3115, 3127, 3128, 3129, 3130, 3131,
                             3132, 3133, 3134, 3135, 3136, 3137};
// The order must match area_ and the three text fields at the start of station_.
const UINT kAreaTexts[3] = {3123, 3125, 3124};  // Group, Prefecture, Receive

std::string FixedText(const char *p, size_t n)
{
    // A field filled to its last byte has no NUL, so the length is bounded by the field size.
    return std::string(p, strnlen(p, n));
}

void SetName(ChannelRecord *r, const char *text)
{
    memset(r->name, 0, sizeof r->name);
    // Copies at most one byte less than the field, so the cleared last byte remains as the NUL.
    memcpy(r->name, text, strnlen(text, sizeof r->name - 1));
}

// The media suite's folder ("Path" of its machine key, else the program's), with a backslash.
std::string SuiteFolder()
{
    std::string path;
    if (!RegReadString(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\Pavilo", "Path", &path) ||
        path.empty()) {
        char exe[MAX_PATH] = "";
        GetModuleFileNameA(nullptr, exe, MAX_PATH);
        path = FolderOfPath(exe);
    }
    return AddBackslash(path);
}
}  // namespace

// Loads the helper DLL from the suite's folder or, failing that, from the library's own, and
// expects the preset file beside it.
CTunerChannelPage::CTunerChannelPage(CChannelTable *table, int client)
    : CBasePropPage(IDD, LibraryModule() ? LibraryModule() : GetModuleHandleA(nullptr)),
      table_(table), client_(client), bandCode_(BandCodeOfTag(table->Tag()))
{
    std::string folder = SuiteFolder();
    tunvisk_ = LoadLibraryA((folder + "Tunvisk.dll").c_str());
    if (!tunvisk_) {
        folder = LibraryFolder();
        tunvisk_ = LoadLibraryA((folder + "Tunvisk.dll").c_str());
    }
    iniPath_ = folder + "PresetTbl.ini";
    if (tunvisk_) {
        SetIniFileFn setIni = Tunvisk<SetIniFileFn>("Tunvisk_SetIniFile");
        // A DLL that does not accept the preset file is released and forgotten, so the page then
        // works as if it were absent.
        if (!setIni || setIni(iniPath_.c_str()) == 0) {
            FreeLibrary(tunvisk_);
            tunvisk_ = nullptr;
        }
    }
}

CTunerChannelPage::~CTunerChannelPage()
{
    if (tunvisk_) FreeLibrary(tunvisk_);
    if (images_) ImageList_Destroy(images_);
}

HWND CTunerChannelPage::PresetBox(int k) const
{
    // Presets are numbered 1 to 12 throughout the page, hence the shift to the table's 0-based
    // index.
    return GetDlgItem(hwnd, kPresetIds[k - 1]);
}

void CTunerChannelPage::OnInitDialog()
{
    HWND list = List();
    ListView_SetExtendedListViewStyle(list, LVS_EX_GRIDLINES | LVS_EX_SUBITEMIMAGES |
                                                LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP);
    images_ = ImageList_Create(16, 16, ILC_COLOR24 | ILC_MASK, 2, 2);
    HBITMAP bitmap = LoadBitmapA(Module(), MAKEINTRESOURCEA(3017));
    if (bitmap) {
        // Magenta pixels in the bitmap become transparent.
        lockImage_ = ImageList_AddMasked(images_, bitmap, RGB(255, 0, 255));
        DeleteObject(bitmap);
    }
    ListView_SetImageList(list, images_, LVSIL_SMALL);
    int32_t widths[3] = {0, 0, 0};
    ReadSettingBinary(FixedText(table_->Tag(), 4).c_str(), "column", widths, sizeof widths);
    const int formats[3] = {LVCFMT_LEFT, LVCFMT_RIGHT, LVCFMT_RIGHT};
    for (int i = 0; i < 3; ++i) {
        std::wstring title = LoadLibStringW(32821 + i);
        LVCOLUMNW c{};
        c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
        c.fmt = formats[i];
        // Uses the width saved by OnApplyPage; with none stored, 16 pixels for each character of
        // the title, so four characters give 64.
        c.cx = widths[i] > 0 ? widths[i] : 16 * (int)title.size();
        c.pszText = &title[0];
        c.iSubItem = i;
        SendMessageW(list, LVM_INSERTCOLUMNW, i, (LPARAM)&c);
    }
    ShowArea();
    if (!table_->records.empty()) {
        EnablePresets(true);
        for (int k = 1; k <= 12; ++k) FillPresetBox(k);
        FillList();
        SetFocus(list);
    } else {
        // With no records there is nothing to assign or lock, so these controls stay disabled
        // until a scan fills the table.
        EnablePresets(false);
        EnableItem(hwnd, 3003, false);
    }
}

void CTunerChannelPage::ShowArea()
{
    bool japanese = PRIMARYLANGID(GetSystemDefaultLangID()) == LANG_JAPANESE;
    GetChannelFn getChannel = Tunvisk<GetChannelFn>("Tunvisk_GetChannel");
    // The area texts need the band with code 1, a Japanese system and the DLL function. Otherwise
    // their controls are hidden and area_ is not filled here, which Scan later uses to choose how
    // presets are assigned.
    if (bandCode_ == 1 && japanese && getChannel) {
        area_[0] = table_->group;
        area_[1] = table_->prefecture;
        area_[2] = table_->receive;
        for (int i = 0; i < 3; ++i) SetDlgItemTextA(hwnd, kAreaTexts[i], area_[i].c_str());
        // Loads the station_ block for the saved prefecture and receiving area; the preset and
        // name lookups read it afterwards.
        getChannel(area_[1].c_str(), area_[2].c_str(), station_);
        return;
    }
    for (int id : {3014, 3123, 3125, 3124, 3122}) ShowItem(hwnd, id, false);
}

void CTunerChannelPage::EnablePresets(bool enable)
{
    for (int k = 1; k <= 12; ++k) EnableWindow(PresetBox(k), enable);
}

void CTunerChannelPage::SetRow(int item, const ChannelRecord &r, bool insert)
{
    HWND list = List();
    std::string name = FixedText(r.name, sizeof r.name), label = FixedText(r.label, sizeof r.label);
    // A name that merely repeats the label is shown as blank, which leaves the record itself
    // untouched.
    if (name == label) name.clear();
    LVITEMA it{};
    it.mask = LVIF_TEXT | LVIF_IMAGE;
    it.iItem = item;
    it.pszText = const_cast<char *>(name.c_str());
    // The lock image marks an enabled record; -1 shows none.
    it.iImage = r.enabled ? lockImage_ : -1;
    SendMessageA(list, insert ? LVM_INSERTITEMA : LVM_SETITEMA, 0, (LPARAM)&it);
    ListView_SetItemText(list, item, 1, const_cast<char *>(label.c_str()));
    char freq[32];
    // Converts kHz to MHz with up to six significant digits: 91250 is shown as 91.25.
    snprintf(freq, sizeof freq, "%.6g", r.frequencyKHz * 0.001);
    ListView_SetItemText(list, item, 2, freq);
}

void CTunerChannelPage::FillList()
{
    HWND list = List();
    ListView_DeleteAllItems(list);
    for (size_t i = 0; i < table_->records.size(); ++i) SetRow((int)i, table_->records[i], true);
}

void CTunerChannelPage::FillPresetBox(int k)
{
    HWND box = PresetBox(k);
    SendMessageA(box, CB_RESETCONTENT, 0, 0);
    std::string unknown = LoadLibString(32808);
    int first = (int)SendMessageA(box, CB_ADDSTRING, 0, (LPARAM)unknown.c_str());
    // The "unknown" entry carries -1 instead of a record position. Other code takes it to be entry
    // 0, so the boxes must not be sorted.
    SendMessageA(box, CB_SETITEMDATA, first, (LPARAM)-1);
    SendMessageA(box, CB_SETCURSEL, first, 0);
    int assigned = table_->presets[k - 1];  // the channel (1-based position) of preset k
    for (size_t i = 0; i < table_->records.size(); ++i) {
        const ChannelRecord &r = table_->records[i];
        // Disabled records are not offered as presets, which is why SetLock refills the boxes.
        if (!r.enabled) continue;
        char text[160];
        snprintf(text, sizeof text, "[%u] %s", (unsigned)r.channel,
                 FixedText(r.name, sizeof r.name).c_str());
        int at = (int)SendMessageA(box, CB_ADDSTRING, 0, (LPARAM)text);
        if (at < 0) continue;  // skipped; the next record is added
        SendMessageA(box, CB_SETITEMDATA, at, (LPARAM)i);
        if (assigned != 0 && r.channel == assigned) SendMessageA(box, CB_SETCURSEL, at, 0);
    }
}

void CTunerChannelPage::RefreshPresetsKeeping()
{
    for (int k = 1; k <= 12; ++k) {
        HWND box = PresetBox(k);
        char text[160] = "";
        int sel = (int)SendMessageA(box, CB_GETCURSEL, 0, 0);
        // The choice is remembered by its text, because refilling can move entries and discards
        // their data. If the text is not found again, the box falls back to entry 0.
        if (sel >= 0) SendMessageA(box, CB_GETLBTEXT, sel, (LPARAM)text);
        FillPresetBox(k);
        int at = (int)SendMessageA(box, CB_FINDSTRINGEXACT, (WPARAM)-1, (LPARAM)text);
        SendMessageA(box, CB_SETCURSEL, at >= 0 ? at : 0, 0);
    }
}

// Selects the entry of the record at position index in box k; false when it has none.
static bool SelectPresetRecord(HWND box, size_t index)
{
    int n = (int)SendMessageA(box, CB_GETCOUNT, 0, 0);
    // Starts after entry 0, which stands for no record.
    for (int i = 1; i < n; ++i)
        if ((size_t)SendMessageA(box, CB_GETITEMDATA, i, 0) == index) {
            SendMessageA(box, CB_SETCURSEL, i, 0);
            return true;
        }
    return false;
}

void CTunerChannelPage::RefreshPresetsFromArea()
{
    GetAllocChannelFn alloc = Tunvisk<GetAllocChannelFn>("Tunvisk_GetAllocChannel");
    for (int k = 1; k <= 12; ++k) {
        FillPresetBox(k);
        SendMessageA(PresetBox(k), CB_SETCURSEL, 0, 0);
        int channel = 0;
        char name[256] = "";
        // Channel numbers count from 1 and records from 0, so channel 8 is record 7. Numbers
        // outside the table are passed over, and a disabled record has no entry to select, so the
        // box stays on entry 0.
        if (alloc && alloc(station_, k, &channel, name) && channel >= 1 &&
            channel <= (int)table_->records.size())
            SelectPresetRecord(PresetBox(k), (size_t)channel - 1);
    }
}

void CTunerChannelPage::ApplyAreaNames()
{
    GetAllocChannelFn alloc = Tunvisk<GetAllocChannelFn>("Tunvisk_GetAllocChannel");
    // Without the DLL function, names and enabled states stay as they are.
    if (!alloc) return;
    for (int k = 1; k <= 12; ++k) {
        int channel = 0;
        char name[256] = "";
        if (!alloc(station_, k, &channel, name) || channel < 1 ||
            channel > (int)table_->records.size())
            continue;
        ChannelRecord &r = table_->records[channel - 1];
        SetName(&r, name);
        // Enabled here so that RefreshPresetsFromArea, called next by both callers, finds the
        // record in the boxes.
        r.enabled = 1;
        SetRow(channel - 1, r, false);
    }
}

int CTunerChannelPage::SelectedRecord() const
{
    int item = ListView_GetNextItem(List(), -1, LVNI_SELECTED);
    // Also checked against the table, so callers can use the result as an index; -1 means no
    // usable selection.
    return item >= 0 && item < (int)table_->records.size() ? item : -1;
}

void CTunerChannelPage::SetLock(bool enabled)
{
    int i = SelectedRecord();
    if (i < 0) return;
    ChannelRecord &r = table_->records[i];
    r.enabled = enabled ? 1 : 0;
    CheckDlgButton(hwnd, 3003, enabled ? BST_CHECKED : BST_UNCHECKED);
    SetRow(i, r, false);
    // Comes after the state is stored, because the refill reads it to decide which records to
    // offer.
    RefreshPresetsKeeping();
}

void CTunerChannelPage::OnItemChanged(const NMLISTVIEW *n)
{
    if (!(n->uChanged & LVIF_STATE)) return;
    int i = SelectedRecord();
    EnableItem(hwnd, 3003, i >= 0);
    if (i < 0) return;
    // Tunes when a row changes from unselected to selected. Other state changes, such as moving
    // the focus, do not tune the channel again.
    if ((n->uNewState & LVIS_SELECTED) && !(n->uOldState & LVIS_SELECTED) && n->iItem == i)
        TuneRecord(client_, &table_->records[i], bandCode_);
    CheckDlgButton(hwnd, 3003, table_->records[i].enabled ? BST_CHECKED : BST_UNCHECKED);
}

void CTunerChannelPage::OnDoubleClick()
{
    int i = SelectedRecord();
    if (i < 0) return;
    ChannelRecord &r = table_->records[i];
    TuneRecord(client_, &r, bandCode_);
    // With Ctrl held, a double click tunes the channel and does not open the detail dialog.
    if (GetKeyState(VK_CONTROL) < 0) return;
    CChannelDetailDialog detail(&r, client_);
    if (detail.Run(hwnd) == IDOK) {
        SetRow(i, r, false);
        RefreshPresetsKeeping();
    }
}

void CTunerChannelPage::SelectLocation()
{
    SelectWizardFn wizard = Tunvisk<SelectWizardFn>("Tunvisk_SelectWizard");
    // Any result other than 12325 leaves the area, names and presets unchanged.
    if (!wizard || wizard(hwnd, area_[0].c_str(), station_) != 12325) return;
    for (int i = 0; i < 3; ++i) {
        // The block starts with three 15-byte texts at offsets 0, 15 and 30, and a full one may
        // lack its NUL.
        area_[i] = FixedText(reinterpret_cast<const char *>(station_) + 15 * i, 15);
        SetDlgItemTextA(hwnd, kAreaTexts[i], area_[i].c_str());
    }
    for (size_t i = 0; i < table_->records.size(); ++i) {
        // All names are cleared first, so stations of the former area do not stay on channels the
        // new one does not name.
        memset(table_->records[i].name, 0, sizeof table_->records[i].name);
        SetRow((int)i, table_->records[i], false);
    }
    ApplyAreaNames();
    RefreshPresetsFromArea();
}

void CTunerChannelPage::Scan()
{
    HWND list = List();
    Video_Parameter video{};
    // -1 means there is nothing to restore. The video input is recorded when it has to be changed
    // for the scan and is set back at the end.
    restoreInput_ = -1;
    if (EncCall(ENC_Get_Video_Parameter, client_, &video) == 0 && video.input != 2) {
        restoreInput_ = video.input;
        video.input = 2;
        EncCall(ENC_Set_Video_Parameter, client_, &video);
    }
    for (int k = 1; k <= 12; ++k) SendMessageA(PresetBox(k), CB_RESETCONTENT, 0, 0);
    EnablePresets(false);
    ListView_DeleteAllItems(list);
    EnableWindow(list, FALSE);
    // 0 stands for no channel, so the old assignments are not selected when the boxes are
    // refilled.
    memset(table_->presets, 0, sizeof table_->presets);

    Audio_Parameter audio{};
    bool audioChanged = false;
    if (EncCall(ENC_Get_Audio_Parameter, client_, &audio) == 0 && audio.inputSelect == 0) {
        audio.inputSelect = 1;
        // The audio input is put back later only if this change succeeded.
        audioChanged = EncCall(ENC_Set_Audio_Parameter, client_, &audio) == 0;
    }

    table_->records.clear();
    int count = 0;
    // Without a count the progress range is empty and stays at 0 percent, but the scan still runs.
    if (EncCall(TUNER_GET_ChannelCount, client_, bandCode_, &count) != 0) count = 0;
    HWND owner = GetAncestor(hwnd, GA_ROOT);
    progress_.Open(hwnd, 0, count);
    // The scan pumps messages, so the property sheet is disabled to keep the user from changing
    // the table or starting a second scan meanwhile.
    EnableWindow(owner, FALSE);
    // Turns tuner codes 1, 2 and 4 into record bands 0, 1 and 2, which BandCodeOfRecordBand
    // reverses.
    const int band = bandCode_ == 1 ? 0 : bandCode_ == 2 ? 1 : 2;
    // Without a channel count the tuner alone ends the scan; the limit ends a tuner that never
    // does.
    for (int n = 1; n <= kScanLimit; ++n) {
        // Lets the progress window repaint and receive a click on Cancel while this loop holds the
        // thread.
        PumpMessages();
        progress_.SetPos(n - 1);
        Tuner_Channel_Info info{};
        if (EncCall(TUNER_SELECT_Channel, client_, n, bandCode_ | 0x20, &info,
                    (const char *)nullptr) != 0)
            break;
        ChannelRecord r{};
        r.size = sizeof r;
        // The tuner's block goes in right after the record's 4-byte size, the same offset
        // TuneRecord relies on.
        memcpy(reinterpret_cast<BYTE *>(&r) + 4, &info, sizeof info);
        r.band = band;
        table_->records.push_back(r);
        PumpMessages();
        // Tested after the record is added, so cancelling keeps the channels found up to then.
        if (progress_.TakeCancel()) break;
    }

    FillList();
    if (!table_->records.empty()) {
        // Selecting the first row sends a change notification, through which OnItemChanged tunes
        // that channel.
        ListView_SetItemState(list, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    }
    ApplyAreaNames();
    RefreshPresetsFromArea();
    // Reads the parameters again so that just the input is put back and the other values stay
    // current.
    if (audioChanged && EncCall(ENC_Get_Audio_Parameter, client_, &audio) == 0) {
        audio.inputSelect = 0;
        EncCall(ENC_Set_Audio_Parameter, client_, &audio);
    }
    EnableWindow(list, TRUE);
    EnablePresets(true);
    if (area_[0].empty() && area_[1].empty() && area_[2].empty())
        for (size_t i = 0; i < table_->records.size(); ++i) {
            const ChannelRecord &r = table_->records[i];
            // With no area chosen, an enabled channel from 1 to 12 goes to the preset of the same
            // number: channel 4 to preset 4.
            if (r.enabled && r.channel >= 1 && r.channel <= 12)
                SelectPresetRecord(PresetBox(r.channel), i);
        }
    if (restoreInput_ >= 0 && EncCall(ENC_Get_Video_Parameter, client_, &video) == 0) {
        video.input = restoreInput_;
        EncCall(ENC_Set_Video_Parameter, client_, &video);
    }
    restoreInput_ = -1;
    // Enabled before the progress window closes; otherwise Windows could activate another
    // program's window.
    EnableWindow(owner, TRUE);
    progress_.Close();
    SetFocus(list);
}

void CTunerChannelPage::OnApplyPage()
{
    table_->group = area_[0];
    table_->prefecture = area_[1];
    table_->receive = area_[2];
    int i = SelectedRecord();
    if (i >= 0) table_->current = table_->records[i];
    for (int k = 1; k <= 12; ++k) {
        HWND box = PresetBox(k);
        int sel = (int)SendMessageA(box, CB_GETCURSEL, 0, 0);
        // Entry 0 and an empty selection both give -1, which is stored as 0.
        LRESULT index = sel > 0 ? SendMessageA(box, CB_GETITEMDATA, sel, 0) : -1;
        // Stores the channel number found in the record and not the position in the list;
        // FillPresetBox compares against that number.
        table_->presets[k - 1] = index >= 0 && index < (LRESULT)table_->records.size()
                                     ? (uint8_t)table_->records[index].channel
                                     : 0;
    }
    int32_t widths[3];
    for (int c = 0; c < 3; ++c) widths[c] = ListView_GetColumnWidth(List(), c);
    WriteSettingBinary(FixedText(table_->Tag(), 4).c_str(), "column", widths, sizeof widths);
}

void CTunerChannelPage::OnCommand(UINT id, UINT code)
{
    switch (id) {
    case 2998: Scan(); break;
    case 3003:
        // A click passes on the state the box now shows, whereas the space key in the list passes
        // the opposite.
        if (code == BN_CLICKED) SetLock(IsDlgButtonChecked(hwnd, 3003) == BST_CHECKED);
        break;
    case 3122: SelectLocation(); break;
    default: break;
    }
}

void CTunerChannelPage::OnNotify(UINT controlId, NMHDR *header)
{
    // Tested before the control id, because apply comes from the property sheet and not from the
    // list.
    if (header->code == PSN_APPLY) {
        OnApplyPage();
        return;
    }
    if (controlId != 3010) {
        CBasePropPage::OnNotify(controlId, header);
        return;
    }
    switch (header->code) {
    case LVN_ITEMCHANGED: OnItemChanged(reinterpret_cast<NMLISTVIEW *>(header)); break;
    case LVN_ENDLABELEDITA: {
        auto *d = reinterpret_cast<NMLVDISPINFOA *>(header);
        // A null text means the user cancelled the label edit.
        if (!d->item.pszText || d->item.iItem < 0 ||
            d->item.iItem >= (int)table_->records.size())
            break;
        ChannelRecord &r = table_->records[d->item.iItem];
        SetName(&r, d->item.pszText);
        SetRow(d->item.iItem, r, false);
        RefreshPresetsKeeping();
        break;
    }
    case LVN_KEYDOWN:
        if (reinterpret_cast<NMLVKEYDOWN *>(header)->wVKey == VK_SPACE && SelectedRecord() >= 0)
            SetLock(IsDlgButtonChecked(hwnd, 3003) != BST_CHECKED);
        break;
    case NM_DBLCLK: OnDoubleClick(); break;
    case NM_KILLFOCUS: RefreshPresetsKeeping(); break;
    default: break;
    }
}

}  // namespace brakel
