// The Output and DVD-VR pages of the schedule-add sheet.
#include "scheduleadd.h"
#include "TextHelpers.h"
#include "albumdlgs.h"
#include "brakel.h"
#include "libstate.h"
#include "recjob.h"
#include "strings.h"
#include "userio.h"
#include "zunmodule.h"
#include <commctrl.h>
#include <commdlg.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace brakel {

namespace {

const char kSection[] = "Scheduler";

// Text beyond 1023 characters is cut. The buffer starts empty, so a control that can't be read
// gives an empty string.
std::string ItemText(HWND dlg, int id)
{
    char text[1024] = "";
    GetDlgItemTextA(dlg, id, text, sizeof text);
    return text;
}
// The trailing separator stays on the result, so "D:\Alb\Trip.val" gives "D:\Alb\" and the rest of
// the path starts at the folder's length. A bare file name gives an empty string.
std::string FolderOf(const std::string &path)
{
    size_t slash = FindLastOf(path, "\\/");
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}
// A missing registry value counts as not PAL, which makes the callers use 480 lines instead of
// 576.
bool PalSystem()
{
    DWORD tv = 0;
    return RegReadDword(HKEY_CURRENT_USER, kRecorderKey, "TV_System", &tv) && tv != 0;
}
// Without a registered path the folder of the running program is used. The registered path gets a
// backslash here, and FolderOf keeps its own.
std::string MediaSuiteFolder()
{
    std::string path;
    if (RegReadString(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\Pavilo", "Path", &path) && !path.empty())
        return AddBackslash(path);
    char program[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, program, MAX_PATH);
    return FolderOf(program);
}
// Callback for CheckOutputFileName. Validate passes its own this as the untyped pointer, so the
// cast back relies on the CScheduleAddPage part lying at the start of the page object.
int AskThrough(void *page, const std::string &text, UINT type)
{
    return ShowUserMessage(((CScheduleAddPage *)page)->Window(), text, type);
}

// The process-wide DVD-RAM drive set (bit 0 drive A); -1 until the drives were scanned.
LONG g_drives = -1;

// The layout must stay free of padding: 4 + 1 + 31 bytes make the 36 that FillDrives puts into
// size before the first call.
struct MorlinDriveInfo {
    DWORD size;  // 36
    BYTE drive;  // 0 = A
    BYTE rest[31];
};
typedef int (*MorlinFirstFn)(int, MorlinDriveInfo *);
typedef int (*MorlinNextFn)(int, MorlinDriveInfo *);
typedef int (*MorlinSelectFn)();
typedef int (*MorlinCheckFn)(const char *);

// A library that was not loaded and an export that is absent both give null, so callers need one
// test before they call through the result.
template <typename F> F MorlinProc(HMODULE m, const char *name)
{
    return m ? reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(m, name))) : nullptr;
}

}  // namespace

// ---- Output page --------------------------------------------------------------------------

int CScheduleAddOutput::Quality() const
{
    // CB_GETCURSEL gives -1 while nothing is selected; the stored quality_ then stands in.
    int q = (int)SendDlgItemMessageA(hwnd, 3054, CB_GETCURSEL, 0, 0);
    return q < 0 ? quality_ : q;
}

// The forms are 0 for the system stream, 1 for separate video and audio, 2 for video alone and 3
// for audio alone. An empty or unselected list reads as 0.
int CScheduleAddOutput::StreamForm() const
{
    int f = (int)SendDlgItemMessageA(hwnd, 3156, CB_GETCURSEL, 0, 0);
    return f < 0 ? 0 : f;
}

std::string CScheduleAddOutput::QualityLabel() const
{
    // With no window, SendDlgItemMessageA returns 0, which Quality would take for a selected
    // preset 0. The stored value is therefore used until the page has been created.
    int q = hwnd ? Quality() : quality_;
    return q >= 0 && q < kPresetCount ? LoadLibString(33001 + q) : "";
}

bool CScheduleAddOutput::HasAlbum() const
{
    return !albumName_.empty();
}

// Members are passed as their own defaults, so an absent number leaves the current value. The two
// folders are replaced only by non-empty settings, which is why OnInitDialog must fill them in
// first.
void CScheduleAddOutput::ReadRegistry()
{
    overlay_ = ReadSettingInt(kSection, "Overlay", overlay_);
    quality_ = ReadSettingInt(kSection, "Param", quality_);
    albumName_ = ReadSettingString(kSection, "AlbumTitle");
    overwrite_ = ReadSettingInt(kSection, "Overwrite", overwrite_);
    addType_ = ReadSettingInt(kSection, "AddType", addType_);
    stream_ = ReadSettingInt(kSection, "Stream", stream_);
    std::string folder = ReadSettingString(kSection, "AlbumFolder");
    if (!folder.empty()) albumFolder_ = AddBackslash(folder);
    std::string params = ReadSettingString(kSection, "ParamFolder", false);
    if (!params.empty()) paramFolder_ = params;
    import_ = ReadSettingInt(kSection, "Vantrel", import_);
}

// The counterpart of ReadRegistry takes the checks and list positions from the controls, but the
// album name and both folders from the members, which the dialogs update directly.
void CScheduleAddOutput::WriteRegistry()
{
    WriteSettingInt(kSection, "Overlay", Checked(hwnd, 3066));
    WriteSettingInt(kSection, "Param", Quality());
    WriteSettingString(kSection, "AlbumTitle", albumName_.c_str());
    WriteSettingInt(kSection, "Overwrite", Checked(hwnd, 3083));
    WriteSettingInt(kSection, "AddType", Checked(hwnd, 3193) ? 1 : 0);
    WriteSettingInt(kSection, "Stream", StreamForm());
    WriteSettingString(kSection, "AlbumFolder", albumFolder_.c_str());
    WriteSettingString(kSection, "ParamFolder", paramFolder_.c_str());
    WriteSettingInt(kSection, "Vantrel", Checked(hwnd, 3142));
}

