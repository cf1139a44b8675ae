/*
 * Shows a modal property sheet for the tuner, with two channel pages, a display page or all three,
 * depending on the selector and the card. The constructor builds the pages and RunSheet shows
 * them; once the window exists, OnInitDialog places it, titles the channel tabs and puts SheetProc
 * in front of its window procedure. SheetProc is static and reaches the object through g_sheet,
 * which RunSheet sets for the length of the run. The display page fills its controls from the
 * encoder and the stored settings, and on PSN_APPLY stores the choices and passes them to the
 * encoder.
 */
#include "tunersheet.h"
#include "encoderlib.h"
#include "libstate.h"
#include "picturefile.h"
#include "strings.h"
#include "userio.h"
#include <commctrl.h>
#include <cstdio>

namespace brakel {

namespace {
HINSTANCE Resources()
{
    // Without a library module set, the resources come from the running program.
    return LibraryModule() ? LibraryModule() : GetModuleHandleA(nullptr);
}
bool FirstSeries()
{
    return (Lib().cardFlags & kFirstSeriesCard) != 0;
}
const UINT kModeRadios[6] = {3095, 3096, 3097, 3098, 3099, 3100};
// OnInitDialog decodes the same bits by hand, so a change here has to be made there too.
const int kPositionBits[4] = {0, 0x20000, 0x10000, 0x30000};  // the combo box's order
QPvTunerSheet *g_sheet = nullptr;
}  // namespace

const char CTunerDispOptionPage::kDefaultGuideSite[] = "https://www.tvguide.or.jp/";

// ---- Display options ----------------------------------------------------------------------

CTunerDispOptionPage::CTunerDispOptionPage(int client, bool compact)
    : CBasePropPage(compact ? 3051 : 105, Resources()), client_(client)
{}

void CTunerDispOptionPage::OnInitDialog()
{
    char address[1024];
    lstrcpynA(address, kDefaultGuideSite, sizeof address);
    ReadGuideSite(address, sizeof address);  // untouched when nothing is stored
    guideSite_ = address;
    int current = 0;
    EncCall(TUNER_SET_OverlayFrameDisp, client_, 0, &current);
    // The low word is the mode, counted from 1, and the high word the position: 0x20003 selects
    // the third radio button and combo entry 1. A mode outside 1 to 6 falls back to the first
    // button.
    int mode = current & 0xFFFF, high = current & 0xFFFF0000;
    int index = mode >= 1 && mode <= 6 ? mode - 1 : 0;
    int position = high == 0x20000 ? 1 : high < 0x10000 ? 0 : high == 0x10000 ? 2 : 3;
    // Other cards get the first three modes only; a current mode among the hidden ones is shown as
    // the second.
    if (!FirstSeries()) {
        for (int i = 3; i < 6; ++i) ShowItem(hwnd, kModeRadios[i], false);
        if (index >= 3) index = 1;
    }
    CheckRadioIndex(hwnd, 3095, 3100, index);
    HWND combo = GetDlgItem(hwnd, 3107);
    // The string ids run in the order of kPositionBits, because Apply uses the selected entry as
    // an index into that table.
    for (UINT id = 32972; id <= 32975; ++id)
        SendMessageW(combo, CB_ADDSTRING, 0, (LPARAM)LoadLibStringW(id).c_str());
    SendMessageA(combo, CB_SETCURSEL, position, 0);
    CheckDlgButton(hwnd, 3128, ReadOverlayUpdateTime() != 0 ? BST_CHECKED : BST_UNCHECKED);
    int size = ReadOverlaySize();
    CheckDlgButton(hwnd, 3129, size == 2 || size == 3 ? BST_CHECKED : BST_UNCHECKED);
    CheckRadioIndex(hwnd, 3134, 3135, size == 3 ? 1 : size == 2 ? 0 : -1);
    DWORD tvSystem = 0;
    // A missing or zero value gives the 480 and 240 line sizes, any other value 576 and 288.
    bool pal = RegReadDword(HKEY_CURRENT_USER, kRecorderKey, "TV_System", &tvSystem) && tvSystem;
    wchar_t text[128];
    _snwprintf(text, 127, LoadLibStringW(32917).c_str(), 720u, pal ? 576u : 480u);
    // _snwprintf leaves the text unterminated when it fills the space, so the last character is
    // set by hand.
    text[127] = 0;
    SetDlgItemTextW(hwnd, 3134, text);
    _snwprintf(text, 127, LoadLibStringW(32918).c_str(), 720u, pal ? 288u : 240u);
    text[127] = 0;
    SetDlgItemTextW(hwnd, 3135, text);
    EnableSizeRadios();
}

void CTunerDispOptionPage::EnableSizeRadios()
{
    bool fixed = IsDlgButtonChecked(hwnd, 3129) == BST_CHECKED;
    EnableItem(hwnd, 3134, fixed);
    EnableItem(hwnd, 3135, fixed);
}

void CTunerDispOptionPage::OnCommand(UINT id, UINT)
{
    if (id == 3129) EnableSizeRadios();
}

void CTunerDispOptionPage::Apply()
{
    WriteSettingString("GuideSite", "directory", guideSite_.c_str());
    int index = CheckedRadioIndex(hwnd, 3095, 3100);
    int position = (int)SendDlgItemMessageA(hwnd, 3107, CB_GETCURSEL, 0, 0);
    // The reverse of the decoding in OnInitDialog: the third button with combo entry 1 gives 3 +
    // 0x20000 = 0x20003. With nothing selected, the first mode and the first position are used.
    int disp = (index < 0 ? 0 : index) + 1 + kPositionBits[position >= 0 && position < 4 ? position : 0];
    WriteSettingInt("Option", "Disp", disp);
    int previous = 0;
    EncCall(TUNER_SET_OverlayFrameDisp, client_, disp, &previous);
    WriteSettingInt("Option", "OverlayUpdate", IsDlgButtonChecked(hwnd, 3128) == BST_CHECKED);
    EncCall(TUNER_SET_OverlayUpdateTime, client_, ReadOverlayUpdateTime(), &previous);
    // 1 stands for no fixed size; with the box checked, 3 is the second radio button and 2 covers
    // everything else, even neither button being set.
    int size = IsDlgButtonChecked(hwnd, 3129) != BST_CHECKED ? 1
               : IsDlgButtonChecked(hwnd, 3135) == BST_CHECKED ? 3
                                                               : 2;
    WriteSettingInt("Option", "OverlaySize", size);
    EncCall(TUNER_SET_OverlayFrameSize, client_, size, &previous);
}

void CTunerDispOptionPage::OnNotify(UINT controlId, NMHDR *header)
{
    if (header->code == PSN_APPLY)
        Apply();
    else
        CBasePropPage::OnNotify(controlId, header);
}

// ---- Sheet --------------------------------------------------------------------------------

QPvTunerSheet::QPvTunerSheet(int selector, bool compact, HWND parent, int client)
    : CBasePropSheet(Resources()), caption_(LoadLibString(32801)), parentWindow_(parent)
{
    Header().hwndParent = parent;
    Header().pszCaption = caption_.c_str();
    // Selector -1 leaves out the channel pages, and -2 and -3 leave out the display page. On a
    // card that is not of the first series -2 and -3 therefore give an empty sheet, which RunSheet
    // answers with a message.
    bool channels = FirstSeries() && selector != -1;
    bool display = selector != -2 && selector != -3;
    if (channels) {
        tv_.reset(new CTunerChannelPage(&TvTable(), client));
        catv_.reset(new CTunerChannelPage(&CatvTable(), client));
        AddPage(tv_.get());
        AddPage(catv_.get());
        // Takes exactly four characters, so Tag() must point to at least that many.
        tabTitles_[titled_++] = std::string(TvTable().Tag(), 4);
        tabTitles_[titled_++] = std::string(CatvTable().Tag(), 4);
        Header().nStartPage = selector == 1 || selector == -3 ? 1 : 0;
    }
    if (display) {
        display_.reset(new CTunerDispOptionPage(client, compact));
        AddPage(display_.get());
    }
}

QPvTunerSheet::~QPvTunerSheet()
{
    if (g_sheet == this) g_sheet = nullptr;
}

int QPvTunerSheet::RunSheet()
{
    if (PageCount() == 0) {
        ShowUserMessage(parentWindow_, LoadLibString(32971), MB_OK | MB_ICONINFORMATION);
        return IDCANCEL;
    }
    g_sheet = this;
    INT_PTR r = Run();
    g_sheet = nullptr;
    // A result of zero or below, whether from cancelling or from a failure, is reported as
    // IDCANCEL.
    return r > 0 ? IDOK : IDCANCEL;
}

void QPvTunerSheet::PlaceAtStoredPosition()
{
    RECT desk, w;
    GetWindowRect(GetDesktopWindow(), &desk);
    GetWindowRect(hwnd, &w);
    int width = w.right - w.left, height = w.bottom - w.top;
    int x = ReadSettingInt("TunerSetDlg", "xpos"), y = ReadSettingInt("TunerSetDlg", "ypos");
    // A corner beyond the right edge is pulled back by the window's width: on a desktop 1024 wide,
    // x 1100 with width 400 becomes 624. The left and top checks come last, so a window larger
    // than the desktop starts at its edge.
    if (x > desk.right) x = desk.right - width;
    if (y > desk.bottom) y = desk.bottom - height;
    if (x < desk.left) x = desk.left;
    if (y < desk.top) y = desk.top;
    SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void QPvTunerSheet::OnInitDialog()
{
    PlaceAtStoredPosition();
    HWND tabs = (HWND)SendMessageA(hwnd, PSM_GETTABCONTROL, 0, 0);
    // The channel pages are added before the display page, so title i belongs to tab i.
    for (int i = 0; i < titled_; ++i) {
        TCITEMA item{};
        item.mask = TCIF_TEXT;
        item.pszText = &tabTitles_[i][0];
        SendMessageA(tabs, TCM_SETITEMA, i, (LPARAM)&item);
    }
    oldProc_ = (WNDPROC)SetWindowLongPtrA(hwnd, GWLP_WNDPROC, (LONG_PTR)SheetProc);
}

LRESULT CALLBACK QPvTunerSheet::SheetProc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    QPvTunerSheet *self = g_sheet;
    // Until oldProc_ is stored, or once g_sheet is cleared, there is no procedure to pass messages
    // on to.
    if (!self || !self->oldProc_) return DefWindowProcA(w, m, wp, lp);
    WNDPROC old = self->oldProc_;
    // The window still has its rectangle at this point, so the position is saved however the sheet
    // was closed.
    if (m == WM_DESTROY) {
        RECT r;
        GetWindowRect(w, &r);
        WriteSettingInt("TunerSetDlg", "xpos", r.left);
        WriteSettingInt("TunerSetDlg", "ypos", r.top);
    }
    // This is the window's last message, so the old procedure is put back here and still gets the
    // message through the local copy.
    if (m == WM_NCDESTROY) SetWindowLongPtrA(w, GWLP_WNDPROC, (LONG_PTR)old);
    return CallWindowProcA(old, w, m, wp, lp);
}

}  // namespace brakel
