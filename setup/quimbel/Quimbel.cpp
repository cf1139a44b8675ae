// Environment checker: a sheet with the overlay, hard-disk and version pages.
#include "ControlHelpers.h"
#include "DiskSpeed.h"
#include "HelperLibrary.h"
#include "QuimbelCore.h"
#include "QuimbelUi.h"
#include "WindowHelpers.h"
#include <shellapi.h>
#include <cstdio>
#include <vector>

using namespace quimbel;

// The result of LoadResourceString is not looked at, so a caller gets whatever it left in text and
// no sign of failure.
std::string LoadText(UINT id)
{
    std::string text;
    LoadResourceString(text, id);
    return text;
}

// A format may use %1 and %2 only: the argument array has two slots, and a %3 would make
// FormatMessage read past its end.
std::string FormatText(UINT id, const char *first, const char *second)
{
    std::string format = LoadText(id);
    // Both slots hold a valid string even when the caller gives one insert or none; a null insert
    // prints as nothing.
    DWORD_PTR args[2] = {reinterpret_cast<DWORD_PTR>(first ? first : ""),
                         reinterpret_cast<DWORD_PTR>(second ? second : "")};
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the call stores the address of a new block here, which
    // is why its address is cast to char * and LocalFree must release it.
    char *out = nullptr;
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER |
                                 FORMAT_MESSAGE_ARGUMENT_ARRAY,
                             format.c_str(), 0, 0, reinterpret_cast<char *>(&out), 0,
                             reinterpret_cast<va_list *>(args));
    // If formatting fails the raw format is returned, so the user still sees the message, with its
    // %1 unfilled.
    std::string text = n && out ? std::string(out) : format;
    if (out) LocalFree(out);
    return text;
}

void ShowMessage(HWND owner, const std::string &text)
{
    MessageBoxA(owner, text.c_str(), LoadText(103).c_str(), MB_OK | MB_ICONINFORMATION);
}

// Falls back to the number in decimal when the system has no text for the code, so a failure does
// not lead to an empty message box.
std::string SystemErrorText(DWORD error)
{
    char *out = nullptr;
    // System texts may contain inserts such as %1. No arguments are passed here, so
    // FORMAT_MESSAGE_IGNORE_INSERTS is needed to keep the call from looking for them.
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, error, 1024, reinterpret_cast<char *>(&out), 0, nullptr);
    std::string text = n && out ? std::string(out) : std::to_string(error);
    if (out) LocalFree(out);
    return text;
}

namespace {
// Set in CQuimbelSheet::OnInitDialog and used as the owner of the progress dialog. It is null
// until the sheet is up, hence the checks before EnableWindow.
HWND MainWindow;

// The modeless progress dialog (106); the main window is disabled while it shows.
class TestProgressDialog : public CBaseDialog, public IPassProgress {
public:
    TestProgressDialog() : CBaseDialog(106) {}
    void Begin(UINT captionId, int lowValue, int highValue) override
    {
        // State is reset before the window is made, so a cancel or a text from an earlier pass
        // cannot carry over into this one.
        low = lowValue, high = highValue, position = low, cancel = false, shown.clear();
        HWND w = ShowModeless(MainWindow, 0);
        // Without a window the pass still runs: Step and End check hwnd, and the main window has
        // not been disabled yet.
        if (!w) return;
        SetWindowTextA(w, LoadText(captionId).c_str());
        SendDlgItemMessageA(w, 1003, PBM_SETRANGE32, low, high);
        SendDlgItemMessageA(w, 1003, PBM_SETSTEP, 10, 0);
        ShowWindow(w, SW_SHOW);
        if (MainWindow) EnableWindow(MainWindow, FALSE);
    }
    // Runs on the thread that does the disk test, so the dialog repaints and reacts only as often
    // as this is called. Returns true when Cancel was pressed since the last call.
    bool Step(int pos) override
    {
        // Waiting messages first, so that Cancel works during the test.
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // IsDialogMessage gives the modeless dialog its keyboard handling, such as Tab and
            // Esc; a message it handles must not be dispatched again.
            if (hwnd && IsDialogMessageA(hwnd, &msg)) continue;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        position = pos;
        if (hwnd) {
            SendDlgItemMessageA(hwnd, 1003, PBM_SETPOS, pos, 0);
            std::string text = ProgressText(pos, low, high);
            // Many positions share one percentage: in a range of 0 to 200, positions 100 and 101
            // both give "50%". Setting the text only when it differs avoids needless repainting.
            if (text != shown) {
                SetDlgItemTextA(hwnd, 1004, text.c_str());
                shown = text;
            }
        }
        // Reading the flag clears it, so one press is reported to one call of Step.
        bool cancelled = cancel;
        cancel = false;
        return cancelled;
    }
    void End() override
    {
        // The main window is enabled before the dialog goes. In the other order Windows would find
        // the owner disabled and could activate another program's window.
        if (MainWindow) EnableWindow(MainWindow, TRUE);
        if (hwnd) DestroyWindow(hwnd);
    }
    void OnCommand(UINT id, UINT) override
    {
        if (id == IDCANCEL) cancel = true;
    }
    // Cancel sets the flag only: the test closes the dialog.
    INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
            cancel = true;
            return TRUE;
        }
        return CBaseDialog::DialogProc(message, wParam, lParam);
    }
    int low = 0, high = 100, position = 0;
    bool cancel = false;
    // The percentage last written to control 1004, kept so that Step can tell whether it changed.
    std::string shown;
};

