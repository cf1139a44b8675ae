// "MPEG Format", "Video" and "Audio": the card encoder's settings, the quality presets and the
// ".zun" parameter files.
#include "SettingsPages.h"

#include "AppState.h"
#include "CardDevice.h"
#include "SettingsDialog.h"
#include "SettingsStore.h"

#include <commctrl.h>
#include <commdlg.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Edits the card encoder's settings in place. A command handler writes the choice straight into
// Settings, calls its page's UpdateControls and then Settings.ApplyParameters. UpdateControls does
// more than draw: it also corrects stored values that do not fit together, so it has to run before
// the parameters are applied. The preset number in timeShiftQuality decides who owns the values: 0
// to 4 are rewritten from this table of bit rate and ConvertType, while 5 keeps the user's and
// unlocks the Video and Audio pages. The parameter files store the same settings under their own
// code numbers.
const QualityPreset kQualityPresets[5] = {
    {8000000, 0}, {5000000, 0}, {3000000, 2}, {2000000, 1}, {1500000, 1}};

// Whole-number division drops the remainder: 1150300 / 400 is 2875, which gives 1150000. MPEG
// sequence headers count the bit rate in steps of 400 bit/s.
int CutTo400(int bitRate)
{
    return bitRate / 400 * 400;
}

namespace {

// Returns a reference into the store, so an assignment through Video() or Audio() changes the live
// settings at once.
Video_Encode_Parameter_Ex &Video() { return Settings.videoEncode; }
Audio_Encode_Parameter &Audio() { return Settings.audioEncode; }

bool IsVideoCd() { return Settings.videoCdMode != 0; }
// Also true for a Video CD, which is kept as coding mode 1 with videoCdMode set. Code that treats
// the two differently has to ask IsVideoCd first.
bool IsMpeg1() { return Video().V_CodingMode == 1; }
bool IsProgramStream() { return Settings.captureMode == 16; }
// Capture mode 1 is audio alone and 2 is video alone. Modes 3 and 16 carry both, and 16 is the
// program stream.
bool HasVideo() { return Settings.captureMode != 1; }
bool HasAudio() { return Settings.captureMode != 2; }
int Preset() { return Settings.timeShiftQuality; }

// The presets a kind offers, in combo order.
std::vector<int> PresetsOfKind()
{
    // The position in this list is the position in the combo box, so a selection is turned back
    // into a preset number through the same list. For MPEG-2, position 4 is preset 5.
    if (IsVideoCd()) return {5};
    if (IsMpeg1()) return {4, 5};
    return {0, 1, 2, 3, 5};
}

// The bit-rate limits of the current kind, profile and size.
void BitRateLimits(int *low, int *high)
{
    // The first matching test wins, so the order matters: Video CD before MPEG-1, and profile 74
    // before the size. A Video CD gets equal limits, which leaves one possible rate.
    if (IsVideoCd()) *low = *high = 1150000;
    else if (IsMpeg1()) *low = 1000000, *high = 1800000;
    else if (Video().ProfileAndLevel == 74) *low = 2000000, *high = 4000000;
    else if (Video().ConvertType != 0) *low = 2000000, *high = 8000000;
    else *low = 4000000, *high = Settings.vantrel ? 8000000 : 15000000;
}

int Clamp(int value, int low, int high)
{
    // Expects low not above high; ApplyBitRateRule makes sure of that by limiting the bit rate
    // before it is used as the lower limit of the peak.
    return value < low ? low : value > high ? high : value;
}

// The bit-rate rule, applied before the values are shown.
void ApplyBitRateRule()
{
    int low, high;
    BitRateLimits(&low, &high);
    // The limits are themselves multiples of 400, so the value is still one after the clamp.
    Video().Bitrate = Clamp(CutTo400(Video().Bitrate), low, high);
    // Type 0 is a constant rate, and its peak is simply set to twice the rate. With a variable
    // rate the peak lies between the bit rate and the upper limit: 6000000 with a peak of 5000000
    // becomes 6000000 for both.
    if (Video().EncodeType == 0)
        Video().VbrPeak = Video().Bitrate * 2;
    else
        Video().VbrPeak = Clamp(CutTo400(Video().VbrPeak), Video().Bitrate, high);
}

// Writes a preset's values (0-4) into the store; 5 keeps the user's values.
void WritePreset()
{
    // The format page calls this on each refresh, so with presets 0 to 4 a value changed elsewhere
    // in these fields is overwritten the next time.
    int preset = Preset();
    if (preset < 0 || preset > 4) return;
    Video().Bitrate = kQualityPresets[preset].bitRate;
    Video().ConvertType = kQualityPresets[preset].convertType;
    // The presets use a constant rate. The peak of 0 stays until the Video page's ApplyBitRateRule
    // works out a new one.
    Video().EncodeType = 0;
    Video().VbrPeak = 0;
    Settings.cropping = 0;
    Settings.audioFormat = 0;
    Audio().Layer = 2;
    Audio().AudioBitrate = 224000;
    Settings.audioParameter.SamplingFrequency = 48000;
}

// The picture size from the size rule for the system, size and 704-pixel flag; the store's
// offset, width and height are set from it.
void PictureSize(int *width, int *height)
{
    // The Vantrel option requires the narrower picture. The flag has to be set before GetImageLeft
    // is asked, and it stays set in the store.
    if (Settings.vantrel) Settings.cropping = 1;
    GetFrameSize(Video().ConvertType, Settings.videoParameter.standard, width, height);
    int left = 0, w = *width;
    // The width goes in through w and is read back from it, so both the stored width and the one
    // shown are what this call leaves there.
    GetImageLeft(Video().ConvertType, Settings.cropping != 0, &left, &w);
    Video().ImageLeft = uint16_t(left);
    Video().Width = uint16_t(w);
    Video().Height = uint16_t(*height);
    *width = w;
}

// Adds a row at the end and fills both columns.
void AddSummaryRow(HWND list, const char *label, const std::string &value)
{
    LVITEMA item{};
    item.mask = LVIF_TEXT;
    item.iItem = ListView_GetItemCount(list);
    item.pszText = const_cast<char *>(label);
    // The message returns the index the row really got, and the second column is written to that
    // row.
    int row = int(SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
    ListView_SetItemText(list, row, 1, const_cast<char *>(value.c_str()));
}

// Text beyond 127 characters is cut. The arguments must match the format exactly, since nothing
// checks them here.
std::string Format(const char *format, ...)
{
    char text[128];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// The Vantrel check of MPEG-2 program streams of the user's preset.
void CheckVantrel()
{
    // Presets 0 to 3 need no check here: WritePreset has just given them at most 8000000 bit/s,
    // 48000 Hz and 224000 bit/s audio, the same values that are enforced below.
    if (!Settings.vantrel || IsMpeg1() || IsVideoCd() || !IsProgramStream() || Preset() != 5) return;
    // The rates are lowered before the card is asked, because the stored bit rate is one of the
    // values it judges.
    if (Video().Bitrate > 8000000) Video().Bitrate = 8000000;
    if (Video().VbrPeak > 8000000) Video().VbrPeak = 8000000;
    Settings.audioParameter.SamplingFrequency = 48000;
    Audio().AudioBitrate = 224000;
    // A nonzero answer from the card turns the option off. With no card open the option stays as
    // chosen.
    if (CurrentDevice &&
        CurrentDevice->DVDVR_KovCheckParam(4, Settings.captureMode, 2, Video().Bitrate, 48000, 224000) != 0)
        Settings.vantrel = 0;
}

std::string OpenParamFile(HWND owner, bool save)
{
    // The dialog reads this buffer as the suggested name, so it starts empty. A cancelled dialog
    // returns an empty string.
    char path[MAX_PATH] = "";
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    // The list of filters must end with two nulls; the second is the one that closes the string
    // literal.
    ofn.lpstrFilter = "Param File (*.zun)\0*.zun\0";
    ofn.lpstrFile = path;
    ofn.nMaxFile = sizeof path;
    ofn.lpstrInitialDir = Settings.programFolder;
    ofn.lpstrDefExt = "zun";
    ofn.Flags = save ? OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY : OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
    BOOL chosen = save ? GetSaveFileNameA(&ofn) : GetOpenFileNameA(&ofn);
    return chosen ? path : "";
}

}  // namespace

// ---- Parameter files ------------------------------------------------------------------------

bool LoadParamFile(const char *path)
{
    // Reading a missing file would quietly give the defaults for every key and overwrite the
    // user's settings, so its existence is tested first.
    if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) return false;
    auto get = [path](const char *section, const char *key, int def) {
        return int(GetPrivateProfileIntA(section, key, def, path));
    };
    // The file counts streams 0 audio, 1 video, 2 both; the store uses 1, 2 and 3 for these.
    int stream = get("MPEG", "Stream", 2);
    Settings.captureMode = stream == 0 ? 1 : stream == 1 ? 2 : 3;
    int kind = get("MPEG", "Kind", 2);
    Settings.videoCdMode = 0;
    // Kinds 0 and 2 are program streams and replace the mode taken from Stream: Stream 2 with Kind
    // 2 gives 3 first and then 16. This has to come after the line that reads Stream.
    if (kind == 0 || kind == 2) Settings.captureMode = 16;
    if (kind == 0 || kind == 1) {
        Video().V_CodingMode = 1;
    } else if (kind == 2 || kind == 3) {
        Video().V_CodingMode = 2;
    } else {
        // Kind 4, and any number outside 0 to 3, is taken as a Video CD, which is MPEG-1 in a
        // program stream.
        Video().V_CodingMode = 1;
        Settings.videoCdMode = 1;
        Settings.captureMode = 16;
    }
    Settings.vantrel = get("OPTION", "Vantrel", 0);
    int profile = get("VIDEO", "Profile", 0);
    // An unknown profile number falls back to 72, the value for Profile 0.
    Video().ProfileAndLevel = profile == 1 ? 74 : profile == 2 ? 88 : 72;
    int size = get("VIDEO", "Size", 0);
    // The file's size numbers are not the combo positions of the Video page: 1 means ConvertType
    // 2, 2 means ConvertType 1, and 3 is the full size with cropping, which is position 1 in the
    // combo.
    Video().ConvertType = size == 1 ? 2 : size == 2 ? 1 : 0;
    Settings.cropping = size == 3;
    // The rates are taken as they stand in the file. ApplyBitRateRule limits them when the Video
    // page is refreshed.
    Video().Bitrate = get("VIDEO", "Bitrate", 6000000);
    Video().VbrPeak = get("VIDEO", "BitrateMax", 6000000);
    Video().EncodeType = get("VIDEO", "BitrateMode", 0);
    Video().GopPattern = get("VIDEO", "GOPPattern", 1);
    if (Video().GopPattern) {
        Video().PicturePerGop = uint16_t(get("VIDEO", "PictureCount", 15));
        Video().PictureInterval = uint16_t(get("VIDEO", "PictureInterval", 3));
    } else {
        // Without a pattern both counts are 1, the same values the Video page sets when the
        // pattern is turned off.
        Video().PicturePerGop = Video().PictureInterval = 1;
    }
    Video().GopComplete = get("VIDEO", "GOPComplete", 0);
    Video().ClosedGop = get("VIDEO", "GOPClosed", 0);
    Video().AspectRatio = get("VIDEO", "AspectRatio", 0) == 1 ? 3 : 2;
    Settings.audioParameter.SamplingFrequency = get("AUDIO", "SamplingRate", 48000);
    Audio().AudioBitrate = get("AUDIO", "Bitrate", 224000);
    // The file tells just Layer II (0) from PCM (1); PCM is loaded as format 2, two channels.
    Settings.audioFormat = get("AUDIO", "Format", 0) == 1 ? 2 : 0;
    int channel = get("AUDIO", "Channel", 0);
    // The file lists the channel modes in another order, so 1 and 3 change places while 0 and 2
    // stay. SaveParamFile uses the same exchange, which is its own reverse.
    Audio().Channel_Num = channel == 1 ? 3 : channel == 2 ? 2 : channel == 3 ? 1 : 0;
    Audio().Protection = get("AUDIO", "Protection", 0);
    Audio().Original = get("AUDIO", "Original", 0);
    Audio().Copyright = get("AUDIO", "Copyright", 0);
    // Marks the values as the user's. With a preset from 0 to 4 the UpdateControls that follows
    // would replace the loaded rates at once.
    Settings.timeShiftQuality = 5;
    return true;
}

bool SaveParamFile(const char *path)
{
    // Writes one number and reports whether it was stored, so the calls can be joined into one
    // result.
    auto put = [path](const char *section, const char *key, int value) {
        char text[16];
        snprintf(text, sizeof text, "%d", value);
        return WritePrivateProfileStringA(section, key, text, path) != FALSE;
    };
    // Modes 3 and 16 both become Stream 2; Kind keeps them apart.
    int stream = Settings.captureMode == 1 ? 0 : Settings.captureMode == 2 ? 1 : 2;
    // Asks for Video CD first because it also counts as MPEG-1. An MPEG-2 stream in capture mode 3
    // gets Kind 3, and in mode 16 Kind 2.
    int kind = IsVideoCd() ? 4 : IsMpeg1() ? (IsProgramStream() ? 0 : 1) : (IsProgramStream() ? 2 : 3);
    // Cropping is written just for the full size: ConvertType 0 with the flag gives 3, and without
    // it 0.
    int size = Video().ConvertType == 2 ? 1 : Video().ConvertType == 1 ? 2 : Settings.cropping ? 3 : 0;
    int profile = Video().ProfileAndLevel == 74 ? 1 : Video().ProfileAndLevel == 88 ? 2 : 0;
    int channel = Audio().Channel_Num == 3 ? 1 : Audio().Channel_Num == 2 ? 2 : Audio().Channel_Num == 1 ? 3 : 0;
    // The chain stops at the first key that cannot be written. Keys written before it stay in the
    // file.
    bool ok = put("MPEG", "Stream", stream) && put("MPEG", "Kind", kind) &&
              put("OPTION", "Vantrel", Settings.vantrel ? 1 : 0) && put("VIDEO", "Profile", profile) &&
              put("VIDEO", "Size", size) && put("VIDEO", "Bitrate", Video().Bitrate) &&
              put("VIDEO", "BitrateMax", Video().VbrPeak) && put("VIDEO", "BitrateMode", Video().EncodeType) &&
              put("VIDEO", "GOPPattern", Video().GopPattern ? 1 : 0) &&
              put("VIDEO", "PictureCount", Video().PicturePerGop) &&
              put("VIDEO", "PictureInterval", Video().PictureInterval) &&
              put("VIDEO", "GOPComplete", Video().GopComplete) && put("VIDEO", "GOPClosed", Video().ClosedGop) &&
              put("VIDEO", "AspectRatio", Video().AspectRatio == 3 ? 1 : 0) &&
              put("AUDIO", "SamplingRate", Settings.audioParameter.SamplingFrequency) &&
              put("AUDIO", "Bitrate", Audio().AudioBitrate) &&
              put("AUDIO", "Format", Settings.audioFormat == 0 ? 0 : 1) && put("AUDIO", "Channel", channel) &&
              put("AUDIO", "Protection", Audio().Protection) && put("AUDIO", "Original", Audio().Original) &&
              put("AUDIO", "Copyright", Audio().Copyright);
    // A call with three nulls makes Windows write its cached copy of the file to disk. Its result
    // is not used; ok comes from the keys alone.
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, path);
    return ok;
}

