/*
 * Runs a property sheet that adjusts one card's picture while it is open, then either stores the
 * outcome in the registry or puts the card back. Each page takes a snapshot of the card in
 * OnInitDialog; slider moves go straight to the card, PSN_APPLY leads to Store and PSN_RESET to
 * Restore. The input page also edits the chip record by reading it whole, changing fields and
 * writing it back, and InputCheck brings that record into line with the selected input. SheetProc
 * repeats the check on activation, finding its sheet through g_sheet, which RunSheet sets before
 * the window exists.
 */
#include "videoparamsheet.h"
#include "encoderlib.h"
#include "inifile.h"
#include "libstate.h"
#include "paramfile.h"
#include "picturefile.h"
#include "strings.h"
#include "userio.h"
#include <commctrl.h>
#include <cstring>

namespace brakel {

namespace {

HINSTANCE Resources()
{
    // Without a library module the resources come from the running program itself, which is what a
    // null name gives.
    return LibraryModule() ? LibraryModule() : GetModuleHandleA(nullptr);
}

// One row ties a picture control's type number for the card to its dialog items, its registry
// value name (value) and its parameter file key (key).
struct PictureControl {
    int type;
    UINT slider, text, label;
    const char *value, *key;
};
// Row i belongs to controls_[i], and the loops below run over exactly six rows, so both arrays
// must grow together. The type is not the index: row 5 has type 256.
const PictureControl kControls[6] = {
    {1, 4001, 3006, 3160, "InputBrightness", "Brightness"},
    {2, 4003, 3008, 3162, "InputHue", "Hue"},
    {4, 4002, 3007, 3161, "InputContrast", "Contrast"},
    {8, 4004, 3009, 3163, "InputSaturation", "Saturation"},
    {16, 4005, 3010, 3164, "InputSharpness", "Sharpness"},
    {256, 4008, 3011, 3168, "InputFilter", "Filter"},
};

void SetDword(HKEY k, const char *name, DWORD v)
{
    // The value is stored as raw 32 bits, so a negative setting cast by the caller survives: -1
    // becomes 0xFFFFFFFF and reads back as -1 through an int.
    RegSetValueExA(k, name, 0, REG_DWORD, (const BYTE *)&v, sizeof v);
}

// The recorder key of the card's input, created for writing; the base key when the input cannot
// be read or is above 3 (null when that cannot be opened either).
HKEY OpenInputKeyForWriting(int client)
{
    Video_Parameter vp{};
    HKEY k = nullptr;
    // The range test comes before the name is chosen, because the choice below sends everything
    // except 0 and 1 to TUNER; inputs 2 and 3 therefore share one key.
    if (EncCall(ENC_Get_Video_Parameter, client, &vp) == 0 && vp.input >= 0 && vp.input <= 3) {
        const char *sub = vp.input == 0 ? "COMPOSITE" : vp.input == 1 ? "SVIDEO" : "TUNER";
        if (RegCreateKeyExA(HKEY_CURRENT_USER, (std::string(kRecorderKey) + "\\" + sub).c_str(), 0,
                            nullptr, 0, KEY_WRITE, nullptr, &k, nullptr) == ERROR_SUCCESS)
            return k;
    }
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kRecorderKey, 0, nullptr, 0, KEY_WRITE, nullptr, &k,
                        nullptr) == ERROR_SUCCESS)
        return k;
    return nullptr;
}

// Opens without creating, so the result is null when the key does not exist. The caller closes the
// handle.
HKEY OpenBaseKey()
{
    HKEY k = nullptr;
    return RegOpenKeyExA(HKEY_CURRENT_USER, kRecorderKey, 0, KEY_WRITE, &k) == ERROR_SUCCESS ? k
                                                                                              : nullptr;
}

}  // namespace

// ---- Overlay page -------------------------------------------------------------------------

CVideoParamOverlayPage::CVideoParamOverlayPage(int client)
    : CPicturePage(IDD, Resources()), client_(client)
{}

// Changes the page only. TBM_SETPOS sends no scroll message, so showing values does not write them
// back to the card through OnHScroll.
void CVideoParamOverlayPage::Show(const Overlay_Parameter &p)
{
    SendDlgItemMessageA(hwnd, 4001, TBM_SETPOS, TRUE, p.brightness);
    SendDlgItemMessageA(hwnd, 4002, TBM_SETPOS, TRUE, p.contrast);
    SendDlgItemMessageA(hwnd, 4004, TBM_SETPOS, TRUE, p.saturation);
    SetItemNumber(hwnd, 3006, p.brightness);
    SetItemNumber(hwnd, 3007, p.contrast);
    SetItemNumber(hwnd, 3009, p.saturation);
}

