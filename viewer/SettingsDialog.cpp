/*
 * Builds the page objects of the settings dialog and the property sheet, and opens, updates and
 * closes both windows. A command id becomes a tree row, the row becomes a page, and the filled
 * page table goes to the dialog before it is shown. The same page set serves the whole run, with
 * the card variant flag deciding between the alternative tuner and General pages. Opening the
 * dialog notes the current video input and disables the viewer windows behind it, and
 * OnSettingsDialogClosed must run afterwards to undo this. The sheet functions choose their pages
 * from the view mode, input and channel of the moment.
 */
#include "SettingsDialog.h"

#include "AppState.h"
#include "PathHelpers.h"
#include "PluginDevice.h"
#include "PluginTable.h"
#include "SettingsStore.h"
#include "ViewerWindows.h"
#include "pages/SettingsPages.h"
#include "pages/SoftwarePages.h"

#include <cstring>
#include <string>

CSettingsTreeDialog SettingsDialog;

namespace {

// Every page object, built on first use in member order and kept for the run (destroyed in the
// other order at exit). No page opens a registry key of its own; the settings store holds the
// keys.
struct PageObjects {
    // The tree's pages.
    CAppPage app;
    CTvChannelPage tvChannel;
    COsdPage osd;
    COverlayPage overlay;
    CPictureHubPage picture;
    CInputPicturePage composite{9, 123, 0, PageForm::InputComposite, 1390};
    CInputPicturePage sVideo{10, 124, 1, PageForm::InputSVideo, 1391};
    CInputPicturePage tunerInput{11, 122, 2, PageForm::Never, 0};
    CTunerPage tuner{347};
    CTunerPage tunerSecond{348};
    CCapturePage capture;
    CExtensionsPage extensions;
    CTimeShiftingPage timeShifting;
    CFilterPage filter;
    CMpegFormatPage mpegFormat;
    CMpegVideoPage mpegVideo;
    CMpegAudioPage mpegAudio;
    CSwEncodePage swEncode;
    CSwMpegPage swMpeg;
    CSwMpegVideoPage swMpegVideo;
    CSwMpegAudioPage swMpegAudio;
    CPlaybackPage playback;
    CDvdPage dvd;
    CPositionPage playbackPosition{ParamDecoderClip};
    CPositionPage monitorPosition{ParamMonitorClip};
    CHestlePage hestle;
    COtherPage other;
    CPanelDesignPage panelDesign;
    CAssociationPage association;
    CLumioPage lumio;
    // The card property dialogs of the sheet.
    CChannelDlg generalFirst{327};
    CChannelDlg generalSecond{338};
    // The one General dialog that is really shown. WorkingGeneral() loads into it the variant of
    // generalFirst or generalSecond, which serve only as sources.
    CChannelDlg general{327};
    CFrequencyDlg frequency;
    CInputDlg inputGeneral;
    COverlayDlg pcGeneral;
    COsdDlg pcOsd;
    CPlaybackDlg playbackGeneral;
    COverscanDlg playbackOverscan{ParamDecoderClip, PageForm::Always};
    COverscanDlg pcOverscan{ParamMonitorClip, PageForm::NotInPlayback};

    PageObjects()
    {
        // "チューナー入力設定" in the ANSI code page.
        static std::string label = AnsiFromUtf8(u8"チューナー入力設定");
        // The page gets a bare pointer, so the string behind it is static. Its construction ends
        // before that of the page set, so it is also destroyed later and the pointer holds
        // throughout.
        tunerInput.fixedLabel = label.c_str();
    }

    // Goes through UTF-16, as Windows has no direct conversion between the two code pages. Text of
    // more than 63 UTF-16 units plus terminator fails the first step and gives "".
    static std::string AnsiFromUtf8(const char *text)
    {
        wchar_t wide[64] = L"";
        int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, wide, 64);
        char ansi[128] = "";
        if (n > 0) WideCharToMultiByte(CP_ACP, 0, wide, -1, ansi, sizeof ansi, nullptr, nullptr);
        return ansi;
    }
};