// Defaults come first, then the stored values (registry for a new item, parameter file for an
// existing one), then the controls. The stream list comes late because FillStreams reads the
// selected quality and empties the list.
void CScheduleAddOutput::OnInitDialog()
{
    CScheduleAddSheet &s = Owner();
    const char *file = s.paramFile.c_str();
    std::string ext;
    if (RegReadString(HKEY_CURRENT_USER, kRecorderKey, "MPEG1SS", &ext) && !ext.empty()) mpeg1_ = ext;
    if (RegReadString(HKEY_CURRENT_USER, kRecorderKey, "MPEG2PS", &ext) && !ext.empty()) mpeg2_ = ext;
    // Both checks must return 0 before the import box 3142 is offered; otherwise it stays hidden
    // and unticked.
    importShown_ = VantrelAvailable() == 0 && DVDVR_KovCheckModule() == 0;
    albumFolder_ = MediaSuiteFolder();
    manualFile_ = LibraryFolder() + "Schedule\\MANUAL.DAT";
    paramFolder_ = FolderOf(s.paramFile);
    HINSTANCE res = Module();
    SendDlgItemMessageA(hwnd, 3145, BM_SETIMAGE, IMAGE_ICON,
                        (LPARAM)LoadImageA(res, MAKEINTRESOURCEA(3043), IMAGE_ICON, 16, 16, 0));
    SendDlgItemMessageA(hwnd, 3144, BM_SETIMAGE, IMAGE_ICON,
                        (LPARAM)LoadImageA(res, MAKEINTRESOURCEA(3044), IMAGE_ICON, 16, 16, 0));
    // The strings are added in preset order because the list position serves as the preset number
    // throughout the page.
    for (int q = 0; q < kPresetCount; ++q)
        SendDlgItemMessageA(hwnd, 3054, CB_ADDSTRING, 0, (LPARAM)LoadLibString(33001 + q).c_str());
    if (s.newItem) {
        ReadRegistry();
        // Preset 0 takes its parameters from MANUAL.DAT. If that file is absent or lacks a
        // non-zero video or audio bitrate, there is nothing usable to load and preset 1 is taken.
        if (quality_ == 0) {
            bool manual = FileExistsA(manualFile_) &&
                          GetPrivateProfileIntA("VIDEO", "Bitrate", 0, manualFile_.c_str()) != 0 &&
                          GetPrivateProfileIntA("AUDIO", "Bitrate", 0, manualFile_.c_str()) != 0;
            if (!manual) quality_ = 1;
        }
        if (quality_ < 0 || quality_ >= kPresetCount) quality_ = 2;
        // The destination is the first argument: the manual parameters are copied into the item's
        // file here, and Write copies them back the other way.
        if (quality_ == 0) CopyEncoderKeys(file, manualFile_.c_str());
    } else {
        std::string name = ReadOutputName(file, "mpeg");
        SetDlgItemTextA(hwnd, 3050, name.c_str());
        // A name from the file counts as edited, so OnSetActive will not replace it with one built
        // from the channel title. The flag is set after the text because the change notification
        // sets it too.
        edited_ = !name.empty();
        std::string album = ReadOutputName(file, "album");
        if (!album.empty()) {
            // The stored path is split into the two album members: "D:\Alb\Trip.val" becomes
            // folder "D:\Alb\" and name "Trip". Write joins them again and appends ".val".
            albumFolder_ = FolderOf(album);
            std::string title = album.substr(albumFolder_.size());
            size_t dot = title.rfind('.');
            albumName_ = dot == std::string::npos ? title : title.substr(0, dot);
        }
        quality_ = GetPrivateProfileIntA("TV", "ParamType", 2, file);
        if (quality_ < 0 || quality_ >= kPresetCount) quality_ = 2;
        overlay_ = s.item.overlay;
        int mode = ReadOutputMode(file);
        // Mode 1 is overwrite, mode 2 selects button 3193 and any other value selects 3192; Write
        // produces the same numbers.
        overwrite_ = mode == 1;
        addType_ = mode == 2 ? 1 : 0;
        import_ = ReadVantrelFlag(file);
        int kind = ReadKind(file), stream = ReadStream(file);
        // Kinds 1 and 3 are the elementary ones. Their Stream value runs opposite to the form: 0
        // gives form 3, 1 gives form 2 and anything else form 1. Other kinds are form 0.
        stream_ = kind == 1 || kind == 3 ? (stream == 0 ? 3 : stream == 1 ? 2 : 1) : 0;
    }
    SendDlgItemMessageA(hwnd, 3054, CB_SETCURSEL, quality_, 0);
    Check(hwnd, 3066, overlay_ != 0);
    Check(hwnd, 3083, overwrite_ != 0);
    CheckRadioButton(hwnd, 3192, 3193, addType_ == 1 ? 3193 : 3192);
    Check(hwnd, 3142, importShown_ && import_ != 0);
    Show(hwnd, 3142, importShown_);
    if (importShown_)
        ApplyVantrelCompatibility(file, import_ != 0, quality_ == 0);
    else if (ReadVantrelFlag(file))
        ApplyVantrelCompatibility(file, false, true);
    ShowAlbum();
    FillStreams();
    // The form is selected after FillStreams, which has just rebuilt the list. For kind 4 that
    // list has one entry, so a stored form 2 fails the test against count 1 and entry 0 stays
    // selected.
    if (stream_ > 0 && stream_ < (int)SendDlgItemMessageA(hwnd, 3156, CB_GETCOUNT, 0, 0))
        SendDlgItemMessageA(hwnd, 3156, CB_SETCURSEL, stream_, 0);
    bool overwrite = Checked(hwnd, 3083);
    // The two add-type buttons have no effect while overwrite is ticked, because Write tests
    // overwrite first.
    EnableId(hwnd, 3192, !overwrite);
    EnableId(hwnd, 3193, !overwrite);
}

