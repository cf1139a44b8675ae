// The viewer's settings pages: every page of the settings dialog's tree and every card property
// dialog of the settings sheet. Each page edits groups of the settings store's parameter set
// (its group mask); every change goes to the card or plug-in at once, OK saves, Cancel reloads
// and re-applies. The objects live for the whole run (see SettingsDialog.cpp).
#pragma once
#include "PageVisibility.h"
#include "SettingsTree.h"

#include <string>

struct ChannelEntry;
struct MN673794_Parameter;

// The facts the visibility rules read, from the running viewer.
ViewerFacts CurrentViewerFacts();
// A string of the viewer's string table ("" when missing).
std::string PageString(UINT id);
// Puts a 16-pixel icon of the viewer's resources on a BS_ICON button.
void SetButtonIcon(HWND dlg, int buttonId, UINT iconId);

// Icons of the pages' buttons.
enum : UINT { kIconLoad = 112, kIconSave = 113, kIconUp = 115, kIconDown = 116 };

// Commands of the page bus beyond the sheet's own.
enum : UINT {
    kCmdRefreshAllRows = 1270,
    kCmdPrevRow = 1231,
    kCmdNextRow = 1232,
};

// The common handling of a page's groups: 1044 restore, 1240 OK, 1241 cancel, 1314 default.
// A sheet dialog also ends itself on 1, 2, 1240 and 1241 and asks the settings dialog to
// refresh. `applyMask` is the groups applied and saved. True when the command was one of them.
bool RunGroupCommand(CBaseDlg &page, UINT id, DWORD mask, DWORD applyMask, bool sheetDialog);

// A page of the settings dialog's tree.
class CStorePage : public CSettingsPage {
public:
    CStorePage(WORD templateId, DWORD mask, PageForm form, UINT labelId = 0, UINT noteId = 0)
        : CSettingsPage(templateId, mask, 0), form(form), labelId(labelId), noteId(noteId)
    {}
    bool IsVisible() override { return IsPageVisible(form, groupMask, secondMask, CurrentViewerFacts()); }
    const char *GetTreeLabel() override;
    const char *GetNote() override;
    // Whether the dialog may offer "&Default" and "&Restore" for this page.
    virtual BOOL CanDefault() { return TRUE; }
    virtual BOOL CanRestore() { return TRUE; }
    BOOL HasDefaultButton() override { return CanDefault(); }
    BOOL HasRestoreButton() override { return CanRestore(); }
    void OnCommand(UINT id, UINT code) override;

    PageForm form;
    UINT labelId, noteId;
    const char *fixedLabel = nullptr;

protected:
    // Groups applied and saved on OK and Cancel.
    virtual DWORD ApplyMask() { return groupMask; }
    // Pushes the page's groups to the card or plug-in now (live preview).
    void ApplyNow() const;

private:
    std::string label, note;
};

// A card property dialog of the settings sheet.
class CStoreDlg : public CKeyedDlg {
public:
    CStoreDlg(WORD templateId, DWORD mask, PageForm form)
        : CKeyedDlg(templateId, mask, 0), form(form)
    {}
    bool IsVisible() override { return IsPageVisible(form, groupMask, secondMask, CurrentViewerFacts()); }
    void OnCommand(UINT id, UINT code) override;
    PageForm form;

protected:
    void ApplyNow() const;
};

// ---- The pages ------------------------------------------------------------------------------

// The top page (345): the program's name and the version of its file.
class CAppPage : public CStorePage {
public:
    CAppPage() : CStorePage(345, 0, PageForm::Always) {}
    void OnInitDialog() override;
    BOOL CanDefault() override { return FALSE; }
    BOOL CanRestore() override { return FALSE; }
    void OnCommand(UINT, UINT) override {}
};
// "Version " and the FileVersion text of a version block ("" when it has none).
std::string FileVersionText(const void *versionBlock);

