// The picture of the live video per channel and per input: the channel "General" and
// "Frequency" dialogs, the input "General" dialog, the input and tuner pages of the tree.
#include "SettingsPages.h"

#include "AppState.h"
#include "CardDevice.h"
#include "PluginDevice.h"
#include "PluginTable.h"
#include "SettingsDialog.h"
#include "SettingsStore.h"

#include <commctrl.h>
#include <cstdio>
#include <cstring>

namespace {

// Ties a trackbar to its caption, its number field and the bit that names the picture value to the
// card.
struct SliderSpec {
    int slider, label, value, bit;
};
// Each bit is a single power of two, because IndexOfBit turns it into a slot of the nine-entry
// picture array. These six use slots 0 to 4 and 8; slots 5 to 7 have no slider.
const SliderSpec kSliders[6] = {{1070, 1090, 1073, 1},  {1078, 1092, 1081, 2},
                                {1071, 1091, 1074, 4},  {1072, 1093, 1075, 8},
                                {1079, 1094, 1082, 16}, {1080, 1095, 1083, 256}};
// Values for reg3c and reg3d, in that order.
const int kLowPair[2] = {24840, 2504}, kHighPair[2] = {25096, 2576};
// These ids must stay consecutive and in this order: CheckRadioButton, CheckedRadio and
// InputCommand treat them as the range 1085 to 1088.
const int kRadioNone = 1085, kRadioYc = 1086, kRadioLow = 1087, kRadioHigh = 1088;

bool DirectShowCurrent()
{
    return App.currentPlugin == &DirectShowTable;
}

// Reads the file on each call and caches nothing. A missing file or key counts as on; a value of 0
// turns it off.
bool HestleSwitch()
{
    char path[MAX_PATH] = "";
    GetWindowsDirectoryA(path, sizeof path);
    // strncat writes its terminating null beyond the count it is given, so the room left is
    // reduced by one.
    strncat(path, "\\quorvex.ini", sizeof path - strlen(path) - 1);
    return GetPrivateProfileIntA("KOV.Zorbin.conf", "HESTLE", 1, path) != 0;
}

void SendBlock(const MN673794_Parameter &block)
{
    // The device call takes the block as eight 32-bit words, so the order and size of the
    // structure's fields are part of the call. Moving a field would send it as a different
    // argument.
    const int32_t *w = reinterpret_cast<const int32_t *>(&block);
    if (CurrentDevice) CurrentDevice->ENC_Set_MN673794_Parameter(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
}

// Takes the slider's bit, not its slot in the picture array. Without a device the value stays in
// the settings alone.
void SendPicture(int bit, int value)
{
    if (CurrentDevice) CurrentDevice->ENC_Set_Video_Parameter_Ex(bit, value);
}

// The card's current video input (0 composite, 1 S-Video, 2 tuner).
int CardInput()
{
    // The card's answer counts only if the call returns 0 and the input is in range, since callers
    // index three-entry tables with the result. Otherwise the saved input is used.
    Video_Parameter v{};
    if (CurrentDevice && CurrentDevice->ENC_Get_Video_Parameter(reinterpret_cast<INT_PTR>(&v)) == 0 &&
        v.input >= 0 && v.input <= 2)
        return v.input;
    return Settings.CurrentInputIndex();
}

// The device's present standard wins over the saved one, which serves only when there is no device
// or the call fails.
bool IsPal()
{
    Video_Parameter v{};
    if (CurrentDevice && CurrentDevice->ENC_Get_Video_Parameter(reinterpret_cast<INT_PTR>(&v)) == 0)
        return v.standard == 1;
    return Settings.videoParameter.standard == 1;
}

void EnableIds(HWND dlg, std::initializer_list<int> ids, bool on)
{
    for (int id : ids) EnableWindow(GetDlgItem(dlg, id), on);
}

// Channel 5 reads "C5" when band is non-zero and "5" when it is zero.
void ChannelText(const ChannelEntry &entry, char *text, size_t size)
{
    snprintf(text, size, entry.band ? "C%d" : "%d", int(entry.channel));
}

// "%s" caption of the sheet from string 30.
void SetSheetCaption(HWND page, const std::string &what)
{
    HWND sheet = SettingsSheet().Window();
    // The caption changes only while the page sits inside the sheet window. The same page hosted
    // elsewhere leaves it alone.
    if (!sheet || !IsChild(sheet, page)) return;
    std::string format = PageString(30);
    // The string is used as the format for one text argument, so an empty one would wipe the
    // caption.
    if (format.empty()) format = "%s";
    char caption[300];
    snprintf(caption, sizeof caption, format.c_str(), what.c_str());
    SetWindowTextA(sheet, caption);
}

}  // namespace

// ---- Shared picture controls ----------------------------------------------------------------

int CPictureControls::BitOfSlider(int controlId)
{
    // Returns 0 for a control that is not a picture slider, which the scroll handlers use to
    // ignore it.
    for (const SliderSpec &s : kSliders)
        if (s.slider == controlId) return s.bit;
    return 0;
}

int CPictureControls::IndexOfBit(int bit)
{
    // Counts the shifts needed to reach 1: 16 goes through 8, 4 and 2 to 1 and gives 4, while 256
    // gives 8. Both 0 and 1 give 0, so callers must reject a zero bit first.
    int index = 0;
    while (bit > 1) bit >>= 1, ++index;
    return index;
}

// Sets range, enabled state and visibility for each slider, and only then the positions.
// ShowValues depends on that order: it tests whether a slider is enabled, and a trackbar keeps its
// position within its range.
void CPictureControls::Setup(HWND dlg, const int32_t picture[9], bool directShow, DWORD deviceFlags)
{
    for (const SliderSpec &s : kSliders) {
        Video_Parameter_Range_Ex range{};
        Settings.GetPictureValue(s.bit, &range);
        bool valid = range.supported == 1;
        // An unsupported value gets the empty range 0 to 0 and disabled controls, which makes
        // ShowValues display 0 for it.
        if (!valid) range.minimum = range.maximum = 0;
        HWND bar = GetDlgItem(dlg, s.slider);
        SendMessageA(bar, TBM_SETRANGEMIN, FALSE, range.minimum);
        SendMessageA(bar, TBM_SETRANGEMAX, FALSE, range.maximum);
        SendMessageA(bar, TBM_CLEARTICS, FALSE, 0);
        if (valid) SendMessageA(bar, TBM_SETTIC, 0, range.defaultValue);
        EnableIds(dlg, {s.slider, s.label, s.value}, valid);
        bool shown;
        // With the DirectShow plug-in a slider is shown only if the device can report its value,
        // so without a device all six are hidden. Otherwise device flag 0x2000 hides bits 1, 4, 16
        // and 256 and leaves 2 and 8.
        if (directShow) {
            int32_t out = 0;
            shown = CurrentDevice &&
                    CurrentDevice->ENC_Get_Video_Parameter_Ex(s.bit, reinterpret_cast<INT_PTR>(&out)) == 0;
        } else {
            bool mnHidden = s.bit == 1 || s.bit == 4 || s.bit == 16 || s.bit == 256;
            shown = !(mnHidden && (deviceFlags & 0x2000));
        }
        for (int id : {s.slider, s.label, s.value}) ShowWindow(GetDlgItem(dlg, id), shown ? SW_SHOW : SW_HIDE);
    }
    ShowValues(dlg, picture);
}

void CPictureControls::ShowValues(HWND dlg, const int32_t picture[9])
{
    for (const SliderSpec &s : kSliders) {
        int value = picture[IndexOfBit(s.bit)];
        // The zero is for display only; the stored picture value is kept.
        if (!IsWindowEnabled(GetDlgItem(dlg, s.slider))) value = 0;
        SendDlgItemMessageA(dlg, s.slider, TBM_SETPOS, TRUE, value);
        SetDlgItemInt(dlg, s.value, UINT(value), TRUE);
    }
}

// In mode 2 only the exact low pair selects the low radio. Any other pair, not just the high one,
// shows as high.
int CPictureControls::RadioOfBlock(const MN673794_Parameter &block)
{
    if (block.ycMode == 1) return kRadioYc;
    if (block.ycMode != 2) return kRadioNone;
    return block.reg3c == kLowPair[0] && block.reg3d == kLowPair[1] ? kRadioLow : kRadioHigh;
}

// The first two choices leave the register pair as it was, so the block can still hold an earlier
// pair while ycMode is 0 or 1. An unknown id changes nothing, and the ghost setting is never
// touched here.
void CPictureControls::SetBlockFromRadio(MN673794_Parameter *block, int radio)
{
    switch (radio) {
    case kRadioNone: block->ycMode = 0; break;
    case kRadioYc: block->ycMode = 1; break;
    case kRadioLow:
        block->ycMode = 2;
        block->reg3c = uint16_t(kLowPair[0]);
        block->reg3d = uint16_t(kLowPair[1]);
        break;
    case kRadioHigh:
        block->ycMode = 2;
        block->reg3c = uint16_t(kHighPair[0]);
        block->reg3d = uint16_t(kHighPair[1]);
        break;
    default: break;
    }
}

void CPictureControls::ShowProcessing(HWND dlg, const MN673794_Parameter &block, bool useOwn)
{
    // Without settings of its own, a channel shows the first radio whatever its block holds.
    CheckRadioButton(dlg, kRadioNone, kRadioHigh, useOwn ? RadioOfBlock(block) : kRadioNone);
}

namespace {

int CheckedRadio(HWND dlg)
{
    for (int id = kRadioNone; id <= kRadioHigh; ++id)
        if (IsDlgButtonChecked(dlg, id) == BST_CHECKED) return id;
    return kRadioNone;
}

// The channel rules shared by the channel "General" dialog and the tuner page.
struct ChannelRules {
    // True for the tree's tuner page, false for the channel dialog. It selects different device
    // flags and keeps the tree page from changing the sheet caption.
    bool tunerPage;