// The MPEG kind chosen on the format page (1057 MPEG-1, 1058 MPEG-2, 1059 Video CD).
void ChooseMpegKind(UINT radio)
{
    if (radio == 1057) {
        Settings.videoCdMode = 0;
        Video().V_CodingMode = 1;
        // The bit rate is limited first, because it is the lower limit for the peak on the next
        // line.
        Video().Bitrate = Clamp(Video().Bitrate, 1000000, 1800000);
        Video().VbrPeak = Clamp(Video().VbrPeak, Video().Bitrate, 1800000);
        // MPEG-1 offers presets 4 and 5, so any other number becomes 4.
        if (Preset() != 4 && Preset() != 5) Settings.timeShiftQuality = 4;
    } else if (radio == 1058) {
        Settings.videoCdMode = 0;
        Video().V_CodingMode = 2;
        // Raises rates left over from a smaller format: coming from a Video CD, 1150000 for both
        // becomes 2000000 for both.
        if (Video().Bitrate < 2000000) Video().Bitrate = 2000000;
        if (Video().VbrPeak < Video().Bitrate) Video().VbrPeak = Video().Bitrate;
        // Preset 4 belongs to MPEG-1 and is not in the MPEG-2 list.
        if (Preset() == 4) Settings.timeShiftQuality = 1;
    } else if (radio == 1059) {
        Settings.videoCdMode = 1;
        Video().V_CodingMode = 1;
        Settings.captureMode = 16;
        // A Video CD fixes nearly everything, so the previous values are replaced outright instead
        // of being limited.
        Video().Bitrate = Video().VbrPeak = 1150000;
        Video().EncodeType = 0;
        Video().ConvertType = 1;
        Settings.cropping = 0;
        Video().AspectRatio = 2;
        Video().GopComplete = 0;
        Settings.audioParameter.SamplingFrequency = 44100;
        Audio().AudioBitrate = 224000;
        Audio().Layer = 2;
        // The Audio page does not offer single channel for a Video CD, so that mode is changed to
        // 0.
        if (Audio().Channel_Num == 1) Audio().Channel_Num = 0;
        // Preset 5 keeps WritePreset from overwriting the disc values just set.
        Settings.timeShiftQuality = 5;
    }
    // A program stream takes Layer II audio here, so a PCM choice is dropped once the new capture
    // mode is known.
    if (IsProgramStream() && Settings.audioFormat != 0) Settings.audioFormat = 0;
    // The option needs an MPEG-2 program stream. The MPEG-1 test covers the Video CD as well.
    if (IsMpeg1() || !IsProgramStream()) Settings.vantrel = 0;
}