// The shared picture controls of the channel and input pages: six sliders, the processing
// radios and ghost reduction, edited in a picture record and a processing block.
class CPictureControls {
public:
    // Slider set-up from the card's ranges; values from picture[9].
    static void Setup(HWND dlg, const int32_t picture[9], bool directShow, DWORD deviceFlags);
    static void ShowValues(HWND dlg, const int32_t picture[9]);
    // The picture bit of a slider (0 when the control is none).
    static int BitOfSlider(int controlId);
    static int IndexOfBit(int bit);
    // The processing radio of a block (1085-1088).
    static int RadioOfBlock(const MN673794_Parameter &block);
    // The block after a radio click.
    static void SetBlockFromRadio(MN673794_Parameter *block, int radio);
    static void ShowProcessing(HWND dlg, const MN673794_Parameter &block, bool useOwn);
};

// "General" of a channel (327, 338), the Frequency dialog (330) and the tuner page of the tree
// (347, 348) share the channel rules.
class CChannelDlg : public CStoreDlg {
public:
    CChannelDlg(WORD templateId) : CStoreDlg(templateId, 0x30000000, PageForm::Always) {}
    void OnInitDialog() override;
    void UpdateControls() override;
    void ReadControls() override;
    void OnCommand(UINT id, UINT code) override;
    void OnHScroll(HWND control, UINT code, int position) override;
    ChannelEntry *Entry() const;
    // The working dialog takes the template, masks and own members of a variant.
    void TakeVariant(const CChannelDlg &from)
    {
        templateId = from.templateId;
        groupMask = from.groupMask;
        secondMask = from.secondMask;
        ownValue = from.ownValue;
        ownFlags[0] = from.ownFlags[0], ownFlags[1] = from.ownFlags[1];
    }
    DWORD ownValue = 0;
    BYTE ownFlags[2] = {};

private:
    bool copiedToAll = false;
};

class CFrequencyDlg : public CStoreDlg {
public:
    CFrequencyDlg() : CStoreDlg(330, 0x40000000, PageForm::Frequency) {}
    void OnInitDialog() override;
    void UpdateControls() override;
    void OnHScroll(HWND control, UINT code, int position) override;
    ChannelEntry *Entry() const;
};

// "General" of the current input (328), and the three input pages of the tree (346).
class CInputDlg : public CStoreDlg {
public:
    CInputDlg() : CStoreDlg(328, 0x3000000, PageForm::Always) {}
    void OnInitDialog() override;
    void UpdateControls() override;
    void ReadControls() override;
    void OnCommand(UINT id, UINT code) override;
    void OnHScroll(HWND control, UINT code, int position) override;
};

class CInputPicturePage : public CStorePage {
public:
    CInputPicturePage(UINT titleId, UINT iconId, int input, PageForm form, UINT labelId)
        : CStorePage(346, 0x3000000, form, labelId, input < 2 ? 1381 : 0), titleId(titleId),
          iconId(iconId), input(input)
    {}
    const char *GetTreeLabel() override;
    void OnInitDialog() override;
    void UpdateControls() override;
    void ReadControls() override;
    void OnCommand(UINT id, UINT code) override;
    void OnHScroll(HWND control, UINT code, int position) override;
    void OnShow() override;
    UINT titleId, iconId;
    int input;

protected:
    DWORD ApplyMask() override { return 0xC0; }
};

// The tuner page of the tree (347, 348): the current channel with the channel rules and the
// fine tuning.
class CTunerPage : public CStorePage {
public:
    explicit CTunerPage(WORD templateId)
        : CStorePage(templateId, 0x70000000, PageForm::TunerInput, 0, 1381)
    {}
    void OnInitDialog() override;
    void UpdateControls() override;
    void ReadControls() override;
    void OnCommand(UINT id, UINT code) override;
    void OnHScroll(HWND control, UINT code, int position) override;
    void OnShow() override;

private:
    bool tablesChanged = false;
    void StoreFields();
};