void CVideoParamOverlayPage::OnInitDialog()
{
    // Snapshot for Restore, taken before any slider can move. Store does not refresh it, so
    // Restore goes back to the state at opening.
    EncCall(ENC_Get_Overlay_Parameter, client_, &restore_);
    // The ranges are set before Show, since a trackbar limits a position to the range it has at
    // that moment.
    SendDlgItemMessageA(hwnd, 4001, TBM_SETRANGE, FALSE, MAKELPARAM(0, 255));
    SendDlgItemMessageA(hwnd, 4002, TBM_SETRANGE, FALSE, MAKELPARAM(0, 127));
    SendDlgItemMessageA(hwnd, 4004, TBM_SETRANGE, FALSE, MAKELPARAM(0, 127));
    Show(restore_);
}

void CVideoParamOverlayPage::OnHScroll(HWND control, UINT, int position)
{
    Overlay_Parameter p{};
    // The card takes the three values as one record, so the current one is read first and the two
    // that were not moved go back unchanged.
    EncCall(ENC_Get_Overlay_Parameter, client_, &p);
    switch (GetDlgCtrlID(control)) {
    case 4001: p.brightness = position, SetItemNumber(hwnd, 3006, position); break;
    case 4002: p.contrast = position, SetItemNumber(hwnd, 3007, position); break;
    case 4004: p.saturation = position, SetItemNumber(hwnd, 3009, position); break;
    default: return;
    }
    EncCall(ENC_Set_Overlay_Parameter, client_, &p);
}

void CVideoParamOverlayPage::Restore()
{
    EncCall(ENC_Set_Overlay_Parameter, client_, &restore_);
    Show(restore_);
}

void CVideoParamOverlayPage::Store()
{
    Overlay_Parameter p{};
    // Reads the card and not the sliders, as each move has already been sent there. When the read
    // fails nothing is written and the earlier stored values remain.
    if (EncCall(ENC_Get_Overlay_Parameter, client_, &p) != 0) return;
    HKEY k = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kRecorderKey, 0, nullptr, 0, KEY_WRITE, nullptr, &k,
                        nullptr) != ERROR_SUCCESS)
        return;
    SetDword(k, "OverlayBrightness", (DWORD)p.brightness);
    SetDword(k, "OverlayContrast", (DWORD)p.contrast);
    SetDword(k, "OverlaySaturation", (DWORD)p.saturation);
    RegCloseKey(k);
}

void CVideoParamOverlayPage::OnCommand(UINT id, UINT)
{
    if (id == 4000) {
        // These defaults reach the card and the sliders but not the registry; that waits for
        // Store, and Restore can still undo them.
        Overlay_Parameter d{124, 62, 72};
        EncCall(ENC_Set_Overlay_Parameter, client_, &d);
        Show(d);
    } else if (id == 4009) {
        Restore();
    }
}

// Turns the sheet's outcome into the two operations a page supplies. Only these two notifications
// are taken here; the rest go to the base class.
void CPicturePage::OnNotify(UINT controlId, NMHDR *header)
{
    if (header->code == PSN_APPLY)
        Store();
    else if (header->code == PSN_RESET)
        Restore();
    else
        CBasePropPage::OnNotify(controlId, header);
}

// ---- Input page ---------------------------------------------------------------------------

CVideoParamInputPage::CVideoParamInputPage(int client)
    : CPicturePage(IDD, Resources()), client_(client)
{}

// The record is cleared first, so a failed read does not leave the caller with uninitialised
// fields. Callers change single fields of a successful read and write the whole record back.
bool CVideoParamInputPage::ReadChip(MN673794_Parameter *chip)
{
    *chip = MN673794_Parameter{};
    return EncCall(ENC_Get_MN673794_Parameter, client_, chip) == 0;
}

bool CVideoParamInputPage::VideoProcessingEnabled() const
{
    // The enabled state of item 4073 serves as the flag: OnInitDialog disables it when the board
    // lacks bit 0x2000.
    return IsWindowEnabled(GetDlgItem(hwnd, 4073)) != FALSE;
}