// ---- MPEG Format ----------------------------------------------------------------------------

void CMpegFormatPage::OnInitDialog()
{
    SetButtonIcon(hwnd, 1224, kIconLoad);
    SetButtonIcon(hwnd, 1225, kIconSave);
    HWND list = GetDlgItem(hwnd, 1227);
    ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT);
    // The list shows results and cannot be edited, so it takes the colour of the dialog's surface.
    ListView_SetBkColor(list, GetSysColor(COLOR_BTNFACE));
    ListView_SetTextBkColor(list, GetSysColor(COLOR_BTNFACE));
    RECT r;
    GetClientRect(list, &r);
    LVCOLUMNA column{};
    column.mask = LVCF_WIDTH;
    column.cx = 120;
    SendMessageA(list, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&column));
    // The second column takes what the first leaves of the list's width, so no sideways scrolling
    // is needed.
    column.cx = r.right - 120;
    SendMessageA(list, LVM_INSERTCOLUMNA, 1, reinterpret_cast<LPARAM>(&column));
}

// Refreshes the page and settles the store in one pass. The steps depend on each other: the kind
// decides which presets exist, the preset writes its values, the Vantrel check may change them,
// and the summary is drawn last from the result.
void CMpegFormatPage::UpdateControls()
{
    CheckRadioButton(hwnd, 1057, 1059, IsVideoCd() ? 1059 : IsMpeg1() ? 1057 : 1058);
    int stream = Settings.captureMode == 1 ? 1061 : Settings.captureMode == 2 ? 1062
                 : Settings.captureMode == 3 ? 1063 : 1064;
    CheckRadioButton(hwnd, 1061, 1064, stream);
    SetDlgItemTextA(hwnd, 1064, PageString(IsMpeg1() ? 8 : 7).c_str());
    for (int id : {1060, 1061, 1062, 1063, 1064}) EnableWindow(GetDlgItem(hwnd, id), !IsVideoCd());
    bool vantrelPossible = !IsMpeg1() && !IsVideoCd() && IsProgramStream();
    // Clears the option in the store as well as on the page, because the picture size and the
    // bit-rate limits depend on it.
    if (!vantrelPossible) Settings.vantrel = 0;
    CheckDlgButton(hwnd, 1068, Settings.vantrel ? BST_CHECKED : BST_UNCHECKED);
    EnableWindow(GetDlgItem(hwnd, 1068), vantrelPossible);

    HWND combo = GetDlgItem(hwnd, 1066);
    SendMessageA(combo, CB_RESETCONTENT, 0, 0);
    // Indexed by preset number, not by combo position; preset 3 uses string 21 and preset 5 string
    // 20.
    static const UINT texts[6] = {16, 17, 18, 21, 19, 20};
    std::vector<int> presets = PresetsOfKind();
    int chosen = -1;
    for (size_t i = 0; i < presets.size(); ++i) {
        std::string text = PageString(texts[presets[i]]);
        SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        if (presets[i] == Preset()) chosen = int(i);
    }
    if (chosen < 0) {
        // A preset the kind does not offer: MPEG-2 "Normal", MPEG-1 its own, Video CD the user's.
        Settings.timeShiftQuality = IsVideoCd() ? 5 : IsMpeg1() ? 4 : 1;
        // The replacement number is in the list of its kind, so this second search finds a
        // position.
        for (size_t i = 0; i < presets.size(); ++i)
            if (presets[i] == Preset()) chosen = int(i);
    }
    SendMessageA(combo, CB_SETCURSEL, chosen, 0);
    bool user = Preset() == 5;
    // The buttons for the details and for the parameter files work with the user's preset alone,
    // as the other presets fix the values.
    for (int id : {1054, 1224, 1225}) EnableWindow(GetDlgItem(hwnd, id), user);

    WritePreset();
    CheckVantrel();
    // The box is set a second time because CheckVantrel may have turned the option off after the
    // first.
    CheckDlgButton(hwnd, 1068, Settings.vantrel ? BST_CHECKED : BST_UNCHECKED);
    HWND list = GetDlgItem(hwnd, 1227);
    ListView_DeleteAllItems(list);
    if (HasVideo()) {
        int width = 0, height = 0;
        // Also writes the picture's offset, width and height to the store, so the encoder gets the
        // size that is shown here.
        PictureSize(&width, &height);
        AddSummaryRow(list, "Video size:", Format("%d x %d", width, height));
        AddSummaryRow(list, "Video bitrate:", Video().EncodeType == 0
                                                  ? Format("%d bps (CBR)", Video().Bitrate)
                                                  : Format("%d - %d bps (VBR)", Video().Bitrate, Video().VbrPeak));
    }
    if (HasAudio()) {
        int format = Settings.audioFormat;
        AddSummaryRow(list, "Audio format:", format == 0 ? "MPEG-1 Layer-2" : format == 1 ? "PCM Audio (Mono)"
                                                                                     : "PCM Audio (Stereo)");
        AddSummaryRow(list, "Audio frequency:", Format("%d Hz", Settings.audioParameter.SamplingFrequency));
        // PCM has no encoded bit rate, so the row stays with an empty value.
        AddSummaryRow(list, "Audio bitrate:", format == 0 ? Format("%d bps", Audio().AudioBitrate) : "");
    }
}