// The picture hub (316): buttons to the input, output and playback pages.
class CPictureHubPage : public CStorePage {
public:
    CPictureHubPage() : CStorePage(316, 0, PageForm::Masks) {}
    bool IsReady() override;
    BOOL CanDefault() override { return FALSE; }
    BOOL CanRestore() override { return FALSE; }
    void ReadControls() override;
    void OnCommand(UINT id, UINT code) override;
};

// A reception area of "PresetTbl.ini": its names and its twelve slots.
struct AreaPreset {
    char group[128];
    char prefecture[128];
    char area[256];
    int channels[12];  // -1: an empty slot
    char names[12][256];
};
// The twelve slots of an area from the table file (empty slots when it lacks the area).
void ReadAreaSlots(const char *tableFile, const char *area, AreaPreset *preset);
// Gives the area's channels to the terrestrial rows: names, locks and the preset numbers 0-9
// once each; every other row loses its preset and lock. `last` rows of each band are counted.
void AllocateAreaPresets(const AreaPreset &preset, ChannelEntry *terrestrial, int terrestrialCount,
                         ChannelEntry *cable, int cableCount);
// Whether a scanned channel is marked receivable: its signal, or a terrestrial channel of the
// chosen area.
bool IsReceivable(const ChannelEntry &entry, bool signal, const AreaPreset *area);
// Moves preset number `preset` (0-9, or -1 for none) to one row: no other row keeps it.
void MovePreset(ChannelEntry *rows[], int count, int chosen, int preset);
// The program folder's area table.
std::string PresetTableFile();

class CardInterface;
// Mutes the card's sound for a channel scan (the mute word of the audio parameters set to 1)
// when it is not muted already, and unmutes it at the end only when the scan muted it.
class CScanMute {
public:
    explicit CScanMute(CardInterface *device);
    ~CScanMute();
    CScanMute(const CScanMute &) = delete;
    CScanMute &operator=(const CScanMute &) = delete;
    bool Muted() const { return muted; }

private:
    CardInterface *device;
    bool muted = false;
};

// "TV Channel" (311): every channel, presets by area, the scan.
class CTvChannelPage : public CStorePage {
public:
    CTvChannelPage() : CStorePage(311, 0x1, PageForm::TunerChannel) {}
    bool IsReady() override;
    bool Prepare() override;
    void OnInitDialog() override;
    void UpdateControls() override;
    void OnCommand(UINT id, UINT code) override;
    void OnNotify(UINT controlId, NMHDR *header) override;
    void OnApply() override;
    void OnShow() override;
    void AssignPreset(int preset);  // 0-9, or -1 for none
    void AutoScan();
    bool scanning = false;

private:
    void ScanRows(const AreaPreset &area);
    void FillRows();
    void WriteRow(int row);
    int SelectedRow() const;
    void SelectRow(int row);
    ChannelEntry *RowEntry(int row) const;
    void CommitEditors();
    HWND list = nullptr;
    int editingRow = -1, editingColumn = 0;
};

// The overlay colour and size (320 tree page; 333 sheet dialog "PC Output").
class COverlayControls {
public:
    static void Update(HWND dlg);
    static bool Command(HWND dlg, UINT id);
    static bool Scroll(HWND dlg, HWND control);
};
class COverlayPage : public CStorePage {
public:
    COverlayPage() : CStorePage(320, 0xC, PageForm::MasksCaptureDevice, 0, 1382) {}
    void UpdateControls() override;
    void ReadControls() override;
    void OnCommand(UINT id, UINT code) override;
    void OnHScroll(HWND control, UINT code, int position) override;
};
class COverlayDlg : public CStoreDlg {
public:
    COverlayDlg() : CStoreDlg(333, 0xC, PageForm::PcScreen) {}
    void UpdateControls() override;
    void OnCommand(UINT id, UINT code) override;
    void OnHScroll(HWND control, UINT code, int position) override;
};