// Moves slider i and its number together. With toCard false only the page changes, as at opening,
// when the value has just come from the card; an unsupported control is not sent in either case.
void CVideoParamInputPage::SetSlider(int i, int value, bool toCard)
{
    SendDlgItemMessageA(hwnd, kControls[i].slider, TBM_SETPOS, TRUE, value);
    SetItemNumber(hwnd, kControls[i].text, value);
    if (toCard && controls_[i].valid)
        EncCall(ENC_Set_Video_Parameter_Ex, client_, kControls[i].type, value);
}

// The index counts from IDC_PROC_NONE: 0 selects that button and 3 selects IDC_PROC_NR_HIGH, so
// the four ids must stay consecutive.
void CVideoParamInputPage::ShowChip(int index, bool ghost)
{
    CheckRadioIndex(hwnd, IDC_PROC_NONE, IDC_PROC_NR_HIGH, index);
    CheckDlgButton(hwnd, 4075, ghost ? BST_CHECKED : BST_UNCHECKED);
}

void CVideoParamInputPage::OnInitDialog()
{
    SendDlgItemMessageA(hwnd, 3145, BM_SETIMAGE, IMAGE_ICON,
                        (LPARAM)LoadIconA(Module(), MAKEINTRESOURCEA(3043)));
    SendDlgItemMessageA(hwnd, 3144, BM_SETIMAGE, IMAGE_ICON,
                        (LPARAM)LoadIconA(Module(), MAKEINTRESOURCEA(3044)));
    for (int i = 0; i < 6; ++i) {
        Control &c = controls_[i];
        const PictureControl &pc = kControls[i];
        HWND slider = GetDlgItem(hwnd, pc.slider);
        // The tests run in order, so the range is looked at only after a successful read. A range
        // such as 0 to -1 makes the control invalid, while a single-value range is accepted.
        c.valid = EncCall(ENC_Get_Video_Parameter_Range_Ex, client_, pc.type, &c.range) == 0 &&
                  c.range.supported == 1 && c.range.maximum >= c.range.minimum;
        if (!c.valid) {
            SendMessageA(slider, TBM_SETRANGE, FALSE, MAKELPARAM(0, 0));
            c.restore = 0;
            // Disabling the slider also takes the control out of Defaults, Restore, Load and
            // Store, which skip disabled sliders.
            for (UINT id : {pc.label, pc.slider, pc.text}) EnableItem(hwnd, id, false);
        } else {
            // The two ends are set separately because TBM_SETRANGE packs both into 16-bit halves,
            // while these messages carry a full value each.
            SendMessageA(slider, TBM_SETRANGEMIN, FALSE, c.range.minimum);
            SendMessageA(slider, TBM_SETRANGEMAX, FALSE, c.range.maximum);
            int value = 0;
            if (EncCall(ENC_Get_Video_Parameter_Ex, client_, pc.type, &value) != 0) value = 0;
            c.restore = value;
        }
        SetSlider(i, c.restore, false);
    }
    folder_ = ReadSettingString("Scheduler", "ParamFolder", false);
    // Starting from 0 makes any bit that is not filled in count as an absent feature.
    uint32_t flags = 0;
    ReadBoardFlags(client_, &flags);
    ghostSupported_ = (flags & 0x10000) != 0;
    if (!ghostSupported_) EnableItem(hwnd, 4075, false);
    // Bit 0x2000 governs the processing buttons and bit 0x10000 the ghost box, independently. With
    // flags 0x10000 alone noChip_ is set and the buttons are disabled, yet the chip is still read
    // below for the ghost box.
    if (!(flags & 0x2000)) {
        noChip_ = true;
        for (UINT id = IDC_PROC_NONE; id <= IDC_PROC_NR_HIGH; ++id) EnableItem(hwnd, id, false);
        EnableItem(hwnd, 4073, false);
    }
    if (flags & (0x10000 | 0x2000)) {
        MN673794_Parameter chip;
        if (ReadChip(&chip)) {
            int index = ProcessingIndexOf(chip.ycMode, chip.reg3c, chip.reg3d);
            // A register combination that matches no button is shown as the first one. The chip is
            // not altered by that, and the raw values are kept below, so Restore can write back
            // exactly what was found.
            ShowChip(index < 0 ? 0 : index, chip.ghostReducer != 0);
            restoreMode_ = chip.ycMode;
            restore3c_ = chip.reg3c;
            restore3d_ = chip.reg3d;
            restoreGhost_ = chip.ghostReducer;
            chipRestoreValid_ = true;
        }
        // Comes after the snapshot, so a correction made by the check does not replace the values
        // found at opening.
        InputCheck();
    }
}