// Cases that break go on to the refresh and the applying of the parameters at the end. Cases that
// return have changed nothing that needs either.
void CMpegFormatPage::OnCommand(UINT id, UINT code)
{
    switch (id) {
    case 1057:
    case 1058:
    case 1059: ChooseMpegKind(id); break;
    case 1061:
    case 1062:
    case 1063:
    case 1064:
        Settings.captureMode = id == 1061 ? 1 : id == 1062 ? 2 : id == 1063 ? 3 : 16;
        // Choosing the program stream drops PCM audio, the same rule as in ChooseMpegKind.
        if (IsProgramStream()) Settings.audioFormat = 0;
        break;
    case 1068:
        Settings.vantrel = IsDlgButtonChecked(hwnd, 1068) == BST_CHECKED;
        if (Settings.vantrel) {
            // Turning the option on also chooses what it needs. Otherwise the refresh below would
            // find it impossible and clear it again.
            Video().V_CodingMode = 2;
            Settings.videoCdMode = 0;
            Settings.captureMode = 16;
        }
        break;
    case 1066: {
        if (code != CBN_SELCHANGE) return;
        LRESULT at = SendDlgItemMessageA(hwnd, 1066, CB_GETCURSEL, 0, 0);
        // The kind has not changed since the combo was filled, so the list built here matches its
        // positions.
        std::vector<int> presets = PresetsOfKind();
        if (at < 0 || size_t(at) >= presets.size()) return;
        Settings.timeShiftQuality = presets[size_t(at)];
        break;
    }
    case 1054:
        // Posted, not sent, so the dialog handles the command after this handler has returned.
        if (HWND dialog = SettingsDialog.Window()) PostMessageA(dialog, WM_COMMAND, 1242, 0);
        return;
    case 1224: {
        std::string path = OpenParamFile(hwnd, false);
        // A cancelled dialog or a missing file leaves the settings and the page as they were.
        if (path.empty() || !LoadParamFile(path.c_str())) return;
        break;
    }
    case 1225: {
        std::string path = OpenParamFile(hwnd, true);
        if (!path.empty()) SaveParamFile(path.c_str());
        return;
    }
    default: CStorePage::OnCommand(id, code); return;
    }
    UpdateControls();
    Settings.ApplyParameters(ParamEncoder);
}