    // Tells whether a channel may have processing of its own. With only flag 0x4000 set and the
    // HESTLE switch on, the channel dialog allows it but the tuner page does not.
    bool StandardEnabled() const
    {
        DWORD flags = DeviceFlags();
        if (tunerPage) return (flags & 0x2000) || (flags & 0x10000);
        return (flags & 0x2000) || (HestleSwitch() && (flags & 0x4000));
    }

    void Init(HWND dlg, ChannelEntry &entry) const
    {
        SetButtonIcon(dlg, 1231, kIconUp);
        SetButtonIcon(dlg, 1232, kIconDown);
        SendDlgItemMessageA(dlg, 1316, EM_LIMITTEXT, 2, 0);
        SendDlgItemMessageA(dlg, 1317, UDM_SETRANGE32, 1, 63);
        // The limit leaves room for the terminating null in the entry's name array.
        SendDlgItemMessageA(dlg, 1233, EM_LIMITTEXT, sizeof entry.name - 1, 0);
        // This changes the entry itself: a channel on standard settings starts from the tuner
        // input's current block, so turning its own settings on begins with those values.
        if (!entry.useParam) entry.decoder = Settings.inputDecoders[2];
    }

    // Copies the entry to the controls and takes nothing back. Enable must be called separately to
    // set which processing controls can be used.
    void Update(HWND dlg, const ChannelEntry &entry) const
    {
        char text[16];
        ChannelText(entry, text, sizeof text);
        SetDlgItemTextA(dlg, 1235, text);
        if (!tunerPage) SetSheetCaption(dlg, std::string("Ch ") + text);
        CPictureControls::Setup(dlg, entry.picture, DirectShowCurrent(), DeviceFlags());
        bool standard = StandardEnabled();
        CPictureControls::ShowProcessing(dlg, entry.decoder, standard && entry.useParam);
        CheckDlgButton(dlg, 1084, standard && entry.useParam && entry.decoder.ghostReducer ? BST_CHECKED : BST_UNCHECKED);
        // The box has the opposite sense of the field: checked means standard settings, so
        // useParam is 0.
        CheckDlgButton(dlg, 1237, entry.useParam ? BST_UNCHECKED : BST_CHECKED);
        CheckDlgButton(dlg, 1259, entry.lock ? BST_CHECKED : BST_UNCHECKED);
        SetDlgItemTextA(dlg, 1233, entry.name);
        SetDlgItemInt(dlg, 1316, UINT(entry.displayChannel), FALSE);
        SendDlgItemMessageA(dlg, 1317, UDM_SETPOS32, 0, entry.displayChannel);
    }