PageObjects &Pages()
{
    // Static, so the page pointers handed out below stay valid until exit.
    static PageObjects pages;
    return pages;
}

// The second tuner page and the second General dialog belong to the card variant with flag
// 0x2000 while the card plug-in runs in mode "MPEG"; chosen at every live mode start.
bool secondVariant = false;
bool SecondVariant()
{
    return secondVariant;
}

struct RowCommand {
    UINT id;
    int row;
};
// The first match wins, so an id may stand here only once. The rows are the case numbers of
// SettingsTreePage: 40150 gives row 15, the mpegFormat page.
const RowCommand kRowCommands[] = {
    {40140, 27}, {40141, 24}, {40142, 14}, {40143, 2},  {40144, 13}, {40145, 23},
    {40146, 16}, {40147, 17}, {40148, 0},  {40150, 15}, {40158, 22}, {1282, 1},
};

// App.videoInput as it was when the dialog opened; -1 while no opening is noted.
int inputAtOpening = -1;

// "&Mode Change" of the settings dialog switches the viewer between the card's live mode and
// the software encoder, then opens the dialog again.
class CViewerModeChangeHost : public IModeChangeHost {
public:
    HWND MainWindow() override { return Viewer.controlWindow; }
    // The leading :: reaches the free function; without it the method would call itself.
    bool IsSavedModeAvi() override { return ::IsSavedModeAvi(); }
};
CViewerModeChangeHost modeChangeHost;

}  // namespace

void ChooseLiveModePages()
{
    secondVariant = (DeviceFlags() & 0x2000) && App.currentPlugin == &CardTable && Settings.mode == "MPEG";
}

// Takes a fresh snapshot at each call. The low three device bits are replaced, not merged: flags
// 0x2001 with inputs 0x6 give 0x2006.
ViewerFacts CurrentViewerFacts()
{
    ViewerFacts f;
    f.loaded = Settings.loadedGroups;
    // The inputs the device has (0x1 composite, 0x2 S-Video, 0x4 tuner) with its other flags.
    f.deviceFlags = (DeviceFlags() & ~DWORD(0x7)) | (DeviceInputs() & 0x7);
    f.codecCaps = App.cardPresent ? App.boardFlags : 0;
    f.dshowCaps = DirectShowTable.IsLoaded() && CanUseSoftwareEncoder() ? 1 : 0;
    f.mode = Settings.mode.c_str();
    CPluginEntryTable *p = App.currentPlugin;
    f.plugin = p == &CardTable          ? PluginKind::Card
               : p == &DirectShowTable  ? PluginKind::DirectShow
               : p == &DvdTable         ? PluginKind::Dvd
               : p == &SecondCardTable  ? PluginKind::SecondCard
                                        : PluginKind::None;
    f.appMode = App.appMode;
    f.timeShiftFilters = HasTimeShiftFilters();
    // GetVersion sets the top bit only on the Windows 95 family.
    f.ntFamily = (GetVersion() & 0x80000000u) == 0;
    f.filterPageEnable = Settings.filterPageEnable != 0;
    char ini[MAX_PATH] = "";
    GetWindowsDirectoryA(ini, sizeof ini);
    // The size passed is the room left less one, because strncat adds a terminator beyond its
    // count.
    strncat(ini, "\\quorvex.ini", sizeof ini - strlen(ini) - 1);
    // A missing file or key reads as 1, so the switch is on unless the file turns it off.
    f.hestleSwitch = GetPrivateProfileIntA("KOV.Zorbin.conf", "HESTLE", 1, ini) != 0;
    f.tunerControl = (TunerCaps & 0x8000000) != 0;
    f.lumio = LumioDecoderFound;
    return f;
}