void CScheduleAddOutput::ShowAlbum()
{
    SetDlgItemTextA(hwnd, 3146, albumName_.empty() ? LoadLibString(32839).c_str() : albumName_.c_str());
}

// A dot counts as the start of an extension only behind the last separator: "D:\my.dir\film" gets
// the extension appended, while "D:\my.dir\film.old" has ".old" replaced. With filling_ set,
// OnCommand does not take the new text for an edit by the user.
void CScheduleAddOutput::SetExtension(bool mpeg2)
{
    std::string name = ItemText(hwnd, 3050);
    size_t slash = FindLastOf(name, "\\/"), dot = name.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.erase(dot);
    name += mpeg2 ? mpeg2_ : mpeg1_;
    filling_ = true;
    SetDlgItemTextA(hwnd, 3050, name.c_str());
    filling_ = false;
}

// Rebuilds the form list for the current preset and keeps the selected form where the new list
// still has it. QualityChanged, Load and OnInitDialog depend on it before they refresh anything
// that uses StreamForm.
void CScheduleAddOutput::FillStreams()
{
    HWND list = GetDlgItem(hwnd, 3156);
    // The form has to be read before the reset, which drops the selection.
    int form = StreamForm();
    SendMessageA(list, CB_RESETCONTENT, 0, 0);
    const EncoderPreset *p = GetEncoderPreset(Owner().paramFile.c_str(), Quality());
    int kind = p ? (int)p->kind : 0;
    // Kind 4 has a single form, so the list gets one entry, the quality moves to preset 6 and the
    // manual buttons go off. CB_SETCURSEL sends no CBN_SELCHANGE, so this does not come back in
    // through QualityChanged.
    if (kind == 4) {
        SendMessageA(list, CB_ADDSTRING, 0, (LPARAM)LoadLibString(32846).c_str());
        form = 0;
        SendDlgItemMessageA(hwnd, 3054, CB_SETCURSEL, 6, 0);
        for (int id : {3145, 3144, 3055}) EnableId(hwnd, id, false);
        SetExtension(false);
    } else {
        SendMessageA(list, CB_ADDSTRING, 0,
                     (LPARAM)LoadLibString(kind == 2 || kind == 3 ? 32845 : 32846).c_str());
        // Form 2 records the video alone ([MPEG] Stream 1) and form 3 the audio alone (Stream 0):
        // the labels say what is recorded.
        for (UINT id : {32849u, 32848u, 32847u})
            SendMessageA(list, CB_ADDSTRING, 0, (LPARAM)LoadLibString(id).c_str());
    }
    int count = (int)SendMessageA(list, CB_GETCOUNT, 0, 0);
    // A form beyond the end of the new list falls back to 0, as when form 2 meets the one-entry
    // list.
    SendMessageA(list, CB_SETCURSEL, form < count ? form : 0, 0);
    bool system = StreamForm() == 0;
    // The details and the control 3159 exclude each other: six controls are shown for the system
    // stream, 3159 for the elementary forms.
    for (int id : {3108, 3109, 3157, 3087, 3158, 3088}) Show(hwnd, id, system);
    Show(hwnd, 3159, !system);
}

// Only preset 0 writes the form to the file at once, since its parameters live there. For the
// other presets Write passes the form to SetElementaryOutput.
void CScheduleAddOutput::StreamChanged()
{
    int form = StreamForm();
    const char *file = Owner().paramFile.c_str();
    if (Quality() == 0) {
        const EncoderPreset *p = GetEncoderPreset(file, 0);
        bool mpeg2 = p && (p->kind == 2 || p->kind == 3);
        char v[8];
        // The preset's old kind tells MPEG-2 from MPEG-1 before it is overwritten. An MPEG-2
        // preset with form 3 gets Kind 3 and Stream 0; back at form 0 it gets Kind 2 and Stream 2.
        wsprintfA(v, "%d", form != 0 ? (mpeg2 ? 3 : 1) : (mpeg2 ? 2 : 0));
        WritePrivateProfileStringA("MPEG", "Kind", v, file);
        // Forms 0 and 1 both store 2; the Kind written above tells them apart when the file is
        // read again.
        wsprintfA(v, "%d", form <= 1 ? 2 : form == 2 ? 1 : 0);
        WritePrivateProfileStringA("MPEG", "Stream", v, file);
    }
    bool system = form == 0;
    for (int id : {3108, 3109, 3157, 3087, 3158, 3088}) Show(hwnd, id, system);
    Show(hwnd, 3159, !system);
    EnableImportCheck();
    Texts();
}