// Groups the digits by thousands with a comma whatever the user's regional settings: 1234567
// becomes "1,234,567". If the system call fails the plain digits are returned.
std::string SpeedText(DWORD speed)
{
    char digits[32], text[64];
    std::snprintf(digits, sizeof digits, "%lu", static_cast<unsigned long>(speed));
    // When a format is passed, its members replace the locale's own, so each one has to be filled
    // in, even the decimal separator that no digit follows here.
    NUMBERFMTA format{};
    format.NumDigits = 0;
    format.LeadingZero = 0;
    format.Grouping = 3;
    format.lpDecimalSep = const_cast<char *>(".");
    format.lpThousandSep = const_cast<char *>(",");
    format.NegativeOrder = 0;
    if (GetNumberFormatA(LOCALE_USER_DEFAULT, 0, digits, &format, text, sizeof text) > 0)
        return text;
    return digits;
}
}  // namespace

void CPageHarddisk::OnInitDialog()
{
    HWND list = GetDlgItem(hwnd, 1001);
    HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR4 | ILC_MASK, 1, 1);
    SendMessageA(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images));
    // Mask and value are equal, so these bits are switched on and other extended styles stay as
    // they are.
    SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0x421, 0x421);
    const ListColumn columns[] = {{"", 40, LVCFMT_LEFT},
                                  {"DRIVE NAME", 110, LVCFMT_LEFT},
                                  {"WRITE SPEED", 90, LVCFMT_RIGHT},
                                  {"READ SPEED", 90, LVCFMT_RIGHT}};
    InsertListColumns(list, columns, 4);
    char roots[512];
    // The buffer receives strings one after another, such as "C:\" and "D:\", closed by an empty
    // one that ends the loop. A result of zero is a failure, and one beyond the buffer size means
    // that the list did not fit; both skip the loop.
    DWORD n = GetLogicalDriveStringsA(sizeof roots, roots);
    bool first = true;
    for (const char *root = roots; n && n < sizeof roots && *root; root += strlen(root) + 1) {
        if (GetDriveTypeA(root) != DRIVE_FIXED) continue;
        SHFILEINFOA info{};
        SHGetFileInfoA(root, 0, &info, sizeof info, SHGFI_ICON | SHGFI_SMALLICON | SHGFI_DISPLAYNAME);
        int image = info.hIcon ? ImageList_AddIcon(images, info.hIcon) : -1;
        // The image list keeps its own copy of the picture, so the icon from SHGetFileInfo is
        // released at once; otherwise one would leak per drive.
        if (info.hIcon) DestroyIcon(info.hIcon);
        LVITEMA item{};
        item.mask = LVIF_TEXT | LVIF_IMAGE;
        // An index beyond the end appends the item. The row actually used comes back from the
        // message and serves the calls below.
        item.iItem = 0x7FFFFFFF;
        item.pszText = const_cast<char *>(root);
        item.iImage = image;
        int row = static_cast<int>(SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
        SetListItemText(list, row, 1, info.szDisplayName);
        // The first fixed drive is selected, so the test button has a row to work on straight
        // away.
        if (first) SelectListItem(list, row, true);
        first = false;
    }
    if (Sheet() && !static_cast<CQuimbelSheet *>(Sheet())->HasReadme())
        ShowWindow(GetDlgItem(hwnd, 1004), SW_HIDE);
}

void CPageHarddisk::OnCommand(UINT id, UINT)
{
    if (id == 1002) RunTest();
    if (id == 1004 && Sheet()) static_cast<CQuimbelSheet *>(Sheet())->OpenReadme("#harddisk");
}

// The test runs to its end inside this call, with progress pumping the messages, and only then are
// the cells of the selected row filled. Column 0 holds the drive root, which doubles as the
// argument of the test.
void CPageHarddisk::RunTest()
{
    HWND list = GetDlgItem(hwnd, 1001);
    int row = GetSelectedListItem(list);
    if (row < 0) return;
    char root[16];
    GetListItemText(list, row, 0, root, sizeof root);
    TestProgressDialog progress;
    DiskSpeedTester::Result r = tester.Test(root, progress);
    // In these cases nothing was measured, so the speed cells keep their contents.
    switch (r.outcome) {
    case DiskSpeedTester::NotFixed: ShowMessage(hwnd, LoadText(114)); return;
    case DiskSpeedTester::TooLittleRoom: ShowMessage(hwnd, LoadText(120)); return;
    case DiskSpeedTester::NoFileName: ShowMessage(hwnd, LoadText(121)); return;
    case DiskSpeedTester::PreparationFailed: return;
    default: break;
    }
    // Handles a pass that did not finish. A cancel is the user's own wish and just blanks the
    // cell; a real error is explained first and then marked in the cell.
    auto failed = [&](int column) {
        if (r.cancelled) {
            SetListItemText(list, row, column, "");
            return;
        }
        ShowMessage(hwnd, SystemErrorText(tester.lastError));
        SetListItemText(list, row, column, LoadText(121).c_str());
    };
    if (r.outcome == DiskSpeedTester::WriteFailed) {
        failed(2);
        return;
    }
    // Reached once the write pass is complete, so its speed is shown even if reading then fails or
    // is cancelled.
    SetListItemText(list, row, 2, SpeedText(r.writeSpeed).c_str());
    if (r.outcome == DiskSpeedTester::ReadFailed)
        failed(3);
    else
        SetListItemText(list, row, 3, SpeedText(r.readSpeed).c_str());
}