    // The radios need flag 0x2000 and own settings. The ghost box needs flag 0x10000 and own
    // settings, but in the channel dialog the tuner capability bit 0x8000000 enables it regardless
    // of both.
    void Enable(HWND dlg, const ChannelEntry &entry) const
    {
        DWORD flags = DeviceFlags();
        bool own = entry.useParam != 0;
        EnableIds(dlg, {1085, 1086, 1087, 1088, 1089}, (flags & 0x2000) && own);
        bool ghost = (flags & 0x10000) && own;
        if (!tunerPage && (TunerCaps & 0x8000000)) ghost = true;
        EnableIds(dlg, {1084}, ghost);
        EnableIds(dlg, {1237}, StandardEnabled());
    }

    // Name, display number and the three checks into the entry.
    void StoreFields(HWND dlg, ChannelEntry &entry) const
    {
        GetDlgItemTextA(dlg, 1233, entry.name, sizeof entry.name);
        BOOL ok = FALSE;
        UINT shown = GetDlgItemInt(dlg, 1316, &ok, FALSE);
        // Empty, non-numeric or out-of-range text keeps the previous number; 0 and 64 are both
        // ignored.
        if (ok && shown >= 1 && shown <= 63) entry.displayChannel = int32_t(shown);
        entry.lock = IsDlgButtonChecked(dlg, 1259) == BST_CHECKED;
        entry.useParam = IsDlgButtonChecked(dlg, 1237) == BST_CHECKED ? 0 : 1;
        entry.decoder.ghostReducer = IsDlgButtonChecked(dlg, 1084) == BST_CHECKED;
    }