void CVideoParamInputPage::InputCheck()
{
    if (noChip_ || !hwnd) return;
    Video_Parameter vp{};
    bool video = EncCall(ENC_Get_Video_Parameter, client_, &vp) == 0;
    MN673794_Parameter chip;
    // Mode 1 is withdrawn when the standard is 1 or the input is 1. For example, mode 1 with input
    // 1 selects the first button and writes mode 0 to the chip; a failed read of the input changes
    // nothing here.
    if (ReadChip(&chip) && chip.ycMode == 1 && video && (vp.standard == 1 || vp.input == 1)) {
        CheckRadioIndex(hwnd, IDC_PROC_NONE, IDC_PROC_NR_HIGH, 0);
        chip.ycMode = 0;
        EncSetChipRecord(client_, chip);
    }
    // When the input cannot be read this button stays available, whereas the ghost box below is
    // disabled, since that one needs a confirmed input 2.
    EnableItem(hwnd, IDC_PROC_YC, !(video && vp.input == 1));
    bool tuner = video && vp.input == 2;
    EnableItem(hwnd, 4075, tuner && ghostSupported_);
    if (!tuner) CheckDlgButton(hwnd, 4075, BST_UNCHECKED);
}

void CVideoParamInputPage::OnHScroll(HWND control, UINT, int position)
{
    int id = GetDlgCtrlID(control);
    // The slider's id is looked up in the table, so scrolling from a control that is not listed
    // has no effect.
    for (int i = 0; i < 6; ++i)
        if (kControls[i].slider == (UINT)id) SetSlider(i, position, true);
}

void CVideoParamInputPage::Defaults()
{
    for (int i = 0; i < 6; ++i)
        if (controls_[i].valid && IsWindowEnabled(GetDlgItem(hwnd, kControls[i].slider)))
            SetSlider(i, controls_[i].range.defaultValue, true);
    // The defaults are Y/C separation without ghost reduction, on the chip and on the page.
    MN673794_Parameter chip;
    // The record is read first so that the fields not set here, reg3c and reg3d among them, are
    // written back as they were.
    if (ReadChip(&chip)) {
        chip.ycMode = 1;
        chip.ghostReducer = 0;
        EncSetChipRecord(client_, chip);
    }
    ShowChip(1, false);
    // Must follow the writes: with input 1 the mode 1 just set is taken back to 0 here and its
    // button is disabled.
    InputCheck();
}

void CVideoParamInputPage::Restore()
{
    // Without a successful chip read at opening there is nothing to go back to, so the chip part
    // is skipped and only the sliders are restored.
    if (chipRestoreValid_) {
        int index = ProcessingIndexOf(restoreMode_, restore3c_, restore3d_);
        ShowChip(index < 0 ? 0 : index, restoreGhost_ != 0);
        MN673794_Parameter chip;
        if (ReadChip(&chip)) {
            chip.ycMode = restoreMode_;
            chip.reg3c = restore3c_;
            chip.reg3d = restore3d_;
            chip.ghostReducer = restoreGhost_;
            EncSetChipRecord(client_, chip);
        }
    }
    for (int i = 0; i < 6; ++i)
        if (controls_[i].valid && IsWindowEnabled(GetDlgItem(hwnd, kControls[i].slider)))
            SetSlider(i, controls_[i].restore, true);
    // The input may have changed since opening, so the old mode is checked against the present
    // one.
    InputCheck();
}