CSettingsPage *SettingsTreePage(int row)
{
    PageObjects &p = Pages();
    switch (row) {
    case 0: return &p.app;
    case 1: return &p.tvChannel;
    case 2: return &p.picture;
    case 3: return &p.composite;
    case 4: return &p.sVideo;
    // Chosen at each call; a dialog already open keeps the page put into its table.
    case 5: return SecondVariant() ? &p.tunerSecond : &p.tuner;
    case 6: return &p.overlay;
    case 7: return &p.osd;
    case 8: return &p.monitorPosition;
    case 9: return &p.filter;
    case 10: return &p.playback;
    case 11: return &p.playbackPosition;
    case 12: return &p.lumio;
    case 13: return &p.timeShifting;
    case 14: return &p.capture;
    case 15: return &p.mpegFormat;
    case 16: return &p.mpegVideo;
    case 17: return &p.mpegAudio;
    case 18: return &p.swEncode;
    case 19: return &p.swMpeg;
    case 20: return &p.swMpegVideo;
    case 21: return &p.swMpegAudio;
    case 22: return &p.dvd;
    case 23: return &p.extensions;
    case 24: return &p.hestle;
    case 25: return &p.panelDesign;
    case 26: return &p.association;
    case 27: return &p.other;
    default: return nullptr;  // pages this build does not have
    }
}

int SettingsRowOfCommand(UINT id)
{
    for (const RowCommand &c : kRowCommands)
        if (c.id == id) return c.row;
    return -1;
}

bool SettingsPageBuilt(UINT id)
{
    int row = SettingsRowOfCommand(id);
    return row >= 0 && SettingsTreePage(row) != nullptr;
}

CFilterPage &FilterPageObject()
{
    return Pages().filter;
}

CKeyedDlg &InputGeneralDialog()
{
    return Pages().inputGeneral;
}

HWND OpenSettingsDialog(HWND owner, UINT command)
{
    // Only one dialog exists at a time: a second request brings the open one forward, and only
    // command 1282 also passes something on to it.
    if (HWND open = SettingsDialog.Window()) {
        if (command == 1282) SendMessageA(open, WM_COMMAND, 1243, 0);
        SetForegroundWindow(open);
        return open;
    }
    if ((Viewer.videoWindow && IsIconic(Viewer.videoWindow)) || !IsIdleViewState()) return nullptr;
    // Starts all null, and rows without a page stay null.
    CSettingsTreeDialog::PageTable table = {};
    for (int row = 0; row < kSettingsNodeCount; ++row) table[row] = SettingsTreePage(row);
    SettingsDialog.SetPages(table);
    int row = SettingsRowOfCommand(command);
    SettingsDialog.requestedPage = row >= 0 ? table[row] : nullptr;
    // Evaluated when called, not at opening. A change of mode needs the other side to be
    // available: the software encoder from the card, the card API from DirectShow.
    SettingsDialog.canChangeMode = [] {
        return (App.currentPlugin == &CardTable && CanUseSoftwareEncoder()) ||
               (App.currentPlugin == &DirectShowTable && HasCardApi());
    };
    SettingsDialog.savedModeIsAvi = [] { return IsSavedModeAvi(); };
    SettingsDialog.sheet = &SettingsSheet();
    SetModeChangeHost(&modeChangeHost);
    // Must be noted before the dialog appears, since its pages can switch the input.
    inputAtOpening = App.videoInput;
    HWND window = SettingsDialog.ShowModeless(Viewer.instance, owner, 0);
    if (!window) return nullptr;
    // The windows are disabled only once the dialog exists; after a failed opening nothing would
    // enable them again.
    if (Viewer.mediaLibraryWindow) EnableWindow(Viewer.mediaLibraryWindow, FALSE);
    if (owner) EnableWindow(owner, FALSE);
    ShowWindow(window, SW_SHOW);
    return window;
}