// ---- Video ----------------------------------------------------------------------------------

namespace {
// Suggested rates for the two combo boxes of the Video page; the user may also type another.
std::vector<int> BitRateList()
{
    if (IsVideoCd()) return {1150000};
    // Listed by hand because steps of 500000 from 1000000 would pass over the upper limit of
    // 1800000.
    if (IsMpeg1()) return {1000000, 1500000, 1800000};
    int low, high;
    BitRateLimits(&low, &high);
    std::vector<int> rates;
    // Includes both limits: 4000000 to 15000000 gives 23 entries.
    for (int r = low; r <= high; r += 500000) rates.push_back(r);
    return rates;
}

void FillRateCombo(HWND combo, const std::vector<int> &rates, int value)
{
    SendMessageA(combo, CB_RESETCONTENT, 0, 0);
    for (int r : rates) {
        char text[16];
        snprintf(text, sizeof text, "%ld", long(r));
        SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    }
    char text[16];
    snprintf(text, sizeof text, "%ld", long(value));
    // Set after the list is emptied, which also clears the edit field. The stored rate is shown as
    // text because it need not be one of the entries.
    SetWindowTextA(combo, text);
}

int ComboNumber(HWND dlg, int id, UINT code)
{
    char text[32] = "";
    HWND combo = GetDlgItem(dlg, id);
    LRESULT at = SendMessageA(combo, CB_GETCURSEL, 0, 0);
    // While CBN_SELCHANGE is being handled the edit field still holds the old text, so the new
    // number has to be read from the list. In other cases the typed text is what counts.
    if (code == CBN_SELCHANGE && at >= 0)
        SendMessageA(combo, CB_GETLBTEXT, at, reinterpret_cast<LPARAM>(text));
    else
        GetWindowTextA(combo, text, sizeof text);
    // Text that is not a number gives 0, which the caller refuses.
    return atoi(text);
}
}  // namespace