// The on-screen channel display (317 page, 334 dialog).
int OsdModeFromChecks(bool channel, bool channelAlways, bool station, bool stationAlways);
class COsdControls {
public:
    static void Update(HWND dlg);
    static bool Command(HWND dlg, UINT id, UINT code);
};
class COsdPage : public CStorePage {
public:
    COsdPage() : CStorePage(317, 0x20, PageForm::Masks) {}
    void UpdateControls() override;
    void OnCommand(UINT id, UINT code) override;
};
class COsdDlg : public CStoreDlg {
public:
    COsdDlg() : CStoreDlg(334, 0x20, PageForm::NotInPlayback) {}
    void UpdateControls() override;
    void OnCommand(UINT id, UINT code) override;
};

// Margins (313 pages, 332 dialogs): the player's (mask 0x400) or the live picture's (0x10).
int ParseMarginText(const char *text);
class CMarginControls {
public:
    static void Update(HWND dlg, DWORD mask);
    static bool Command(HWND dlg, DWORD mask, UINT id, UINT code);
    static void Spin(HWND dlg, DWORD mask, NMHDR *header);
};
class CPositionPage : public CStorePage {
public:
    explicit CPositionPage(DWORD mask) : CStorePage(313, mask, PageForm::Masks) {}
    void UpdateControls() override;
    void OnCommand(UINT id, UINT code) override;
    void OnNotify(UINT controlId, NMHDR *header) override;
};
class COverscanDlg : public CStoreDlg {
public:
    COverscanDlg(DWORD mask, PageForm form) : CStoreDlg(332, mask, form) {}
    void UpdateControls() override;
    void OnCommand(UINT id, UINT code) override;
    void OnNotify(UINT controlId, NMHDR *header) override;
};

// The playback picture of the card plug-in's player (312 page, 331 dialog).
class CPlaybackControls {
public:
    static void Update(HWND dlg, bool disabled);
    static bool Command(HWND dlg, UINT id, bool treePage);
    static bool Scroll(HWND dlg, HWND control);
};
class CPlaybackPage : public CStorePage {
public:
    CPlaybackPage() : CStorePage(312, 0x300, PageForm::Masks) {}
    void OnInitDialog() override;
    void UpdateControls() override;
    void OnApply() override;
    void OnCommand(UINT id, UINT code) override;
    void OnHScroll(HWND control, UINT code, int position) override;

private:
    int modeAtOpening = 0;
};
class CPlaybackDlg : public CStoreDlg {
public:
    CPlaybackDlg() : CStoreDlg(331, 0x300, PageForm::Always) {}
    void UpdateControls() override;
    void OnApply() override;
    void OnCommand(UINT id, UINT code) override;
    void OnHScroll(HWND control, UINT code, int position) override;
};

// "Capture" (309): folders, duration limit, audio level, card number.
class CCapturePage : public CStorePage {
public:
    CCapturePage() : CStorePage(309, 0x1000, PageForm::MasksCaptureDevice) {}
    void OnInitDialog() override;
    void UpdateControls() override;
    void OnApply() override;
    void OnCommand(UINT id, UINT code) override;
    void OnNotify(UINT controlId, NMHDR *header) override;
};

// "Time Shifting" (318).
class CTimeShiftingPage : public CStorePage {
public:
    CTimeShiftingPage() : CStorePage(318, 0x2000, PageForm::MasksCaptureDevice) {}
    void OnInitDialog() override;
    void UpdateControls() override;
    void OnApply() override;
    void OnCommand(UINT id, UINT code) override;

private:
    std::string folderAtOpening;
};

// "MPEG Format" (310), "Video" (314), "Audio" (315).
class CMpegFormatPage : public CStorePage {
public:
    CMpegFormatPage() : CStorePage(310, 0x10000, PageForm::MasksHwEncoder) {}
    void OnInitDialog() override;
    void UpdateControls() override;
    void OnCommand(UINT id, UINT code) override;
};
class CMpegVideoPage : public CStorePage {
public:
    CMpegVideoPage() : CStorePage(314, 0x20000, PageForm::MasksHwEncoder) {}
    void UpdateControls() override;
    void OnCommand(UINT id, UINT code) override;
};
class CMpegAudioPage : public CStorePage {
public:
    CMpegAudioPage() : CStorePage(315, 0x40000, PageForm::MasksHwEncoder) {}
    void UpdateControls() override;
    void OnCommand(UINT id, UINT code) override;
};