void CVideoParamInputPage::Load()
{
    std::string path;
    // Leaving here, or at either message below, keeps the card, the page and the remembered folder
    // unchanged, because every test comes before the first write.
    if (!ChooseParamFile(hwnd, false, folder_, &path)) return;
    if (!ParamFileUsable(path)) {
        ShowUserMessage(hwnd, LoadLibString(32850), MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    if (!ParamFileSuitsBoard(path, !noChip_)) {
        ShowUserMessage(hwnd, LoadLibString(32928), MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    const char *f = path.c_str();
    for (int i = 0; i < 6; ++i) {
        if (!controls_[i].valid || !IsWindowEnabled(GetDlgItem(hwnd, kControls[i].slider)))
            continue;
        // A key absent from the file falls back to the control's own default, not to the present
        // position. The chip fields further down fall back to the chip's current values instead.
        int def = controls_[i].range.defaultValue;
        int v = kControls[i].type == 4 ? ReadContrastKey(f, def)
                                       : IniGetInt(f, "INPUT", kControls[i].key, def);
        SetSlider(i, v, true);
    }
    MN673794_Parameter chip;
    if (VideoProcessingEnabled() && ReadChip(&chip)) {
        chip.ycMode = IniGetInt(f, "INPUT", "fYcNr", chip.ycMode);
        chip.reg3c = (uint16_t)IniGetUInt(f, "INPUT", "w0x003c", chip.reg3c);
        chip.reg3d = (uint16_t)IniGetUInt(f, "INPUT", "w0x003d", chip.reg3d);
        chip.ghostReducer = IniGetInt(f, "INPUT", "fGR", chip.ghostReducer);
        EncSetChipRecord(client_, chip);
        int index = ProcessingIndexOf(chip.ycMode, chip.reg3c, chip.reg3d);
        ShowChip(index < 0 ? 0 : index, chip.ghostReducer != 0);
    }
    folder_ = FolderOfPath(path);
}

void CVideoParamInputPage::Save()
{
    std::string path;
    if (!ChooseParamFile(hwnd, true, folder_, &path)) return;
    const char *f = path.c_str();
    // Records whether the file was saved with the processing chip present; Load passes the same
    // condition to ParamFileSuitsBoard.
    IniSetString(f, "INPUT", "ParamType", noChip_ ? "0" : "1");
    for (int i = 0; i < 6; ++i) {
        HWND slider = GetDlgItem(hwnd, kControls[i].slider);
        // A disabled slider's position is not a setting of the card, so null is passed in place of
        // a number.
        if (IsWindowEnabled(slider))
            IniSetInt(f, "INPUT", kControls[i].key, (int)SendMessageA(slider, TBM_GETPOS, 0, 0));
        else
            IniSetString(f, "INPUT", kControls[i].key, nullptr);
    }
    MN673794_Parameter chip;
    // The chip's settings are taken from the chip and not from the buttons, which cannot show a
    // register combination outside their four choices.
    if (VideoProcessingEnabled() && ReadChip(&chip)) {
        IniSetInt(f, "INPUT", "fYcNr", chip.ycMode);
        IniSetUInt(f, "INPUT", "w0x003c", chip.reg3c);
        IniSetUInt(f, "INPUT", "w0x003d", chip.reg3d);
        IniSetInt(f, "INPUT", "fGR", chip.ghostReducer);
        EncSetChipRecord(client_, chip);
    } else {
        for (const char *key : {"fYcNr", "w0x003c", "w0x003d", "fGR"})
            IniSetString(f, "INPUT", key, nullptr);
    }
    IniFlush(f);
    folder_ = FolderOfPath(path);
}

void CVideoParamInputPage::Store()
{
    for (int i = 0; i < 6; ++i) {
        Control &c = controls_[i];
        HWND slider = GetDlgItem(hwnd, kControls[i].slider);
        if (!c.valid || !IsWindowEnabled(slider)) continue;
        c.stored = (int)SendMessageA(slider, TBM_GETPOS, 0, 0);
        EncCall(ENC_Set_Video_Parameter_Ex, client_, kControls[i].type, c.stored);
    }
    MN673794_Parameter chip;
    // Either feature is enough: a board with ghost reduction alone has its processing buttons
    // disabled but still has chip values to store.
    bool chipValues = (VideoProcessingEnabled() || IsWindowEnabled(GetDlgItem(hwnd, 4075))) &&
                      ReadChip(&chip);
    // The settings go under the current input's key and under the base key. The first call creates
    // missing keys, including the base key on the path, so it has to run before the second, which
    // only opens. If the first falls back to the base key, the same values are written there
    // twice.
    HKEY keys[2] = {OpenInputKeyForWriting(client_), OpenBaseKey()};
    for (HKEY k : keys) {
        if (!k) continue;
        for (int i = 0; i < 6; ++i) SetDword(k, kControls[i].value, (DWORD)controls_[i].stored);
        if (chipValues) {
            SetDword(k, "fYcNr", (DWORD)chip.ycMode);
            SetDword(k, "w0x003c", chip.reg3c);
            SetDword(k, "w0x003d", chip.reg3d);
            SetDword(k, "fGR", (DWORD)chip.ghostReducer);
        }
        RegCloseKey(k);
    }
    // The folder chosen in Load or Save becomes permanent only here, so Cancel forgets it.
    WriteSettingString("Scheduler", "ParamFolder", folder_.c_str());
}

void CVideoParamInputPage::OnCommand(UINT id, UINT)
{
    switch (id) {
    case 4000: Defaults(); break;
    case 4009: Restore(); break;
    case 3145: Load(); break;
    case 3144: Save(); break;
    case IDC_PROC_NONE:
    case IDC_PROC_YC:
    case IDC_PROC_NR_LOW:
    case IDC_PROC_NR_HIGH: {
        MN673794_Parameter chip;
        if (!ReadChip(&chip)) break;
        // The id's distance from IDC_PROC_NONE is the processing index, 0 to 3. The ghost setting
        // read with the record goes back unchanged.
        ApplyProcessingIndex((int)(id - IDC_PROC_NONE), &chip.ycMode, &chip.reg3c, &chip.reg3d);
        EncSetChipRecord(client_, chip);
        break;
    }
    case 4075: {
        MN673794_Parameter chip;
        if (!ReadChip(&chip)) break;
        chip.ghostReducer = IsDlgButtonChecked(hwnd, 4075) == BST_CHECKED ? 1 : 0;
        EncSetChipRecord(client_, chip);
        break;
    }
    default: break;
    }
}

// ---- Sheet --------------------------------------------------------------------------------

namespace {
// A window procedure receives no object pointer, so the running sheet is kept here. One variable
// means one sheet at a time.
CVideoParamSheet *g_sheet = nullptr;
}

CVideoParamSheet::CVideoParamSheet(int client, DWORD flags, HWND parent)
    : CBasePropSheet(Resources()), caption_(LoadLibString(32844)), overlay_(client),
      input_(client), hasInput_((flags & 0x10) != 0)
{
    Header().hwndParent = parent;
    // The header keeps a pointer into caption_, so the string must stay unchanged while the sheet
    // is in use.
    Header().pszCaption = caption_.c_str();
    if (flags & 0x1) AddPage(&overlay_);
    if (flags & 0x10) AddPage(&input_);
}

CVideoParamSheet::~CVideoParamSheet()
{
    if (g_sheet == this) g_sheet = nullptr;
}

int CVideoParamSheet::RunSheet()
{
    if (PageCount() == 0) return IDCANCEL;
    // Set before Run because SheetProc needs it as soon as OnInitDialog has installed it; with no
    // sheet set, messages would go to DefWindowProcA and bypass the sheet's own procedure.
    g_sheet = this;
    INT_PTR r = Run();
    g_sheet = nullptr;
    // Only a result above 0 counts as OK, so both 0 and the error value -1 become IDCANCEL.
    return r > 0 ? IDOK : IDCANCEL;
}

void CVideoParamSheet::OnInitDialog()
{
    oldProc_ = (WNDPROC)SetWindowLongPtrA(hwnd, GWLP_WNDPROC, (LONG_PTR)SheetProc);
}

LRESULT CALLBACK CVideoParamSheet::SheetProc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    CVideoParamSheet *self = g_sheet;
    if (!self || !self->oldProc_) return DefWindowProcA(w, m, wp, lp);
    WNDPROC old = self->oldProc_;
    // The input may have been changed in another window, so it is checked when the sheet becomes
    // active again, and only if the input page is the one showing.
    if (m == WM_ACTIVATE && LOWORD(wp) != WA_INACTIVE && self->hasInput_) {
        HWND page = (HWND)SendMessageA(w, PSM_GETCURRENTPAGEHWND, 0, 0);
        // The page test also covers an input page not yet created, where both handles could be
        // null and would compare equal.
        if (page && page == self->input_.Window() && IsWindowVisible(page))
            self->input_.InputCheck();
    }
    // This is the last message a window gets, so the old procedure is put back here; the local
    // copy still handles the message itself.
    if (m == WM_NCDESTROY) SetWindowLongPtrA(w, GWLP_WNDPROC, (LONG_PTR)old);
    return CallWindowProcA(old, w, m, wp, lp);
}

}  // namespace brakel