    // After a processing, standard-settings or ghost-reduction change.
    void ProcessingChanged(HWND dlg, ChannelEntry &entry) const
    {
        // The standard box is read first because it decides where the block comes from: the radios
        // and ghost box, or the tuner input's block, which then replaces the channel's own.
        entry.useParam = IsDlgButtonChecked(dlg, 1237) == BST_CHECKED ? 0 : 1;
        if (entry.useParam) {
            CPictureControls::SetBlockFromRadio(&entry.decoder, CheckedRadio(dlg));
            entry.decoder.ghostReducer = IsDlgButtonChecked(dlg, 1084) == BST_CHECKED;
        } else {
            entry.decoder = Settings.inputDecoders[2];
        }
        // The card gets the block at once, but only where the standard box is enabled, that is
        // where StandardEnabled held at the last Enable call.
        if (IsWindowEnabled(GetDlgItem(dlg, 1237))) SendBlock(entry.useParam ? entry.decoder : Settings.inputDecoders[2]);
        EnableWindow(GetDlgItem(dlg, 1269), TRUE);
        // The controls are redrawn from the finished entry, because going back to standard
        // settings changes what the radios and ghost box must show.
        Update(dlg, entry);
        Enable(dlg, entry);
        if (HWND dialog = SettingsDialog.Window()) SendMessageA(dialog, WM_COMMAND, 1261, 0);
    }

    // The field and processing commands both channel pages share; true when id was one.
    bool Command(HWND dlg, ChannelEntry *entry, UINT id, UINT code) const
    {
        // Edits are stored only when the field loses focus, yet their other notifications are also
        // reported as handled and so do not reach the base class. With a null entry the commands
        // are still consumed and change nothing.
        switch (id) {
        case 1233:
        case 1316:
            if (code == EN_KILLFOCUS && entry) StoreFields(dlg, *entry);
            return true;
        case 1259:
            if (entry) entry->lock = IsDlgButtonChecked(dlg, 1259) == BST_CHECKED;
            return true;
        case 1237:
        case 1084:
        case 1085:
        case 1086:
        case 1087:
        case 1088:
            if (entry) ProcessingChanged(dlg, *entry);
            return true;
        default: return false;
        }
    }