// Refreshes the recording length, the video and audio descriptions and the time that fits on the
// target drive. Without a preset, only the length is shown and the other three texts are cleared.
void CScheduleAddOutput::Texts()
{
    CScheduleAddSheet &s = Owner();
    const EncoderPreset *p = GetEncoderPreset(s.paramFile.c_str(), Quality());
    std::string h = TextPrintf(LoadLibString(32810).c_str(), s.durationMinutes / 60, s.durationMinutes % 60);
    SetDlgItemTextA(hwnd, 3087, h.c_str());
    if (!p) {
        for (int id : {3108, 3109, 3088}) SetDlgItemTextA(hwnd, id, "");
        return;
    }
    bool mpeg2 = p->kind == 2 || p->kind == 3;
    unsigned top = std::max(p->bitrate, p->bitrateMax);
    // A result of -1 unticks the import box. This has to happen before the box is read below,
    // since the figures shown depend on it.
    if (DVDVR_KovCheckParam(4, 16, mpeg2 ? 2 : 1, top, p->samplingRate, p->audioBitrate) == -1)
        Check(hwnd, 3142, false);
    bool import = Checked(hwnd, 3142);
    unsigned video = p->bitrate;
    if (import && top > 8000000) video = 8000000;
    // Size 0 is 720 wide, or 704 when importing with a preset other than 0; size 3 is 704 and the
    // others are 352. Only size 2 halves the height, so on a PAL system it shows 352 x 288 and
    // size 1 shows 352 x 576.
    unsigned width = p->size == 0 ? (import && Quality() != 0 ? 704 : 720) : p->size == 3 ? 704 : 352;
    unsigned height = PalSystem() ? 576 : 480;
    if (p->size == 2) height /= 2;
    std::string v = TextPrintf(LoadLibString(33010).c_str(), video);
    // Bitrate modes 0 and 1 each add their own suffix; other modes add none.
    if (p->bitrateMode == 0) v += LoadLibString(33011);
    if (p->bitrateMode == 1) v += LoadLibString(33012);
    v += TextPrintf("   %u x %u", width, height);
    SetDlgItemTextA(hwnd, 3108, v.c_str());
    std::string a;
    // Import shows a fixed 48000 sampling rate whatever the preset holds. Format 1 has a text with
    // the sampling rate alone.
    if (import)
        a = TextPrintf(LoadLibString(33014).c_str(), p->audioBitrate, 48000u);
    else if (p->format == 1)
        a = TextPrintf(LoadLibString(33015).c_str(), p->samplingRate);
    else
        a = TextPrintf(LoadLibString(33014).c_str(), p->audioBitrate, p->samplingRate);
    SetDlgItemTextA(hwnd, 3109, a.c_str());
    std::string name = ItemText(hwnd, 3050);
    ULARGE_INTEGER available{}, total{}, free{};
    // Only a name with a drive letter has a root to query: "D:\x.mpg" gives "D:\". For a network
    // or relative name the remaining time is left blank.
    std::string root = name.size() >= 2 && name[1] == ':' ? name.substr(0, 2) + "\\" : "";
    if (!root.empty() && GetDiskFreeSpaceExA(root.c_str(), &available, &total, &free)) {
        // The first figure from GetDiskFreeSpaceExA is used because it respects the user's quota,
        // unlike the free space of the whole disk.
        unsigned minutes = PossibleMinutes(available.QuadPart, video, p->audioBitrate);
        SetDlgItemTextA(hwnd, 3088,
                        TextPrintf(LoadLibString(32810).c_str(), minutes / 60, minutes % 60).c_str());
    } else {
        SetDlgItemTextA(hwnd, 3088, "");
    }
}

// Import needs the system stream and either one of the presets 1 to 4 or preset 0 with kind 2 in
// the file. When it is not possible the box is also unticked, since Write reads the tick even from
// a disabled box.
void CScheduleAddOutput::EnableImportCheck()
{
    int q = Quality();
    bool on = StreamForm() == 0 &&
              ((q >= 1 && q <= 4) || (q == 0 && ReadKind(Owner().paramFile.c_str()) == 2));
    EnableId(hwnd, 3142, on);
    if (!on) Check(hwnd, 3142, false);
}

// Pass true for buttons when the preset itself changed. Setting passes false: it is reached
// through button 3055, which belongs to preset 0, so the buttons are already right.
void CScheduleAddOutput::QualityChanged(bool buttons)
{
    int q = Quality();
    const char *file = Owner().paramFile.c_str();
    if (q == 0) {
        if (buttons)
            for (int id : {3145, 3144, 3055}) EnableId(hwnd, id, true);
        // A Kind of 4 left in the file would make FillStreams jump from preset 0 straight to
        // preset 6, so it is reset before that call.
        if (ReadKind(file) == 4) WritePrivateProfileStringA("MPEG", "Kind", "0", file);
    } else {
        if (buttons)
            for (int id : {3145, 3144, 3055}) EnableId(hwnd, id, false);
        SetExtension(q >= 1 && q <= 4);
    }
    FillStreams();
    checkSpace_ = true;
    Texts();
    EnableImportCheck();
}

// The page is skipped in the wizard for task types other than 0 and 4 by returning -1. It also
// rebuilds the proposed file name each time, until the user edits it, so a channel changed on
// another page is picked up.
LONG_PTR CScheduleAddOutput::OnSetActive()
{
    CScheduleAddSheet &s = Owner();
    int type = s.taskType;
    if (Wizard() && type != 0 && type != 4) return -1;
    SetButtons(PSWIZB_BACK | PSWIZB_NEXT);
    int q = Quality();
    for (int id : {3145, 3144, 3055}) EnableId(hwnd, id, q == 0);
    const char *file = s.paramFile.c_str();
    if (!edited_) {
        std::string folder = ReadSettingString(kSection, "directory");
        if (folder.empty()) folder = MediaSuiteFolder() + "Video Files";
        folder = AddBackslash(folder);
        bool mpeg2;
        if (q == 0) {
            int kind = ReadKind(file);
            // As in QualityChanged, a Kind of 4 is not valid for preset 0; the local value is
            // changed along with the file so that the extension below agrees.
            if (kind == 4) WritePrivateProfileStringA("MPEG", "Kind", "0", file), kind = 0;
            mpeg2 = kind == 2 || kind == 3;
            if (kind == 1 || kind == 3) {
                int stream = ReadStream(file);
                int form = stream == 0 ? 3 : stream == 1 ? 2 : 1;
                SendDlgItemMessageA(hwnd, 3156, CB_SETCURSEL, form, 0);
            }
        } else {
            mpeg2 = q >= 1 && q <= 4;
        }
        std::string name = folder + s.ChannelTitle() + (mpeg2 ? mpeg2_ : mpeg1_);
        // The proposed name is set under filling_, which leaves edited_ false and lets the next
        // activation propose a new one.
        filling_ = true;
        SetDlgItemTextA(hwnd, 3050, name.c_str());
        filling_ = false;
    }
    // Both questions of Validate are armed again on each activation, as the duration or the files
    // on disk may have changed meanwhile.
    checkExisting_ = checkSpace_ = true;
    Texts();
    EnableImportCheck();
    for (int id : {3143, 3146, 3197}) Show(hwnd, id, type != 4);
    return 0;
}