// "Panel Design" (344): the skins of TV viewing, file playback and DVD playback.
class CPanelDesignPage : public CStorePage {
public:
    CPanelDesignPage() : CStorePage(344, 0, PageForm::Always) {}
    BOOL CanDefault() override { return FALSE; }
    void OnInitDialog() override;
    void OnApply() override;
    void OnCommand(UINT id, UINT code) override;
    void ReadControls() override {}
    void UpdateControls() override {}

private:
    void ShowStored();
};

// "Extensions" (319): the extension of each kind of recorded MPEG stream.
// A typed extension with its leading dot; an emptied one keeps `previous`.
std::string NormalizeExtension(const std::string &typed, const std::string &previous);
class CExtensionsPage : public CStorePage {
public:
    CExtensionsPage() : CStorePage(319, 0x80000, PageForm::Masks) {}
    void UpdateControls() override;
    void OnCommand(UINT id, UINT code) override;
};

// "Media Association" (406): the shell's MPEG, AVI and DVD handlers. Shown from the keys read
// only; written on OK, keeping the previous handler in "Halyard.bak".
std::string DvdPlayCommand();
bool IsAssociated(int row);
bool SetAssociation(int row, bool on);
class CAssociationPage : public CStorePage {
public:
    CAssociationPage() : CStorePage(406, 0, PageForm::Always) {}
    BOOL CanDefault() override { return FALSE; }
    BOOL CanRestore() override { return FALSE; }
    void OnInitDialog() override;
    void OnApply() override;
    void OnCommand(UINT, UINT) override {}
};

// "DVD Playback" (342): the navigator, the preferred drive and automatic play.
class CDvdPage : public CStorePage {
public:
    CDvdPage() : CStorePage(342, 0x4000000, PageForm::Always) {}
    void OnInitDialog() override;
    void UpdateControls() override;
    void ReadControls() override {}
    void OnCommand(UINT id, UINT code) override;
    // Restarts the current DVD plug-in with the chosen navigator (refused while a DVD plays).
    void SwitchNavigator();

private:
    int appliedNavigator = 1;
};

// The Lumio capture product's options (407), in their own key "Dll\LUMIO".
class CLumioPage : public CStorePage {
public:
    CLumioPage() : CStorePage(407, 0, PageForm::Lumio) {}
    ~CLumioPage() override;
    void OnInitDialog() override;
    void OnApply() override;
    void OnCommand(UINT id, UINT code) override;

private:
    void Show(const int values[6]);
    CRegistryKey settingsKey, decoderKey;
};

// "Other" (335): the card driver's switches in quorvex.ini, the tuner priority, the skip
// interval and small viewer options.
class COtherPage : public CStorePage {
public:
    COtherPage() : CStorePage(335, 0, PageForm::Always) {}
    void OnInitDialog() override;
    void UpdateControls() override;
    void OnApply() override;
    void OnCommand(UINT id, UINT code) override;

private:
    void Reload();
    int videoLine = 0, rapc = 1, backBuffer = 0, hestle = 1;
    int skipAtOpening = 30;
    bool repeatAtOpening = false, kovCapture = false, internalTunerDisabled = false;
};

// ".zun" parameter files into and from the store; false when the file cannot be read or written.
bool LoadParamFile(const char *path);
bool SaveParamFile(const char *path);
// The MPEG kind radio of the format page (1057 MPEG-1, 1058 MPEG-2, 1059 Video CD) on the store.
void ChooseMpegKind(UINT radio);
// The bit-rate rules of the MPEG pages.
int CutTo400(int bitRate);
// The card's quality presets: bit rate and size (0 full, 1 quarter, 2 half) of index 0..4.
struct QualityPreset {
    int bitRate, convertType;
};
extern const QualityPreset kQualityPresets[5];