void OnSettingsDialogClosed()
{
    Settings.SaveChannelFile();
    if (Viewer.controlWindow) EnableWindow(Viewer.controlWindow, TRUE);
    if (Viewer.mediaLibraryWindow) EnableWindow(Viewer.mediaLibraryWindow, TRUE);
    // In live view the input the pages switched to goes back to the viewer's own choice.
    if (App.appMode == 1 && Viewer.controlWindow && inputAtOpening >= 0 &&
        (App.videoInput != inputAtOpening || SettingsDialog.cardSettingsChanged))
        SendMessageA(Viewer.controlWindow, WM_COMMAND, 40197, 0);
    // A further close without a new opening then sends no input command.
    inputAtOpening = -1;
}

void ClosePropertiesSheet()
{
    HWND sheet = SettingsSheet().Window();
    if (!sheet) return;
    // SendMessage returns after the sheet has handled OK, so the next line can ask afresh whether
    // it closed and end it if not.
    SendMessageA(sheet, WM_COMMAND, kCmdSettingsOk, 0);
    if (SettingsSheet().Window()) SettingsSheet().End(0);
}

namespace {
CChannelDlg &WorkingGeneral()
{
    PageObjects &p = Pages();
    const CChannelDlg &from = SecondVariant() ? p.generalSecond : p.generalFirst;
    // A sheet already on screen keeps its variant; a changed one is taken at the next opening.
    if (!p.general.Window()) p.general.TakeVariant(from);
    return p.general;
}

HWND OpenChannelSheet(ChannelEntry *channel, bool activate)
{
    PageObjects &p = Pages();
    return SettingsSheet().OpenPages(Viewer.instance, Viewer.controlWindow, &WorkingGeneral(),
                                     &p.frequency, nullptr, channel, activate);
}
}  // namespace

void OpenPropertiesCommand(UINT id)
{
    PageObjects &p = Pages();
    HINSTANCE module = Viewer.instance;
    HWND owner = Viewer.controlWindow;
    bool playback = App.appMode == 3;
    if (id == 40102) {
        if (playback)
            SettingsSheet().OpenPages(module, owner, &p.playbackGeneral, &p.playbackOverscan, nullptr,
                                      nullptr, true);
        else
            SettingsSheet().OpenPages(module, owner, &p.pcGeneral, &p.pcOsd, &p.pcOverscan, nullptr, true);
        return;
    }
    // Command 40101 tries three things in turn: the properties of the played file, the sheet of
    // the current channel, then the input sheet. With input 0 and no playback, for example,
    // channel is null and the input sheet opens.
    if (id == 40101 && playback && FileExists(App.playingFile.c_str())) {
        bool shown = ShowFileProperties(owner, App.playingFile.c_str());
        ViewerLog("file properties of %s: %s", App.playingFile.c_str(), shown ? "shown" : "failed");
        return;
    }
    ChannelEntry *channel = App.videoInput == 2 ? Settings.channels.Find(App.cable, App.channel) : nullptr;
    if (id == 40101 && channel) {
        OpenChannelSheet(channel, true);
        return;
    }
    SettingsSheet().OpenPages(module, owner, &p.inputGeneral, nullptr, nullptr, nullptr, true);
}

HWND OpenChannelPages()
{
    return OpenChannelSheet(Settings.channels.Find(App.cable, App.channel), true);
}

void SettingsSheetFollowChannel()
{
    // Does nothing without an open sheet, so changing channel never opens one. A channel missing
    // from the list leaves the sheet as it is.
    if (!SettingsSheet().Window() || App.videoInput != 2) return;
    if (ChannelEntry *channel = Settings.channels.Find(App.cable, App.channel))
        OpenChannelSheet(channel, false);
}

void SettingsSheetFollowInput()
{
    if (!SettingsSheet().Window()) return;
    // Replaces whatever pages the open sheet shows, with the activate argument false, unlike the
    // menu commands.
    SettingsSheet().OpenPages(Viewer.instance, Viewer.controlWindow, &Pages().inputGeneral, nullptr,
                              nullptr, nullptr, false);
}