// Checks the name and the free space, and moves the focus to the name when it refuses. The two
// check flags keep the user from being asked twice: success clears them, and an edit, a new preset
// or a return to the page sets them again.
bool CScheduleAddOutput::Validate()
{
    std::string typed = ItemText(hwnd, 3050), name = typed;
    bool ok = CheckOutputFileName(&name, checkExisting_, Checked(hwnd, 3083), AskThrough, this);
    if (ok && checkSpace_) {
        const EncoderPreset *p = GetEncoderPreset(Owner().paramFile.c_str(), Quality());
        ULARGE_INTEGER available{}, total{}, free{};
        std::string root = name.substr(0, 2) + "\\";
        // The question appears only if the space is known and too small, for example room for 60
        // minutes against a 90-minute recording. A failed query or a missing preset lets the name
        // pass, and any answer but Yes refuses it.
        if (p && GetDiskFreeSpaceExA(root.c_str(), &available, &total, &free) &&
            PossibleMinutes(available.QuadPart, p->bitrate, p->audioBitrate) <
                (unsigned)Owner().durationMinutes &&
            Ask(LoadLibString(32791), MB_YESNO | MB_ICONQUESTION) != IDYES)
            ok = false;
    }
    filling_ = true;
    // On success the field gets the name as CheckOutputFileName left it; on refusal the user's own
    // text comes back for correction. Without filling_ the change would arm both checks again.
    SetDlgItemTextA(hwnd, 3050, ok ? name.c_str() : typed.c_str());
    filling_ = false;
    if (!ok) {
        SendDlgItemMessageA(hwnd, 3050, EM_SETSEL, 0, -1);
        SetFocus(GetDlgItem(hwnd, 3050));
        return false;
    }
    checkExisting_ = checkSpace_ = false;
    return true;
}

// Moves the page's state into the parameter file and the schedule item. The preset is written
// first, since the elementary form and the import setting modify what it wrote; if it fails,
// nothing after it is touched.
bool CScheduleAddOutput::Write()
{
    CScheduleAddSheet &s = Owner();
    const char *file = s.paramFile.c_str();
    std::string name = ItemText(hwnd, 3050);
    std::string album = albumName_.empty() ? "" : AddBackslash(albumFolder_) + albumName_ + ".val";
    int mode = Checked(hwnd, 3083) ? 1 : Checked(hwnd, 3193) ? 2 : 0;
    int q = Quality();
    if (!WriteEncoderPreset(file, q, name.c_str(), album.c_str(), mode)) return false;
    SetElementaryOutput(file, StreamForm());
    s.item.overlay = Checked(hwnd, 3066) ? 1 : 0;
    // Saves the manual parameters as the starting point for the next new item. This comes before
    // the import adjustments so that those do not end up in MANUAL.DAT.
    if (q == 0) CopyEncoderKeys(manualFile_.c_str(), file);
    if (importShown_) ApplyVantrelCompatibility(file, Checked(hwnd, 3142), q == 0);
    return true;
}

bool CScheduleAddOutput::OnLeave()
{
    // The wizard validates in OnWizardNext, so going back is not blocked by an unfinished name; on
    // the property sheet this is where the check happens.
    return Wizard() || Validate();
}

LONG_PTR CScheduleAddOutput::OnWizardNext()
{
    // Validate must run first, because it may put a corrected name into the control that Write
    // then reads. A failure of either returns -1, which keeps the wizard on this page and leaves
    // the registry settings alone.
    if (!Validate() || !Write()) return -1;
    WriteRegistry();
    std::string name = ItemText(hwnd, 3050);
    // For a name without a drive letter an empty folder is stored, and OnSetActive then falls back
    // to the "Video Files" folder.
    WriteSettingString(kSection, "directory",
                       name.size() >= 2 && name[1] == ':' ? FolderOf(name).c_str() : "");
    return 0;
}

LONG_PTR CScheduleAddOutput::OnWizardBack()
{
    return 0;
}

bool CScheduleAddOutput::OnApplyChanges()
{
    return Write();
}

void CScheduleAddOutput::Refer()
{
    char path[MAX_PATH] = "";
    lstrcpynA(path, ItemText(hwnd, 3050).c_str(), MAX_PATH);
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = hwnd;
    ofn.lpstrFilter = "All Files (*.*)\0*.*\0\0";
    ofn.lpstrFile = path;
    ofn.nMaxFile = MAX_PATH;
    ofn.Flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_EXPLORER;
    if (!GetSaveFileNameA(&ofn)) return;
    // Set without filling_, so the chosen path counts as an edit and is not replaced by the
    // proposed name. Cancelling returns earlier and keeps the old text.
    SetDlgItemTextA(hwnd, 3050, path);
    SendDlgItemMessageA(hwnd, 3050, EM_SETSEL, 0, -1);
    SetFocus(GetDlgItem(hwnd, 3050));
}