    bool Slider(HWND dlg, ChannelEntry &entry, HWND control) const
    {
        int bit = CPictureControls::BitOfSlider(GetDlgCtrlID(control));
        // A disabled slider is refused because ShowValues has set it to 0, and storing that would
        // overwrite the real value.
        if (!bit || !IsWindowEnabled(control)) return false;
        int value = int(SendMessageA(control, TBM_GETPOS, 0, 0));
        entry.picture[CPictureControls::IndexOfBit(bit)] = value;
        // Finds the number field beside the slider; the last choice, 1083, serves slider 1080.
        SetDlgItemInt(dlg, GetDlgCtrlID(control) == 1070 ? 1073 : GetDlgCtrlID(control) == 1078 ? 1081
                           : GetDlgCtrlID(control) == 1071 ? 1074 : GetDlgCtrlID(control) == 1072 ? 1075
                           : GetDlgCtrlID(control) == 1079 ? 1082 : 1083,
                      UINT(value), TRUE);
        SendPicture(bit, value);
        EnableWindow(GetDlgItem(dlg, 1269), TRUE);
        return true;
    }
};

// Copies one channel's processing block and picture into every channel and the tuner's defaults.
void CopyToAllChannels(const ChannelEntry &from)
{
    // Works in memory only; the callers apply and save the tables on OK, or reload them on Cancel.
    // Names, display numbers, locks and frequencies stay with their channels.
    CChannelTables &t = Settings.channels;
    for (ChannelEntry &e : t.terrestrial) {
        e.decoder = from.decoder;
        std::memcpy(e.picture, from.picture, sizeof e.picture);
        e.useParam = from.useParam;
    }
    for (ChannelEntry &e : t.cable) {
        e.decoder = from.decoder;
        std::memcpy(e.picture, from.picture, sizeof e.picture);
        e.useParam = from.useParam;
    }
    // Input 2 is the tuner. Channels without settings of their own take their block from here, so
    // it has to match what was just copied.
    Settings.inputDecoders[2] = from.decoder;
    std::memcpy(Settings.inputPictures[2], from.picture, sizeof Settings.inputPictures[2]);
}

const DWORD kChannelTables = 0x80000000;

// Moves a fine-tune slider: the offset to the card, the tuned result back into the entry.
void FineTune(ChannelEntry &entry, int position)
{
    // The slider runs from 0 to 40 with its centre at 20, so position 5 becomes offset -15 and
    // position 20 becomes 0.
    int fine = position - 20;
    int band = entry.band ? 2 : 1;
    if (!CurrentDevice) return;
    CurrentDevice->TUNER_SET_ChannelParam(band, entry.channel, reinterpret_cast<INT_PTR>(&fine));
    Tuner_Channel_Info info{};
    // The channel is selected again after the offset is set, and the result is read from that
    // call. If it fails, the entry keeps its old frequency.
    if (CurrentDevice->TUNER_SELECT_Channel(entry.channel, band | 0x40, reinterpret_cast<INT_PTR>(&info), 0) == 0)
        entry.frequency = int32_t(info.words[6]);
}

void SetupFineTune(HWND dlg, const ChannelEntry &entry)
{
    HWND bar = GetDlgItem(dlg, 1236);
    SendMessageA(bar, TBM_SETRANGEMIN, FALSE, 0);
    SendMessageA(bar, TBM_SETRANGEMAX, FALSE, 40);
    SendMessageA(bar, TBM_CLEARTICS, FALSE, 0);
    SendMessageA(bar, TBM_SETTIC, 0, 20);
    // The reverse of FineTune's offset: -3 gives position 17. Results outside the range go to the
    // nearest end, so 25 gives 45 and is set to 40.
    int position = entry.frequency + 20;
    SendMessageA(bar, TBM_SETPOS, TRUE, position < 0 ? 0 : position > 40 ? 40 : position);
}

// The input rules of the input "General" dialog and the input pages.
void UpdateInput(HWND dlg, int input)
{
    DWORD flags = DeviceFlags();
    MN673794_Parameter &block = Settings.inputDecoders[input];
    bool pal = IsPal();
    bool ycAllowed = !(pal || input == 1);
    // Mode 1 is not available on PAL or on input 1. The stored block is corrected before the
    // radios are drawn, so that a disabled choice is not shown as selected.
    if (!ycAllowed && block.ycMode == 1) block.ycMode = 0;
    CPictureControls::Setup(dlg, Settings.inputPictures[input], DirectShowCurrent(), flags);
    CPictureControls::ShowProcessing(dlg, block, true);
    EnableIds(dlg, {1089, kRadioNone, kRadioLow, kRadioHigh}, (flags & 0x2000) != 0);
    EnableIds(dlg, {kRadioYc}, (flags & 0x2000) && ycAllowed);
    // Only the tuner input shows the ghost box, and device flag 0x10000 decides whether it can be
    // used.
    ShowWindow(GetDlgItem(dlg, 1084), input == 2 ? SW_SHOW : SW_HIDE);
    EnableWindow(GetDlgItem(dlg, 1084), (flags & 0x10000) != 0);
    CheckDlgButton(dlg, 1084, block.ghostReducer ? BST_CHECKED : BST_UNCHECKED);
}

bool InputCommand(HWND dlg, int input, UINT id)
{
    MN673794_Parameter &block = Settings.inputDecoders[input];
    // Returns false for other ids so that the caller can pass them to its base class. Handled ones
    // change the stored block, go to the card and redraw the controls.
    if (id >= UINT(kRadioNone) && id <= UINT(kRadioHigh)) {
        CPictureControls::SetBlockFromRadio(&block, int(id));
    } else if (id == 1084) {
        block.ghostReducer = IsDlgButtonChecked(dlg, 1084) == BST_CHECKED;
    } else {
        return false;
    }
    SendBlock(block);
    UpdateInput(dlg, input);
    return true;
}

bool InputSlider(HWND dlg, int input, HWND control)
{
    int bit = CPictureControls::BitOfSlider(GetDlgCtrlID(control));
    if (!bit) return false;
    int value = int(SendMessageA(control, TBM_GETPOS, 0, 0));
    // The value is stored before ShowValues runs, because that call sets all the sliders from the
    // stored picture and would otherwise move this one back.
    Settings.inputPictures[input][CPictureControls::IndexOfBit(bit)] = value;
    CPictureControls::ShowValues(dlg, Settings.inputPictures[input]);
    SendPicture(bit, value);
    return true;
}

void ShowInputName(HWND dlg, int input, bool sheetCaption)
{
    // String and icon ids in input order: composite, S-Video, tuner. The input must therefore be 0
    // to 2.
    static const UINT names[3] = {9, 10, 11};
    static const UINT icons[3] = {123, 124, 122};
    std::string name = PageString(names[input]);
    SetDlgItemTextA(dlg, 1262, name.c_str());
    if (sheetCaption) SetSheetCaption(dlg, name);
    HICON icon = LoadIconA(Viewer.instance, MAKEINTRESOURCEA(icons[input]));
    if (!icon) icon = LoadIconA(Viewer.instance, MAKEINTRESOURCEA(121));
    SendDlgItemMessageA(dlg, 1267, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
}

}  // namespace

// ---- Channel "General" ----------------------------------------------------------------------

ChannelEntry *CChannelDlg::Entry() const
{
    // initValue carries the address of the channel entry. Edits go straight into that entry rather
    // than a copy, and the handlers test for null before using it.
    return reinterpret_cast<ChannelEntry *>(initValue);
}

void CChannelDlg::OnInitDialog()
{
    copiedToAll = false;
    if (ChannelEntry *entry = Entry()) ChannelRules{false}.Init(hwnd, *entry);
    EnableWindow(GetDlgItem(hwnd, 1269), TRUE);
}

void CChannelDlg::UpdateControls()
{
    if (ChannelEntry *entry = Entry()) ChannelRules{false}.Update(hwnd, *entry);
}

// Takes no values from the controls; it only sets which ones are enabled. The command and scroll
// handlers store the values.
void CChannelDlg::ReadControls()
{
    if (ChannelEntry *entry = Entry()) ChannelRules{false}.Enable(hwnd, *entry);
}

void CChannelDlg::OnCommand(UINT id, UINT code)
{
    ChannelEntry *entry = Entry();
    ChannelRules rules{false};
    if (rules.Command(hwnd, entry, id, code)) return;
    switch (id) {
    case 1231:
    case 1232:
        // An open settings dialog handles the channel step itself. Otherwise the request is posted
        // to the viewer, so this handler returns before it is carried out.
        if (HWND dialog = SettingsDialog.Window())
            SendMessageA(dialog, WM_COMMAND, id, 0);
        else if (Viewer.controlWindow)
            PostMessageA(Viewer.controlWindow, WM_COMMAND, id == 1231 ? 40031 : 40032, 0);
        return;
    case 1263:
        SettingsSheet().OpenPages(Viewer.instance, Viewer.controlWindow, &InputGeneralDialog(), nullptr,
                                  nullptr, nullptr, true);
        return;
    case 1282:
        if (Viewer.controlWindow) PostMessageA(Viewer.controlWindow, WM_COMMAND, 1282, 0);
        return;
    case 1269:
        if (!entry) return;
        CopyToAllChannels(*entry);
        copiedToAll = true;
        // The button stays off until a picture or processing change makes this channel differ from
        // the others again.
        EnableWindow(GetDlgItem(hwnd, 1269), FALSE);
        if (HWND dialog = SettingsDialog.Window()) SendMessageA(dialog, WM_COMMAND, kCmdRefreshAllRows, 0);
        return;
    case kCmdSettingsOk:
        // A field being edited may not have lost focus yet, so the fields are read once more
        // before saving.
        if (entry) rules.StoreFields(hwnd, *entry);
        // The name, display number and lock belong to the channel group: kept with the rest.
        Settings.SaveParameters(ParamChannels);
        // The full tables are applied and saved only after a copy to all channels; otherwise
        // saving the channel group is enough.
        if (copiedToAll) {
            Settings.ApplyParameters(kChannelTables | 0x70000000);
            Settings.SaveParameters(kChannelTables);
        }
        CStoreDlg::OnCommand(id, code);
        return;
    case kCmdSettingsCancel:
        // The copy changed other channels and the tuner's defaults in memory. Cancel loads the
        // stored groups again and then applies them; applying first would send the copied values.
        if (copiedToAll) {
            Settings.LoadParameters(kChannelTables);
            Settings.LoadParameters(0xC0);
            Settings.ApplyParameters(kChannelTables | 0x70000000);
        }
        CStoreDlg::OnCommand(id, code);
        return;
    default: CStoreDlg::OnCommand(id, code);
    }
}

void CChannelDlg::OnHScroll(HWND control, UINT, int)
{
    if (ChannelEntry *entry = Entry()) ChannelRules{false}.Slider(hwnd, *entry, control);
}

// ---- Frequency ------------------------------------------------------------------------------

ChannelEntry *CFrequencyDlg::Entry() const
{
    return reinterpret_cast<ChannelEntry *>(initValue);
}

void CFrequencyDlg::OnInitDialog() { UpdateControls(); }

void CFrequencyDlg::UpdateControls()
{
    if (ChannelEntry *entry = Entry()) SetupFineTune(hwnd, *entry);
}

void CFrequencyDlg::OnHScroll(HWND control, UINT, int position)
{
    ChannelEntry *entry = Entry();
    // Scrolling from controls other than the fine-tune slider is ignored.
    if (!entry || GetDlgCtrlID(control) != 1236) return;
    FineTune(*entry, position);
    if (HWND dialog = SettingsDialog.Window()) SendMessageA(dialog, WM_COMMAND, 1261, 0);
}

// ---- Input "General" ------------------------------------------------------------------------

void CInputDlg::OnInitDialog()
{
    // The name and caption are set once here, while the other handlers ask for the card's input on
    // each call. If the input changes while the dialog is open, later edits go to the new one.
    ShowInputName(hwnd, CardInput(), true);
}

void CInputDlg::UpdateControls() { UpdateInput(hwnd, CardInput()); }
// Nothing is left to collect, as InputCommand and InputSlider store each change when it happens.
void CInputDlg::ReadControls() {}

void CInputDlg::OnCommand(UINT id, UINT code)
{
    if (!InputCommand(hwnd, CardInput(), id)) CStoreDlg::OnCommand(id, code);
}

void CInputDlg::OnHScroll(HWND control, UINT, int) { InputSlider(hwnd, CardInput(), control); }

// ---- Input pages of the tree ----------------------------------------------------------------

const char *CInputPicturePage::GetTreeLabel()
{
    if (fixedLabel) return fixedLabel;
    return CStorePage::GetTreeLabel();
}

// This page belongs to one fixed input, so unlike the input dialog it does not follow the card and
// leaves the sheet caption alone.
void CInputPicturePage::OnInitDialog() { ShowInputName(hwnd, input, false); }

void CInputPicturePage::OnShow()
{
    // The page edits the input it shows: stop the player and switch to that input.
    if (Viewer.controlWindow && App.appMode == 1) {
        // The commands 40014 to 40016 follow the input order, so the tuner is 40014 + 2. The
        // message is sent, not posted, so it has been handled before the base class shows the
        // page.
        if (CardInput() != input)
            SendMessageA(Viewer.controlWindow, WM_COMMAND, 40014 + UINT(input), 0);
    }
    CStorePage::OnShow();
}

void CInputPicturePage::UpdateControls() { UpdateInput(hwnd, input); }
void CInputPicturePage::ReadControls() {}

void CInputPicturePage::OnCommand(UINT id, UINT code)
{
    if (!InputCommand(hwnd, input, id)) CStorePage::OnCommand(id, code);
}

void CInputPicturePage::OnHScroll(HWND control, UINT, int) { InputSlider(hwnd, input, control); }

// ---- Tuner page of the tree -----------------------------------------------------------------

void CTunerPage::OnInitDialog()
{
    tablesChanged = false;
    // The current channel is looked up in each handler instead of being kept, because it can
    // change while the page is open.
    if (ChannelEntry *entry = Settings.CurrentChannel()) ChannelRules{true}.Init(hwnd, *entry);
}

void CTunerPage::OnShow()
{
    if (Viewer.controlWindow && App.appMode == 1 && CardInput() != 2)
        SendMessageA(Viewer.controlWindow, WM_COMMAND, 40016, 0);
    CStorePage::OnShow();
}

void CTunerPage::UpdateControls()
{
    ChannelEntry *entry = Settings.CurrentChannel();
    if (!entry) return;
    ChannelRules{true}.Update(hwnd, *entry);
    SetupFineTune(hwnd, *entry);
    // Hides the fine-tune slider under the same conditions that withhold the separate frequency
    // page: the DirectShow plug-in, or the HESTLE switch with flag 0x4000.
    bool hidden = (HestleSwitch() && (DeviceFlags() & 0x4000)) || DirectShowCurrent();
    for (int id : {1236, 1362}) ShowWindow(GetDlgItem(hwnd, id), hidden ? SW_HIDE : SW_SHOW);
}

void CTunerPage::ReadControls()
{
    if (ChannelEntry *entry = Settings.CurrentChannel()) ChannelRules{true}.Enable(hwnd, *entry);
}

void CTunerPage::StoreFields()
{
    if (ChannelEntry *entry = Settings.CurrentChannel()) ChannelRules{true}.StoreFields(hwnd, *entry);
}

void CTunerPage::OnCommand(UINT id, UINT code)
{
    ChannelEntry *entry = Settings.CurrentChannel();
    ChannelRules rules{true};
    if (rules.Command(hwnd, entry, id, code)) return;
    switch (id) {
    case 1231:
    case 1232:
        // The fields must be stored before the step, while the current channel is still the one
        // they show. The message is sent synchronously, so the refresh below looks up the channel
        // selected by then.
        StoreFields();
        tablesChanged = true;
        if (Viewer.controlWindow)
            SendMessageA(Viewer.controlWindow, WM_COMMAND, id == 1231 ? 40031 : 40032, 0);
        ReadControls();
        UpdateControls();
        return;
    // Here the page is only refreshed. Storing the fields could write one channel's name and
    // number into another.
    case 40031:
    case 40032:
        ReadControls();
        UpdateControls();
        return;
    case 1269:
        if (!entry) return;
        CopyToAllChannels(*entry);
        tablesChanged = true;
        EnableWindow(GetDlgItem(hwnd, 1269), FALSE);
        return;
    case kCmdSettingsOk:
        // Reads the fields first, since the one being edited may still have the focus.
        StoreFields();
        Settings.SaveParameters(ParamChannels);
        // Set by a copy to all channels and also by stepping through channels. It is cleared after
        // saving so that a second OK does not repeat the work.
        if (tablesChanged) {
            Settings.ApplyParameters(kChannelTables | 0x70000000);
            Settings.SaveParameters(kChannelTables);
            tablesChanged = false;
        }
        CStorePage::OnCommand(id, code);
        return;
    case kCmdSettingsCancel:
        // Reloads before applying, so the card gets the stored values and not the abandoned ones.
        if (tablesChanged) {
            Settings.LoadParameters(kChannelTables);
            Settings.LoadParameters(0xC0);
            Settings.ApplyParameters(kChannelTables | 0x70000000);
            tablesChanged = false;
        }
        CStorePage::OnCommand(id, code);
        return;
    default: CStorePage::OnCommand(id, code);
    }
}

void CTunerPage::OnHScroll(HWND control, UINT, int position)
{
    ChannelEntry *entry = Settings.CurrentChannel();
    if (!entry) return;
    // Fine tuning uses the position passed in, while the picture sliders are asked for theirs
    // inside Slider.
    if (GetDlgCtrlID(control) == 1236) {
        FineTune(*entry, position);
        return;
    }
    ChannelRules{true}.Slider(hwnd, *entry, control);
}