CQuimbelSheet::CQuimbelSheet() : caption(LoadText(103)), overlay(CreateOverlayPage())
{
    // The header keeps a pointer into caption, so that string must not change while the sheet is
    // in use.
    Header().pszCaption = caption.c_str();
    Header().dwFlags &= ~PSH_HASHELP;
    char path[MAX_PATH], drive[_MAX_DRIVE], folder[_MAX_DIR];
    GetModuleFileNameA(nullptr, path, sizeof path);
    // The readme is looked for beside the program, not in the current folder, and the .html file
    // wins over the .txt file. If neither exists readmePath stays empty, which HasReadme reports.
    _splitpath(path, drive, folder, nullptr, nullptr);
    std::string base = LoadText(130);
    std::string html = std::string(drive) + folder + base + ".html";
    std::string text = std::string(drive) + folder + base + ".txt";
    if (GetFileAttributesA(html.c_str()) != INVALID_FILE_ATTRIBUTES) {
        readmePath = html;
    } else if (GetFileAttributesA(text.c_str()) != INVALID_FILE_ATTRIBUTES) {
        readmePath = text;
        readmeIsText = true;
    }
}

CQuimbelSheet::~CQuimbelSheet()
{
    DestroyOverlayPage(overlay);
}

INT_PTR CQuimbelSheet::Run()
{
    // The order here is the order of the tabs, and pages must be added before the base class shows
    // the sheet. CPageOverlay is only declared in this file, so OverlayPageBase has to do the
    // conversion to its base class.
    AddPage(OverlayPageBase(overlay));
    AddPage(&harddisk);
    AddPage(&about);
    return CBasePropSheet::Run();
}

void CQuimbelSheet::OnInitDialog()
{
    // From here on the progress dialog can own itself to the sheet and disable it.
    MainWindow = hwnd;
    ShowWindow(GetDlgItem(hwnd, IDOK), SW_HIDE);
    SetDlgItemTextA(hwnd, IDCANCEL, "Close");
    HICON icon = LoadIconA(Module(), MAKEINTRESOURCEA(129));
    SendMessageA(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    SendMessageA(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
}

// The anchor works for the .html readme only; a text file opens at its top.
void CQuimbelSheet::OpenReadme(const char *anchor)
{
    if (readmePath.empty()) return;
    EnterBusySection();
    INT_PTR result;
    if (readmeIsText) {
        result = reinterpret_cast<INT_PTR>(
            ShellExecuteA(hwnd, nullptr, readmePath.c_str(), nullptr, nullptr, SW_SHOW));
    } else {
        std::string url = "file:////" + readmePath + anchor;
        for (char &c : url)
            if (c == '\\') c = '/';
        result = reinterpret_cast<INT_PTR>(
            ShellExecuteA(hwnd, nullptr, url.c_str(), nullptr, nullptr, SW_SHOW));
    }
    LeaveBusySection();
    // ShellExecute reports success with a value above 32.
    if (result <= 32) ShowMessage(hwnd, SystemErrorText(GetLastError()));
}

int QuimbelMain(HINSTANCE instance)
{
    InitHelperLibrary(instance);
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS | ICC_TAB_CLASSES};
    InitCommonControlsEx(&icc);
    LoadBusyCursors();
    // One string serves as mutex name and as window title, since the sheet takes its caption from
    // the same resource. That is how a second start finds the window of the first.
    std::string name = LoadText(103);
    if (HANDLE existing = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, name.c_str())) {
        CloseHandle(existing);
        // The first instance may own the mutex before its window exists, so the search is repeated
        // for about a second: ten tries, 100 ms apart.
        for (int attempt = 0; attempt < 10; ++attempt) {
            HWND w = FindWindowA(nullptr, name.c_str());
            if (!w) {
                Sleep(100);
                continue;
            }
            // Making the window topmost for a moment lifts it above the others even where Windows
            // refuses SetForegroundWindow; the second call returns it to the normal order.
            SetWindowPos(w, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
            SetForegroundWindow(w);
            SetWindowPos(w, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
            break;
        }
        return 0;
    }
    HANDLE mutex = CreateMutexA(nullptr, TRUE, name.c_str());
    {
        // The block destroys the sheet before the mutex is closed, so the name stays taken as long
        // as the sheet exists.
        CQuimbelSheet sheet;
        sheet.Run();
    }
    if (mutex) CloseHandle(mutex);
    return 0;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    return QuimbelMain(instance);
}