void CMpegVideoPage::UpdateControls()
{
    bool mpeg2 = !IsMpeg1() && !IsVideoCd();
    bool profileWithSize = Video().ProfileAndLevel == 72 || Video().ProfileAndLevel == 88;
    // Sizes can be chosen for MPEG-2 with profile 72 or 88. In other cases ConvertType is forced
    // to 1, and a Video CD loses the cropping flag too; both assignments belong to this if.
    if (!mpeg2 || !profileWithSize) Video().ConvertType = 1, Settings.cropping = IsVideoCd() ? 0 : Settings.cropping;
    // Runs before the combo boxes are filled, so they show the corrected rates. A typed 6000100
    // appears as 6000000.
    ApplyBitRateRule();
    bool on = Preset() == 5 && HasVideo();
    CheckRadioButton(hwnd, 1128, 1130, Video().ProfileAndLevel == 74 ? 1129 : Video().ProfileAndLevel == 88 ? 1130 : 1128);
    CheckRadioButton(hwnd, 1131, 1132, Video().EncodeType ? 1132 : 1131);
    std::vector<int> rates = BitRateList();
    FillRateCombo(GetDlgItem(hwnd, 1133), rates, Video().Bitrate);
    FillRateCombo(GetDlgItem(hwnd, 1134), rates, Video().VbrPeak);
    // Eight digits are enough for the highest limit, 15000000.
    for (int id : {1133, 1134}) SendDlgItemMessageA(hwnd, id, CB_LIMITTEXT, 8, 0);
    CheckRadioButton(hwnd, 1140, 1141, Video().GopPattern ? 1141 : 1140);
    SetDlgItemInt(hwnd, 1046, Video().PicturePerGop, FALSE);
    SetDlgItemInt(hwnd, 1049, Video().PictureInterval, FALSE);
    SendDlgItemMessageA(hwnd, 1046, EM_LIMITTEXT, 2, 0);
    SendDlgItemMessageA(hwnd, 1049, EM_LIMITTEXT, 1, 0);
    // The spin ranges repeat the limits that OnCommand applies to typed numbers, 1 to 30 and 1 to
    // 3, and must be changed together with them.
    SendDlgItemMessageA(hwnd, 1033, UDM_SETRANGE32, 1, 30);
    SendDlgItemMessageA(hwnd, 1037, UDM_SETRANGE32, 1, 3);
    CheckDlgButton(hwnd, 1135, Video().GopComplete ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(hwnd, 1136, Video().ClosedGop ? BST_CHECKED : BST_UNCHECKED);
    HWND size = GetDlgItem(hwnd, 1051);
    SendMessageA(size, CB_RESETCONTENT, 0, 0);
    // Each pair is a ConvertType and the cropping flag, in combo order. The types table in
    // OnCommand has to follow the same order.
    const int sizes[4][2] = {{0, 0}, {0, 1}, {2, 0}, {1, 0}};
    int chosen = 0;
    for (int i = 0; i < 4; ++i) {
        int w = 0, h = 0, left = 0;
        // The sizes are worked out for the current video standard into local variables, so listing
        // them does not change the stored picture.
        GetFrameSize(sizes[i][0], Settings.videoParameter.standard, &w, &h);
        GetImageLeft(sizes[i][0], sizes[i][1] != 0, &left, &w);
        char text[32];
        snprintf(text, sizeof text, "%d x %d ", w, h);
        SendMessageA(size, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        // Cropping tells two entries apart for type 0 alone, so the flag is ignored when the type
        // is 1 or 2.
        if (sizes[i][0] == Video().ConvertType && (sizes[i][0] != 0 || (Settings.cropping != 0) == (sizes[i][1] != 0)))
            chosen = i;
    }
    SendMessageA(size, CB_SETCURSEL, chosen, 0);
    CheckRadioButton(hwnd, 1142, 1143, Video().AspectRatio == 3 ? 1143 : 1142);
    CheckRadioButton(hwnd, 1144, 1145, Settings.videoParameter.standard == 1 ? 1145 : 1144);

    // Every child window gets the common state first, and the lines after it switch off what the
    // current settings rule out. The other way round, this loop would turn those controls on
    // again.
    for (HWND c = GetWindow(hwnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) EnableWindow(c, on);
    if (!on) return;
    bool vantrel = Settings.vantrel != 0;
    for (int id : {1128, 1129, 1130}) EnableWindow(GetDlgItem(hwnd, id), mpeg2);
    // Profile 88 is not offered with the Vantrel option.
    if (vantrel) EnableWindow(GetDlgItem(hwnd, 1130), FALSE);
    EnableWindow(GetDlgItem(hwnd, 1051), mpeg2 && profileWithSize);
    EnableWindow(GetDlgItem(hwnd, 1134), Video().EncodeType != 0);
    EnableWindow(GetDlgItem(hwnd, 1140), !vantrel);
    bool gop = Video().GopPattern && !vantrel;
    // The two counts and their spins are of use only with a pattern, and the Vantrel option blocks
    // them as well.
    for (int id : {1046, 1033, 1049, 1037}) EnableWindow(GetDlgItem(hwnd, id), gop);
    EnableWindow(GetDlgItem(hwnd, 1135), !vantrel);
}

void CMpegVideoPage::OnCommand(UINT id, UINT code)
{
    switch (id) {
    case 1128: Video().ProfileAndLevel = 72; break;
    case 1129: Video().ProfileAndLevel = 74; break;
    case 1130: Video().ProfileAndLevel = 88; break;
    case 1131: Video().EncodeType = 0; break;
    case 1132: Video().EncodeType = 1; break;
    case 1133:
    case 1134: {
        // A typed rate is taken when the field loses the focus, not at each key, so a half-typed
        // number is never limited and rewritten.
        if (code != CBN_SELCHANGE && code != CBN_KILLFOCUS) return;
        int value = ComboNumber(hwnd, int(id), code);
        if (value <= 0) return;
        if (id == 1133) Video().Bitrate = value;
        else Video().VbrPeak = value;
        // Raises the peak whenever it falls below the bit rate, whichever of the two was changed.
        if (Video().VbrPeak < Video().Bitrate) Video().VbrPeak = Video().Bitrate;
        break;
    }
    case 1140: Video().GopPattern = 0, Video().PicturePerGop = 1, Video().PictureInterval = 1; break;
    case 1141: Video().GopPattern = 1; break;
    case 1046:
    case 1049: {
        // SetDlgItemInt in UpdateControls also sends change messages for these fields. Reacting
        // just to the loss of focus keeps the refresh from starting itself again.
        if (code != EN_KILLFOCUS) return;
        BOOL ok = FALSE;
        int value = int(GetDlgItemInt(hwnd, int(id), &ok, FALSE));
        // An empty or unreadable field counts as 0, which the clamp turns into 1.
        if (!ok) value = 0;
        if (id == 1046) Video().PicturePerGop = uint16_t(Clamp(value, 1, 30));
        else Video().PictureInterval = uint16_t(Clamp(value, 1, 3));
        break;
    }
    case 1135: Video().GopComplete = IsDlgButtonChecked(hwnd, 1135) == BST_CHECKED; break;
    case 1136: Video().ClosedGop = IsDlgButtonChecked(hwnd, 1136) == BST_CHECKED; break;
    case 1051: {
        if (code != CBN_SELCHANGE) return;
        LRESULT at = SendDlgItemMessageA(hwnd, 1051, CB_GETCURSEL, 0, 0);
        const int types[4] = {0, 0, 2, 1};
        if (at < 0 || at > 3) return;
        Video().ConvertType = types[at];
        // Position 1 is the cropped form of the full size; choosing another entry clears the flag.
        Settings.cropping = at == 1;
        break;
    }
    case 1142: Video().AspectRatio = 2; break;
    case 1143: Video().AspectRatio = 3; break;
    // The standard changes the picture heights, so the refresh below lists the sizes anew.
    case 1144: Settings.videoParameter.standard = 0; break;
    case 1145: Settings.videoParameter.standard = 1; break;
    default: CStorePage::OnCommand(id, code); return;
    }
    UpdateControls();
    Settings.ApplyParameters(ParamEncoder);
}

// ---- Audio ----------------------------------------------------------------------------------

namespace {
std::vector<int> AudioRates()
{
    if (Audio().Layer == 1) {
        std::vector<int> rates;
        for (int k = 128; k <= 448; k += 32) rates.push_back(k * 1000);
        return rates;
    }
    // Single channel ends at 192000, since Layer II allows 224000 and above with two channels
    // only.
    if (Audio().Channel_Num == 1) return {128000, 160000, 192000};
    return {128000, 160000, 192000, 224000, 256000, 320000, 384000};
}
}  // namespace

void CMpegAudioPage::UpdateControls()
{
    static const int frequencies[3] = {32000, 44100, 48000};
    HWND rate = GetDlgItem(hwnd, 1040);
    SendMessageA(rate, CB_RESETCONTENT, 0, 0);
    // If the stored frequency is not one of the three, the box shows 48000 and the store keeps its
    // value until the user picks one.
    int chosen = 2;
    for (int i = 0; i < 3; ++i) {
        char text[16];
        snprintf(text, sizeof text, "%d", frequencies[i]);
        SendMessageA(rate, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        if (frequencies[i] == Settings.audioParameter.SamplingFrequency) chosen = i;
    }
    SendMessageA(rate, CB_SETCURSEL, chosen, 0);
    std::vector<int> rates = AudioRates();
    bool offered = false;
    for (int r : rates) offered = offered || r == Audio().AudioBitrate;
    // A rate that the layer or channel mode does not offer becomes the highest one offered: 224000
    // turns into 192000 after a change to single channel. This also makes sure that the loop below
    // finds an entry to select.
    if (!offered) Audio().AudioBitrate = rates.back();
    HWND bits = GetDlgItem(hwnd, 1043);
    SendMessageA(bits, CB_RESETCONTENT, 0, 0);
    for (size_t i = 0; i < rates.size(); ++i) {
        char text[16];
        snprintf(text, sizeof text, "%d", rates[i] / 1000);
        SendMessageA(bits, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        if (rates[i] == Audio().AudioBitrate) SendMessageA(bits, CB_SETCURSEL, i, 0);
    }
    int format = Settings.audioFormat;
    CheckRadioButton(hwnd, 40090, 40092, format == 2 ? 40091 : format == 1 ? 40092 : 40090);
    int channel = Audio().Channel_Num;
    // The buttons run opposite to the channel numbers, apart from 0: 40094 is 3, 40095 is 2 and
    // 40096 is 1. OnCommand uses the same pairs.
    CheckRadioButton(hwnd, 40093, 40096, channel == 1 ? 40096 : channel == 2 ? 40095 : channel == 3 ? 40094 : 40093);
    CheckDlgButton(hwnd, 40086, Audio().Protection ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(hwnd, 40087, Audio().Original ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(hwnd, 40088, Audio().Copyright ? BST_CHECKED : BST_UNCHECKED);

    bool on = Preset() == 5 && HasAudio();
    for (HWND c = GetWindow(hwnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) EnableWindow(c, on);
    if (!on) return;
    bool layer2 = format == 0, vantrel = Settings.vantrel != 0;
    // The two PCM buttons are closed for program streams, which carry Layer II audio here.
    EnableWindow(GetDlgItem(hwnd, 40091), !IsProgramStream());
    EnableWindow(GetDlgItem(hwnd, 40092), !IsProgramStream());
    EnableWindow(GetDlgItem(hwnd, 40093), layer2);
    EnableWindow(GetDlgItem(hwnd, 40094), layer2);
    for (int id : {40095, 40086, 40087, 40088}) EnableWindow(GetDlgItem(hwnd, id), layer2 && !vantrel);
    EnableWindow(GetDlgItem(hwnd, 40096), layer2 && !IsVideoCd());
    EnableWindow(bits, layer2 && !IsVideoCd());
    // The frequency is fixed for a Video CD and also for MPEG-2 while GopComplete is set.
    EnableWindow(rate, !IsVideoCd() && (IsMpeg1() || !Video().GopComplete));
}

void CMpegAudioPage::OnCommand(UINT id, UINT code)
{
    switch (id) {
    case 1040: {
        if (code != CBN_SELCHANGE) return;
        static const int frequencies[3] = {32000, 44100, 48000};
        LRESULT at = SendDlgItemMessageA(hwnd, 1040, CB_GETCURSEL, 0, 0);
        // The position is an index into the same three frequencies, in the same order, as in
        // UpdateControls.
        if (at >= 0 && at < 3) Settings.audioParameter.SamplingFrequency = frequencies[at];
        break;
    }
    case 1043: {
        if (code != CBN_SELCHANGE) return;
        // Layer and channel mode are as they were when the box was filled, so the rebuilt list has
        // the same positions.
        std::vector<int> rates = AudioRates();
        LRESULT at = SendDlgItemMessageA(hwnd, 1043, CB_GETCURSEL, 0, 0);
        if (at >= 0 && size_t(at) < rates.size()) Audio().AudioBitrate = rates[size_t(at)];
        break;
    }
    case 40090: Settings.audioFormat = 0; break;
    case 40091: Settings.audioFormat = 2; break;
    case 40092: Settings.audioFormat = 1; break;
    case 40093: Audio().Channel_Num = 0; break;
    case 40096: Audio().Channel_Num = 1; break;
    case 40095: Audio().Channel_Num = 2; break;
    case 40094: Audio().Channel_Num = 3; break;
    case 40086: Audio().Protection = IsDlgButtonChecked(hwnd, 40086) == BST_CHECKED; break;
    case 40087: Audio().Original = IsDlgButtonChecked(hwnd, 40087) == BST_CHECKED; break;
    case 40088: Audio().Copyright = IsDlgButtonChecked(hwnd, 40088) == BST_CHECKED; break;
    default: CStorePage::OnCommand(id, code); return;
    }
    // A new channel mode can make the stored bit rate invalid. The refresh corrects it before the
    // parameters are applied.
    UpdateControls();
    Settings.ApplyParameters(ParamEncoder);
}