void CScheduleAddOutput::Setting()
{
    CZunEncoderModule module;
    if (!module.Load()) {
        // The error code is fetched before anything else is called, since another call could
        // overwrite it.
        DWORD error = GetLastError();
        Ask(SystemErrorText(error), MB_OK | MB_ICONEXCLAMATION);
        Ask(LoadLibString(32807), MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    const char *file = Owner().paramFile.c_str();
    BYTE record[616] = {};
    // Stores a 32-bit value at a byte offset. memcpy avoids any alignment demand on the byte
    // array.
    auto put = [&record](size_t at, uint32_t v) { memcpy(record + at, &v, 4); };
    put(0, 616);
    record[4] = 0x32;
    put(276, 720);
    put(280, PalSystem() ? 576 : 480);
    put(284, 0);
    put(580, GetPrivateProfileIntA("AUDIO", "SamplingRate", 0, file));
    static const int kModes[4] = {1800, 34568, 1800, 34568};
    // The ticked import box takes precedence over the stream form; the mask keeps the index inside
    // the four entries.
    int mode = Checked(hwnd, 3142) ? 9992 : kModes[StreamForm() & 3];
    if (!module.CreateData(hwnd, record, mode, 0)) return;
    int kind = ReadKind(file);
    SetExtension(kind == 2 || kind == 3);
    QualityChanged(false);
}

// The open or save dialog of encoder parameter files (".zun"), starting in folder; the chosen
// path, empty when none.
static std::string ChooseParamFile(HWND owner, const std::string &folder, bool save)
{
    char path[MAX_PATH] = "";
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = "Param File (*.zun)\0*.zun\0\0";
    ofn.lpstrFile = path;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrInitialDir = folder.c_str();
    ofn.lpstrDefExt = "zun";
    // Opening requires an existing file, while saving asks before it replaces one.
    ofn.Flags = OFN_HIDEREADONLY | OFN_EXPLORER | (save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST);
    BOOL chosen = save ? GetSaveFileNameA(&ofn) : GetOpenFileNameA(&ofn);
    return chosen ? path : "";
}

void CScheduleAddOutput::Load()
{
    std::string path = ChooseParamFile(hwnd, paramFolder_, false);
    if (path.empty() || !FileExistsA(path)) {
        if (!path.empty() || CommDlgExtendedError() == 0)
            Ask(LoadLibString(32850), MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    const char *file = Owner().paramFile.c_str();
    CopyEncoderKeys(file, path.c_str());
    // The loaded keys can bring the import flag with them; while the box is hidden it is applied
    // as off, as in OnInitDialog.
    if (!importShown_ && ReadVantrelFlag(file)) ApplyVantrelCompatibility(file, false, true);
    paramFolder_ = FolderOf(path);
    int kind = ReadKind(file), stream = ReadStream(file);
    // The form comes from the loaded file, by the same mapping as in OnInitDialog. It is selected
    // after FillStreams, which would keep the old form, and StreamChanged then writes it back and
    // refreshes the page.
    int form = kind == 1 || kind == 3 ? (stream == 0 ? 3 : stream == 1 ? 2 : 1) : 0;
    FillStreams();
    SendDlgItemMessageA(hwnd, 3156, CB_SETCURSEL, form, 0);
    StreamChanged();
}

void CScheduleAddOutput::Save()
{
    std::string path = ChooseParamFile(hwnd, paramFolder_, true);
    if (path.empty()) return;
    GetEncoderPreset(Owner().paramFile.c_str(), 0);  // the file's keys in the current table
    CopyEncoderKeys(path.c_str(), nullptr);
    // The form goes in after the keys, so the saved file matches the form selected on the page.
    SetElementaryOutput(path.c_str(), StreamForm());
    paramFolder_ = FolderOf(path);
}

void CScheduleAddOutput::Album()
{
    // The dialog gets pointers to both members and works on them directly, so the title is shown
    // again whatever way it was closed.
    CAlbumDialog dialog(&albumFolder_, &albumName_);
    dialog.Run(hwnd);
    ShowAlbum();
}

void CScheduleAddOutput::OnCommand(UINT id, UINT code)
{
    switch (id) {
    case 3050:
        // Text set by the page itself is marked with filling_; anything else is the user's edit,
        // which stops the automatic name and arms both checks.
        if (code == EN_CHANGE && !filling_) edited_ = checkExisting_ = checkSpace_ = true;
        // The disk query in Texts waits until the field is left instead of running on each
        // keystroke.
        if (code == EN_KILLFOCUS) Texts();
        break;
    case 3052: Refer(); break;
    case 3065: {
        std::string name = ItemText(hwnd, 3050);
        CDriveInfoDialog dialog(name.size() >= 2 ? name.substr(0, 2) + "\\" : "");
        dialog.Run(hwnd);
        break;
    }
    case 3054:
        if (code == CBN_SELCHANGE) QualityChanged(true);
        break;
    case 3156:
        if (code == CBN_SELCHANGE) StreamChanged();
        break;
    case 3145: Load(); break;
    case 3144: Save(); break;
    case 3055: Setting(); break;
    case 3142: {
        const char *file = Owner().paramFile.c_str();
        // Import does not go with the 720-wide size 0 of preset 0, so the file is switched to size
        // 3, which Texts shows as 704.
        if (Checked(hwnd, 3142) && Quality() == 0 && ReadSize(file) == 0)
            WritePrivateProfileStringA("VIDEO", "Size", "3", file);
        Texts();
        break;
    }
    case 3083: {
        // A changed overwrite choice makes the earlier answer about an existing file out of date,
        // so Validate checks again.
        checkExisting_ = true;
        bool overwrite = Checked(hwnd, 3083);
        EnableId(hwnd, 3192, !overwrite);
        EnableId(hwnd, 3193, !overwrite);
        break;
    }
    case 3143: Album(); break;
    }
}

// ---- DVD-VR page --------------------------------------------------------------------------

void CScheduleAddDvdVR::ForgetDrives()
{
    // Resets the set shared by the whole process to "not scanned", so the next FillDrives with the
    // library loaded asks for the drives again.
    InterlockedExchange(&g_drives, -1);
}

CScheduleAddDvdVR::~CScheduleAddDvdVR()
{
    if (morlin_) FreeLibrary(morlin_);
}

// Scans once per process and lists the result as single letters in ascending order. A set of 0
// means scanned with no drive found and is not scanned again; without the library the set stays -1
// and the list stays empty.
void CScheduleAddDvdVR::FillDrives()
{
    HWND list = GetDlgItem(hwnd, 3189);
    SendMessageA(list, CB_RESETCONTENT, 0, 0);
    if (g_drives < 0 && morlin_) {
        HCURSOR old = SetCursor(LoadCursor(nullptr, IDC_WAIT));
        LONG set = 0;
        MorlinDriveInfo info{};
        info.size = sizeof info;
        auto first = MorlinProc<MorlinFirstFn>(morlin_, "Morlin_GetFirstDrive");
        auto next = MorlinProc<MorlinNextFn>(morlin_, "Morlin_GetNextDrive");
        if (first && first(0, &info) == 1) {
            // At most 26 rounds, one per drive letter, so a library that keeps reporting drives
            // can't hold the loop forever.
            for (int n = 0; n < 26; ++n) {
                // Drive 3 sets bit 3, listed below as "D". Numbers past 25 have no letter and are
                // ignored.
                if (info.drive < 26) set |= 1L << info.drive;
                int previous = info.drive;
                if (!next || next(previous, &info) != 1) break;
            }
        }
        InterlockedExchange(&g_drives, set);
        SetCursor(old);
    }
    if (g_drives < 0) return;
    for (int d = 0; d < 26; ++d)
        if (g_drives & (1L << d)) {
            char letter[2] = {(char)('A' + d), 0};
            SendMessageA(list, CB_ADDSTRING, 0, (LPARAM)letter);
        }
}

// The library has to be loaded before FillDrives, and the list filled before a drive is chosen,
// because the stored drive is a list position for a new item and a letter in the file for an
// existing one.
void CScheduleAddDvdVR::OnInitDialog()
{
    CScheduleAddSheet &s = Owner();
    morlin_ = LoadLibraryA("Morlin.dll");
    if (!morlin_) morlin_ = LoadLibraryA((LibraryFolder() + "Morlin.dll").c_str());
    FillDrives();
    HWND list = GetDlgItem(hwnd, 3189);
    int count = (int)SendMessageA(list, CB_GETCOUNT, 0, 0);
    int mode = 0, size = 0, drive = 0;
    bool dvdVideo = false, useProgram = true;
    if (s.newItem) {
        mode = ReadSettingInt("Vantrel", "Mode", 0, false);
        size = ReadSettingInt("Vantrel", "Size", 0, false);
        dvdVideo = ReadSettingInt("Vantrel", "DVDVideo", 0, false) != 0;
        useProgram = ReadSettingInt("Vantrel", "DriveMode", 1, false) != 0;
        drive = ReadSettingInt("Vantrel", "Drive", 0, false);
        // The list may be shorter than when the position was saved; a position beyond its end
        // falls back to the first drive.
        if (drive >= count) drive = 0;
    } else {
        const char *file = s.paramFile.c_str();
        int recording = GetPrivateProfileIntA("VIDEO", "DVDVideoRecording", 0, file);
        // Recording values 0 and 1 share mode 0 and differ in the DVD-Video tick; 2 is mode 1 and
        // anything higher is mode 2.
        mode = recording <= 1 ? 0 : recording == 2 ? 1 : 2;
        dvdVideo = recording == 1;
        int fileSize = GetPrivateProfileIntA("VIDEO", "Size", 0, file);
        // The file's size codes are not button positions: 0 is the first button, 3 the second and
        // 1 the third. Other codes leave the first one selected.
        if (fileSize == 0) size = 0;
        if (fileSize == 1) size = 2;
        if (fileSize == 3) size = 1;
        std::string letter = ReadDvdVrDrive(file);
        // No drive letter in the file means that the program's own drive setting is followed;
        // Write deletes the key for that case.
        useProgram = letter.empty();
        if (!letter.empty()) {
            char text[8];
            for (int i = 0; i < count; ++i) {
                SendMessageA(list, CB_GETLBTEXT, i, (LPARAM)text);
                if (_strnicmp(text, letter.c_str(), letter.size()) == 0) {
                    drive = i;
                    break;
                }
            }
        }
    }
    // With no drive to choose, the program setting is forced and the drive controls are hidden.
    if (count == 0) {
        useProgram = true;
        for (int id : {3188, 3190, 3189}) Show(hwnd, id, false);
    }
    CheckRadioButton(hwnd, 3171, 3174, mode == 0 ? 3171 : mode == 1 ? 3173 : 3174);
    Check(hwnd, 3172, dvdVideo);
    CheckRadioButton(hwnd, 3185, 3187, 3185 + (size >= 0 && size <= 2 ? size : 0));
    Check(hwnd, 3188, useProgram);
    SendMessageA(list, CB_SETCURSEL, drive, 0);
    // Both run last because they may override what was just set: ModeChanged can force the third
    // size, and UseProgramSetting can select another drive.
    ModeChanged();
    UseProgramSetting();
}

// Button 3174 permits only the third size, so the other two are disabled and 3187 is selected.
// Leaving that mode enables them again but keeps 3187 selected.
void CScheduleAddDvdVR::ModeChanged()
{
    bool lp = Checked(hwnd, 3174);
    EnableId(hwnd, 3185, !lp);
    EnableId(hwnd, 3186, !lp);
    if (lp) CheckRadioButton(hwnd, 3185, 3187, 3187);
}

void CScheduleAddDvdVR::UseProgramSetting()
{
    bool use = Checked(hwnd, 3188);
    EnableId(hwnd, 3190, !use);
    EnableId(hwnd, 3189, !use);
    bool listed = SendDlgItemMessageA(hwnd, 3189, CB_GETCOUNT, 0, 0) > 0;
    if (use && listed) {
        // The returned value is used as a drive letter and looked up in the list, so the disabled
        // list shows the drive in effect. If it is not listed, the selection stays as it was.
        if (auto select = MorlinProc<MorlinSelectFn>(morlin_, "Morlin_GetSelectDrive")) {
            char letter[2] = {(char)select(), 0};
            int i = (int)SendDlgItemMessageA(hwnd, 3189, CB_FINDSTRINGEXACT, (WPARAM)-1, (LPARAM)letter);
            if (i >= 0) SendDlgItemMessageA(hwnd, 3189, CB_SETCURSEL, i, 0);
        }
    }
}

void CScheduleAddDvdVR::OnCommand(UINT id, UINT)
{
    if (id == 3171 || id == 3173 || id == 3174) ModeChanged();
    if (id == 3188) UseProgramSetting();
}

LONG_PTR CScheduleAddDvdVR::OnSetActive()
{
    // In the wizard the page belongs to task type 3 alone; -1 makes the wizard pass over it.
    if (Wizard() && Owner().taskType != 3) return -1;
    SetButtons(PSWIZB_BACK | PSWIZB_NEXT);
    return 0;
}

// Reports a problem with the disc but blocks nothing: both callers go on to Write. Without the
// library or the export there is no check.
void CScheduleAddDvdVR::CheckMedia()
{
    auto check = MorlinProc<MorlinCheckFn>(morlin_, "Morlin_CheckMedia");
    if (!check) return;
    int r;
    // Null stands for the drive of the program setting; otherwise the letter chosen in the list is
    // passed.
    if (Checked(hwnd, 3188)) {
        r = check(nullptr);
    } else {
        char letter[8] = "";
        GetDlgItemTextA(hwnd, 3189, letter, sizeof letter);
        r = check(letter);
    }
    if (r == 0) return;
    // Known codes have their own messages, some shared by two codes; others are treated as system
    // error numbers.
    std::string text = r == 3 || r == 161    ? LoadLibString(32957)
                       : r == 11             ? LoadLibString(32954)
                       : r == 21             ? LoadLibString(32934)
                       : r == 31 || r == 1005 ? LoadLibString(32936)
                                              : SystemErrorText((DWORD)r);
    Ask(text, MB_OK | MB_ICONINFORMATION);
}

void CScheduleAddDvdVR::Write()
{
    const char *file = Owner().paramFile.c_str();
    // The order matters: 3174 and 3173 win over the DVD-Video tick, which only separates 1 from 0.
    // OnInitDialog reads the same numbers back.
    int recording = Checked(hwnd, 3174) ? 3 : Checked(hwnd, 3173) ? 2 : Checked(hwnd, 3172) ? 1 : 0;
    int size = Checked(hwnd, 3187) ? 1 : Checked(hwnd, 3186) ? 3 : 0;
    char v[8];
    wsprintfA(v, "%d", recording);
    WritePrivateProfileStringA("VIDEO", "DVDVideoRecording", v, file);
    wsprintfA(v, "%d", size);
    WritePrivateProfileStringA("VIDEO", "Size", v, file);
    if (Checked(hwnd, 3188)) {
        // A null value removes the key, which OnInitDialog later reads as "use the program
        // setting".
        WritePrivateProfileStringA("OPTION", "DVDVRDrive", nullptr, file);
    } else if (SendDlgItemMessageA(hwnd, 3189, CB_GETCOUNT, 0, 0) > 0) {
        char letter[8] = "";
        GetDlgItemTextA(hwnd, 3189, letter, sizeof letter);
        letter[1] = 0;
        WritePrivateProfileStringA("OPTION", "DVDVRDrive", letter, file);
    }
}

LONG_PTR CScheduleAddDvdVR::OnWizardNext()
{
    CheckMedia();
    Write();
    // The registry keeps button positions, not the file's codes: with 3187 selected the setting is
    // 2, while Write stores Size 1 in the file.
    WriteSettingInt("Vantrel", "Mode", Checked(hwnd, 3174) ? 2 : Checked(hwnd, 3173) ? 1 : 0);
    WriteSettingInt("Vantrel", "Size", Checked(hwnd, 3187) ? 2 : Checked(hwnd, 3186) ? 1 : 0);
    WriteSettingInt("Vantrel", "DVDVideo", Checked(hwnd, 3172));
    WriteSettingInt("Vantrel", "DriveMode", Checked(hwnd, 3188));
    int drive = (int)SendDlgItemMessageA(hwnd, 3189, CB_GETCURSEL, 0, 0);
    // The drive is stored as a list position, with 0 when nothing is selected; OnInitDialog checks
    // it against the length of the list.
    WriteSettingInt("Vantrel", "Drive", drive < 0 ? 0 : drive);
    return 0;
}

bool CScheduleAddDvdVR::OnApplyChanges()
{
    CheckMedia();
    Write();
    return true;
}

}  // namespace brakel
