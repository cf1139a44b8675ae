/*
 * Lets the user choose how a recording is encoded and where it is written, and estimates how many
 * minutes the target drive can hold. The page and its two panels edit one shared ScheduleRecord in
 * place: OnCommand copies a control into the record, ReadControls corrects the record and enables
 * controls, and UpdateControls redraws from it. That order matters, because UpdateControls picks a
 * fallback format by looking at which buttons ReadControls left enabled. The task type decides
 * which panel is shown. Leaving the page runs Accept, which can hold the user there, while the
 * file-name dialog edits copies and writes them back on OK.
 */
#include "format.h"
#include <commctrl.h>
#include <prsht.h>
#include <cstdio>
#include <cstring>
#include <vector>
#include "RegistryKey.h"
#include "TextHelpers.h"
#include "sheetutil.h"
#include "binding.h"
#include "editor.h"
#include "encparams.h"
#include <commdlg.h>

namespace halvik {

namespace {
// A lead byte of code page 932 (its trail byte may be a backslash).
bool IsLeadByte(unsigned char c)
{
    // The gap from 0xa0 to 0xdf holds the single-byte half-width katakana, which must not swallow
    // the byte after them.
    return (c >= 0x81 && c <= 0x9f) || (c >= 0xe0 && c <= 0xfc);
}
// The position of the last backslash that is not the trail byte of a double-byte character.
size_t LastSeparator(const std::string &path)
{
    size_t last = std::string::npos;
    for (size_t i = 0; i < path.size(); ++i) {
        // Skipping the trail byte keeps a character such as 0x95 0x5c from counting as a
        // separator. A lead byte at the very end has no trail byte and is passed over as a single
        // byte.
        if (IsLeadByte((unsigned char)path[i]) && i + 1 < path.size())
            ++i;
        else if (path[i] == '\\')
            last = i;
    }
    // The result is npos when the path has no separator, so callers that cut at it must test for
    // that first.
    return last;
}
}  // namespace

// A drive path is reduced to its first three characters and a UNC path to its folder, because the
// disk query needs a root or folder, not a file that may not exist yet. Relative paths return -1,
// as do drive paths without a backslash after the colon.
long long GetRecordableMinutes(const char *path, unsigned video, unsigned audio)
{
    if (!path) return -1;
    std::string root;
    const size_t length = strlen(path);
    if (length >= 3 && isalpha((unsigned char)path[0]) && path[1] == ':' && path[2] == '\\') {
        root.assign(path, 3);
    } else if (length >= 2 && path[0] == '\\' && path[1] == '\\') {
        // The +1 keeps the final backslash, which GetDiskFreeSpaceEx requires on UNC names:
        // \\srv\share\a.mpg gives \\srv\share\. The path begins with a backslash, so LastSeparator
        // finds one here.
        root.assign(path, LastSeparator(path) + 1);  // the folder with its backslash
    } else {
        return -1;
    }
    // The figure used below is available, the bytes open to the calling user, which disk quotas
    // can make smaller than freeBytes.
    ULARGE_INTEGER available, total, freeBytes;
    if (!GetDiskFreeSpaceExA(root.c_str(), &available, &total, &freeBytes)) return -1;
    // The rates are in bits per second and are summed in 64 bits so that large values cannot wrap.
    // A fixed 200000 is added before dividing: 8000000 video and 224000 audio give 8424000 / 8 =
    // 1053000 bytes per second, so 4700000000 free bytes last 4463 seconds, or 74 whole minutes.
    const unsigned bytesPerSecond = (unsigned)(((unsigned long long)video + audio + 200000) / 8);
    if (bytesPerSecond == 0) return -1;
    return (long long)(available.QuadPart / bytesPerSecond) / 60;
}


// The path is checked in full before anything is rewritten, so a refused path is left as it came.
// The rewritten text is never longer than the input, so it fits the same buffer.
OutputPathCheck ValidateOutputPath(char *path, size_t size)
{
    const size_t length = strnlen(path, size);
    // strnlen returns size when no terminator is found, so the last test also refuses an
    // unterminated buffer. The longest accepted path is 259 bytes, which leaves room for the
    // terminator in MAX_PATH.
    if (length == 0 || length >= 260 || length >= size) return OutputPathCheck::Refused;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = (unsigned char)path[i];
        if (IsLeadByte(c) && i + 1 < length) {  // a trail byte is no separator
            ++i;
            continue;
        }
        // A colon passes at index 0 or 1, where a drive letter's colon stands; in C:\a:b.mpg the
        // second one, at index 4, is refused. strchr would also match a zero byte, but the loop
        // ends before the terminator.
        if ((c == ':' && i >= 2) || strchr(",;*?<>\"|", c)) return OutputPathCheck::BadCharacter;
    }
    std::string out;
    bool afterSeparator = false;
    size_t i = 0;
    // A UNC path keeps its two leading backslashes; other runs become one backslash.
    if (length > 2 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/')) {
        // Starting with afterSeparator set drops any further leading separators, so \\\srv\a.mpg
        // becomes \\srv\a.mpg and //srv//share/a.mpg becomes \\srv\share\a.mpg. A path of just two
        // separators does not come here and shrinks to one.
        out = "\\\\";
        i = 2;
        afterSeparator = true;
    }
    for (; i < length; ++i) {
        const unsigned char c = (unsigned char)path[i];
        if (IsLeadByte(c) && i + 1 < length) {
            // Both bytes are copied untouched, so a trail byte equal to a backslash is neither
            // merged with a neighbour nor remembered as a separator.
            out += path[i], out += path[++i];
            afterSeparator = false;
            continue;
        }
        const char ch = c == '/' ? '\\' : (char)c;
        if (ch == '\\' && afterSeparator) continue;
        afterSeparator = ch == '\\';
        out += ch;
    }
    CopyText(path, size, out.c_str());
    return OutputPathCheck::Ok;
}

namespace {

// Looks up the extension in the current user's card settings and hands def to the read as the
// default. The text includes its leading dot, because ReplaceExtension appends it as it is.
std::string CardExtension(const char *value, const char *def)
{
    CRegistryKey key(HKEY_CURRENT_USER, "Software\\Quorvex\\HALYARD\\Settings\\Dll\\KOV", KEY_READ,
                     false);
    char text[32] = {};
    key.GetString("", value, text, sizeof text, def);
    return text;
}

// Swaps whatever follows the last dot of the file name, or appends when the name has none:
// C:\rec\a.b.mpg with .m2p gives C:\rec\a.b.m2p.
void ReplaceExtension(char *path, size_t size, const std::string &extension)
{
    std::string p = path;
    const size_t slash = LastSeparator(p);
    const size_t dot = p.find_last_of('.');
    // A dot before the last separator belongs to a folder, so C:\v1.0\clip keeps its full text and
    // becomes C:\v1.0\clip.mpg. A plain byte search for the dot is enough, since 0x2e is not a
    // trail byte in code page 932.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) p.resize(dot);
    p += extension;
    CopyText(path, size, p.c_str());
}

}  // namespace

// Rewrites the end of r->mpeg to suit the chosen format, so an extension typed by the user is
// replaced too. For the card, stream 1 is audio alone, 2 is video alone, and other values take the
// extension of a combined stream. A formatType outside 1 to 3 leaves the path alone.
void GetOutputExtension(ScheduleRecord *r)
{
    std::string extension;
    if (r->formatType == 1) {
        extension = ".avi";
    } else if (r->formatType == 2) {
        const bool mpeg1 = r->card.mpegVersion == 1;
        switch (r->card.stream) {
        case 1: extension = mpeg1 ? CardExtension("MPEG1AE", ".mpa") : CardExtension("MPEG2AE", ".m2a"); break;
        case 2: extension = mpeg1 ? CardExtension("MPEG1VE", ".mpv") : CardExtension("MPEG2VE", ".m2v"); break;
        default: extension = mpeg1 ? CardExtension("MPEG1SS", ".mpg") : CardExtension("MPEG2PS", ".m2p"); break;
        }
    } else if (r->formatType == 3) {
        // Modes 0 and 2 take the MPEG1 extension and the rest take the MPEG2 one, using the same
        // registry values as the card format.
        const int mode = r->software.v[kMuxMpeg2Mode];
        extension = (mode == 0 || mode == 2) ? CardExtension("MPEG1SS", ".mpg")
                                             : CardExtension("MPEG2PS", ".m2p");
    } else {
        return;
    }
    ReplaceExtension(r->mpeg, sizeof r->mpeg, extension);
}

// The card block already holds bits per second, while the software block holds thousands: video is
// scaled by 1024 and audio by 1000, so 8000 and 224 become 8192000 and 224000.
// CFormatPanel::UpdateControls repeats this conversion, and the two must agree.
long long RecordableMinutesOf(const ScheduleRecord &r)
{
    if (r.formatType == 2)
        return GetRecordableMinutes(r.mpeg, (unsigned)r.card.videoBitrate, r.card.audioBitrate);
    if (r.formatType == 3)
        return GetRecordableMinutes(r.mpeg, (unsigned)r.software.v[kVideoBitRate] * 1024u,
                                    (unsigned)r.software.v[kMPEGAudioBitRate] * 1000u);
    return -1;
}

// ---- the page ----

namespace {

struct Entry {
    const wchar_t *text;
    int value;
};
// The value, not the position in the list, is stored in card.paramType and passed to
// ResetCardPreset. Zero is the manual entry, which is also set after the user edits single
// parameters.
const Entry kCardPresets[] = {{L"マニュアル", 0},       {L"MPEG2 高画質", 1},
                              {L"MPEG2 普通", 2},       {L"MPEG2 1/2 解像度", 3},
                              {L"MPEG2 1/4 解像度", 4}, {L"MPEG1 普通", 5},
                              {L"Video CD", 6}};
// These values go to the kParamTypeIV slot and to ResetSoftwarePreset. They are not in numeric
// order, so entries must be found by value, never by index.
const Entry kSoftwarePresets[] = {{L"マニュアル", 0},     {L"MPEG2 高画質２", 12},
                                  {L"MPEG2 高画質１", 13}, {L"MPEG2 普通", 18},
                                  {L"MPEG2 長時間", 14},  {L"MPEG1 普通", 15},
                                  {L"Video CD", 16},      {L"Super Video CD", 17}};

// Returns bare file names with their extension and without the folder, in the order the file
// system gives them. An empty result means that no preset exists or the folder cannot be searched.
std::vector<std::string> AviPresetFiles()
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA((ApplicationFolder() + "Format\\*.mvi").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
    } while (FindNextFileA(h, &found));
    FindClose(h);
    return names;
}

// AVI stays disabled unless this user's settings hold a nonzero value, as the default passed here
// is 0.
bool AviAllowed()
{
    CRegistryKey key(HKEY_CURRENT_USER, "Software\\Quorvex\\HALYARD\\Settings\\Dll\\DS", KEY_READ,
                     false);
    return key.GetDword("", "UseNonSupportCodec", 0) != 0;
}

// Being able to open the key is the whole test. No value is read, and the key is closed at once.
bool SoftwareEncoderInstalled()
{
    HKEY k;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Ivarel\\Common\\Video", 0, KEY_READ, &k))
        return false;
    RegCloseKey(k);
    return true;
}

// Builds the text from the VIDEO and AUDIO sections of an INI-style file. The size is left out
// when either dimension is zero, and the frame rate and audio format are left out when absent. The
// file needs a full path, since the profile functions look for a bare name in the Windows folder.
std::wstring AviSummary(const std::string &file)
{
    char codec[256] = {}, rate[64] = {}, audio[256] = {}, format[256] = {};
    GetPrivateProfileStringA("VIDEO", "Codec", "", codec, sizeof codec, file.c_str());
    const int w = (int)GetPrivateProfileIntA("VIDEO", "Width", 0, file.c_str());
    const int h = (int)GetPrivateProfileIntA("VIDEO", "Height", 0, file.c_str());
    GetPrivateProfileStringA("VIDEO", "FrameRate", "", rate, sizeof rate, file.c_str());
    GetPrivateProfileStringA("AUDIO", "Codec", "", audio, sizeof audio, file.c_str());
    GetPrivateProfileStringA("AUDIO", "CodecFormat", "", format, sizeof format, file.c_str());
    std::wstring s = L"Video:  " + Wide(codec);
    if (w && h) s += Format(L"  %dx%d", w, h);
    if (*rate) s += L"  " + Wide(rate) + L"fps";
    s += L"\r\nAudio:  " + Wide(audio);
    if (*format) s += L"\r\n   " + Wide(format);
    return s;
}

// The card summary, after the DVD-VR import rule and the picture size are applied to the block.
std::wstring CardSummary(CardEncoderSet *block)
{
    // This runs before any field is read, because the text must describe the block as the rule
    // leaves it. The caller's record is changed by it, so asking for a summary is not a read-only
    // call.
    ApplyVantrelRule(block);
    // This is a reference and not a copy, so the width and height set by DeriveCardSize further
    // down show up through it.
    const CardEncoderSet &c = *block;
    std::wstring s;
    // Stream 2 carries video alone, 1 audio alone, and 3 and 16 both, which is why the last two
    // pass both tests.
    if (c.stream == 2 || c.stream == 3 || c.stream == 16) {
        DeriveCardSize(block);
        s += Format(L"Video:  %ls %d x %d , ", c.mpegVersion == 1 ? L"MPEG1" : L"MPEG2", c.width,
                    c.height);
        s += c.vbr ? Format(L"%d - %u bps (VBR)", c.videoBitrate, c.bitrateMax)
                   : Format(L"%d bps (CBR)", c.videoBitrate);
        s += L"\r\n";
    }
    if (c.stream == 1 || c.stream == 3 || c.stream == 16) {
        s += L"Audio:  ";
        s += c.audioFormat == 1   ? std::wstring(L"PCM Audio (Mono)")
             : c.audioFormat == 2 ? std::wstring(L"PCM Audio (Stereo)")
                                  : Format(L"MPEG1 Layer-2  %u bps", c.audioBitrate);
        s += Format(L" , %u Hz", c.samplingRate);
    }
    return s;
}

// Gives one line for each stream switched on in the set, and an empty text when both are off.
std::wstring SoftwareSummary(const SoftwareEncoderSet &set)
{
    const int *v = set.v;
    std::wstring s;
    if (v[kVideoStream])
        s += Format(L"Video:  %ls %d x %d , %d kbps\r\n", v[kVideoMPEG2] ? L"MPEG2" : L"MPEG1",
                    v[kVideoWidth], v[kVideoHeight], v[kVideoBitRate]);
    if (v[kAudioStream])
        s += Format(L"Audio:  MPEG1 Layer-%d  %d kpbs , %d Hz", v[kMPEGAudioSystemLayer],
                    v[kMPEGAudioBitRate], v[kMPEGAudioSamplingFreq]);
    return s;
}


}  // namespace

// Returns -1 when the library does not load. The task list offers DVD-VR import only on a result
// of 0, so any other value hides that task.
int KovCheckModule()
{
    CUtilityBinding utility;
    return utility.Load() ? utility.KovCheckModule() : -1;
}

int KovCheckParam(int a, int stream, int c, int video, int sampling, int audio)
{
    CUtilityBinding utility;
    if (!utility.Load()) return -1;
    // The export is found by name with no type check, so the calling convention and the six
    // unsigned arguments here must match the library's own.
    typedef int(__cdecl * Fn)(unsigned, unsigned, unsigned, unsigned, unsigned, unsigned);
    Fn fn = utility.Entry<Fn>("DVDVR_KovCheckParam");
    return fn ? fn((unsigned)a, (unsigned)stream, (unsigned)c, (unsigned)video, (unsigned)sampling,
                   (unsigned)audio)
              : -1;
}

// ---- format panel (117) ----

class CFormatPanel : public CBaseDialog {
public:
    explicit CFormatPanel(CFormatPage *page) : CBaseDialog(117, EditorModule()), page(page) {}
    CFormatPage *page;
    // The format and preset the record had when the panel opened. They let UpdateControls offer
    // the item's present AVI settings as a list entry even after the user has tried other formats.
    int openFormatType = 0;
    std::string openAviPreset;

    // This refers to the sheet's own record, so an edit in the panel takes effect at once, with no
    // separate copy to commit.
    ScheduleRecord &R() const { return page->Owner()->record; }
    HWND Item(int id) const { return GetDlgItem(Window(), id); }
    bool Hardware() const { return (page->Owner()->card.boardFlags & 1) != 0; }

    void OnInitDialog() override
    {
        openFormatType = R().formatType;
        openAviPreset = R().aviPreset;
        // With its terminator, a 259-character path just fills the 260-character buffer in
        // ReadOutputPath.
        SendMessageW(Item(1042), EM_LIMITTEXT, 259, 0);
    }

    // Despite the name, this mostly corrects the record and then sets which controls are shown and
    // enabled. It must run before UpdateControls, which relies on both results.
    void ReadControls() override
    {
        ScheduleRecord &r = R();
        const bool nt = IsNtFamily();
        const bool mpegOn = (r.taskType == 4 || r.taskType == 0) && Hardware();
        EnableWindow(Item(1073), mpegOn);
        // The rules run in sequence and later ones override earlier ones. A new item on a machine
        // without the card moves from format 2 to 3, but task types 0 and 3 bring it back to 2 at
        // the end, as they work with the card format alone.
        if (!nt) r.formatType = 2;
        if (page->isNew && !Hardware() && r.formatType == 2) r.formatType = 3;
        if (r.taskType != 4 && r.formatType == 1 && mpegOn) r.formatType = 2;
        if (r.taskType == 0 || r.taskType == 3) r.formatType = 2;
        ShowWindow(Item(1074), nt ? SW_SHOW : SW_HIDE);
        ShowWindow(Item(1077), nt ? SW_SHOW : SW_HIDE);
        EnableWindow(Item(1074), nt && r.taskType == 4 && AviAllowed());
        // Both alternatives to the card need an NT system and task type 4; AVI also needs its
        // setting, and format 3 its encoder's registry key.
        EnableWindow(Item(1077), nt && r.taskType == 4 && SoftwareEncoderInstalled());
        ShowControl(Window(), 1153, r.formatType == 2,
                    r.formatType == 2 && r.card.mpegVersion == 2 && r.card.stream == 16);
        // AVI has no parameter sheet here, and OnCommand ignores the button for that format as
        // well.
        EnableWindow(Item(1134), r.formatType != 1);
        const bool overlay = r.formatType == 2 && r.taskType != 5 && !page->paramsOnly;
        const bool mute = r.taskType == 0 && !page->paramsOnly;
        ShowControl(Window(), 1159, overlay, overlay);
        ShowControl(Window(), 1158, mute, mute);
        // When just the parameters are edited, the path, the file-name button, the remaining time
        // and the overwrite text have no meaning, so they go.
        for (int id : {1042, 1072, 1316, 1317, 1306, 1323})
            ShowControl(Window(), id, !page->paramsOnly, !page->paramsOnly);
    }

    // Redraws the panel from the record, but also settles values in it: the fallback format, the
    // preset, the extension and the page's minutes. Accept later uses those minutes.
    void UpdateControls() override
    {
        ScheduleRecord &r = R();
        HWND presets = Item(1075);
        SendMessageW(presets, CB_RESETCONTENT, 0, 0);
        std::wstring summary;
        page->minutes = -1;
        const int radio = r.formatType == 1 ? 1074 : r.formatType == 3 ? 1077 : 1073;
        // A new item whose format cannot be chosen here falls back to the first enabled button,
        // tried in the order card, software, AVI. An existing item keeps its stored format even if
        // its button is disabled.
        if (!IsWindowEnabled(Item(radio)) && page->isNew) {
            for (int candidate : {1073, 1077, 1074})
                if (IsWindowEnabled(Item(candidate))) {
                    r.formatType = candidate == 1073 ? 2 : candidate == 1077 ? 3 : 1;
                    break;
                }
            EnableWindow(presets, TRUE);
            // Brings back Next, which the branch for missing AVI presets further down may have
            // taken away.
            if (!page->paramsOnly) PropSheet_SetWizButtons(GetParent(page->Window()), PSWIZB_BACK | PSWIZB_NEXT);
        }
        // CheckDlgButton changes just the button it names, so the old choice has to be cleared by
        // hand.
        for (int id : {1073, 1074, 1077}) CheckDlgButton(Window(), id, BST_UNCHECKED);
        if (r.formatType == 1) {
            CheckDlgButton(Window(), 1074, BST_CHECKED);
            const std::vector<std::string> files = AviPresetFiles();
            // A new AVI item without any preset has nothing to record with, so the list is
            // disabled, Next is removed and the text tells the user to register settings first.
            if (page->isNew && files.empty()) {
                AddEntry(presets, L"(設定が登録されていません)", -1);
                SendMessageW(presets, CB_SETCURSEL, 0, 0);
                EnableWindow(presets, FALSE);
                if (!page->paramsOnly) PropSheet_SetWizButtons(GetParent(page->Window()), PSWIZB_BACK);
                summary = L"AVI予約録画を行う前に、HALYARDを起動して\r\n「SWエンコード設定」を開いて設定を登録してください。";
            } else {
                EnableWindow(presets, TRUE);
                // Value 0 marks the entry for the item's present settings, offered when an
                // existing item was opened as AVI. Preset files carry value 1.
                const bool current = !page->isNew && openFormatType == 1;
                if (current) AddEntry(presets, L"(現在の設定)", 0);
                int selected = 0;
                for (size_t i = 0; i < files.size(); ++i) {
                    // The last four characters are the .mvi ending. OnCommand adds it back when it
                    // reads the choice, so the two must change together.
                    AddEntry(presets, Wide(files[i].substr(0, files[i].size() - 4).c_str()), 1);
                    // The extra entry shifts the list by one: with it present, a match at i = 1
                    // gives list position 2, and the lookup below subtracts 1 again. Without a
                    // match the first entry is selected.
                    if (_stricmp(files[i].c_str(), r.aviPreset) == 0) selected = (int)i + (current ? 1 : 0);
                }
                SendMessageW(presets, CB_SETCURSEL, selected, 0);
                if (SelectedValue(presets, 0) != 0) {
                    const std::string file = files[(size_t)(selected - (current ? 1 : 0))];
                    CopyText(r.aviPreset, sizeof r.aviPreset, file.c_str());
                    summary = AviSummary(ApplicationFolder() + "Format\\" + file);
                } else {
                    // Keeping the present settings restores the preset name from opening, and the
                    // summary is then read from the item's own file instead of a preset.
                    CopyText(r.aviPreset, sizeof r.aviPreset, openAviPreset.c_str());
                    summary = AviSummary(r.path);
                }
            }
        } else if (r.formatType == 2) {
            CheckDlgButton(Window(), 1073, BST_CHECKED);
            CheckDlgButton(Window(), 1153, r.card.vantrel ? BST_CHECKED : BST_UNCHECKED);
            for (const Entry &e : kCardPresets) AddEntry(presets, e.text, e.value);
            SelectValue(presets, r.card.paramType);
            // Reading the value back keeps the record in line with what the list really shows.
            r.card.paramType = SelectedValue(presets, 0);
            // CardSummary may change the card block, so it runs before the minutes are worked out
            // from the block's rates.
            summary = CardSummary(&r.card);
            page->minutes = GetRecordableMinutes(r.mpeg, (unsigned)r.card.videoBitrate, r.card.audioBitrate);
        } else {
            CheckDlgButton(Window(), 1077, BST_CHECKED);
            for (const Entry &e : kSoftwarePresets) AddEntry(presets, e.text, e.value);
            SelectValue(presets, r.software.v[kParamTypeIV]);
            r.software.v[kParamTypeIV] = SelectedValue(presets, 0);
            summary = SoftwareSummary(r.software);
            page->minutes = GetRecordableMinutes(r.mpeg, (unsigned)r.software.v[kVideoBitRate] * 1024u,
                                                 (unsigned)r.software.v[kMPEGAudioBitRate] * 1000u);
        }
        // The format is final by this point, and the path is shown further down, so the box
        // displays the new extension.
        GetOutputExtension(&r);
        SetDlgItemTextW(Window(), 1071, summary.c_str());
        // Negative minutes mean unknown and show dashes. Otherwise 135 is split into 2 hours and
        // 15 minutes for the text resource.
        SetDlgItemTextW(Window(), 1306,
                        page->minutes < 0 ? L"-- 時間 -- 分"
                                          : Format(LoadText(50).c_str(), (int)(page->minutes / 60),
                                                   (int)(page->minutes % 60)).c_str());
        const wchar_t *overwrite = r.mode == 1 ? L"する" : r.mode == 2 ? L"しない（日時）" : L"しない（連番）";
        SetDlgItemTextW(Window(), 1323, (std::wstring(L"上書き： ") + overwrite).c_str());
        SetDlgItemTextW(Window(), 1042, Wide(r.mpeg).c_str());
        CheckDlgButton(Window(), 1159, r.overlay ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(Window(), 1158, r.mute ? BST_CHECKED : BST_UNCHECKED);
    }

    // Copies the path box into the record, converting it from wide text. Accept calls this too, so
    // a path typed just before leaving the page counts without a focus change.
    void ReadOutputPath()
    {
        wchar_t text[260] = {};
        GetDlgItemTextW(Window(), 1042, text, 260);
        Narrow(text, R().mpeg, sizeof R().mpeg);
    }

    // A handled command changes the record and leaves the switch, and the two calls at the end
    // then correct and redraw the whole panel. Unhandled commands return early, which avoids
    // needless redraws and disk queries.
    void OnCommand(UINT id, UINT code) override
    {
        ScheduleRecord &r = R();
        switch (id) {
        case 1134:
            if (code != BN_CLICKED || r.formatType == 1) return;
            if (RunEncoderParamSheet(page->Owner()->Window(), &r, r.formatType)) {
                // Parameters edited by hand no longer match a named preset, so the list goes back
                // to the manual entry.
                if (r.formatType == 2) r.card.paramType = 0;
                else r.software.v[kParamTypeIV] = 0;
            }
            break;
        case 1153:
        case 1158:
        case 1159:
        case 1073:
        case 1074:
        case 1077:
            if (code != BN_CLICKED) return;
            if (id == 1153) r.card.vantrel = r.card.width704 = IsDlgButtonChecked(Window(), 1153) == BST_CHECKED;
            // Mute and overlay are read just for the check boxes, so switching format leaves the
            // stored choices alone.
            if (id == 1153 || id == 1158 || id == 1159) {
                r.mute = IsDlgButtonChecked(Window(), 1158) == BST_CHECKED;
                r.overlay = IsDlgButtonChecked(Window(), 1159) == BST_CHECKED;
            }
            if (IsDlgButtonChecked(Window(), 1073)) r.formatType = 2;
            else if (IsDlgButtonChecked(Window(), 1074)) r.formatType = 1;
            else if (IsDlgButtonChecked(Window(), 1077)) r.formatType = 3;
            break;
        case 1075: {
            if (code != CBN_SELCHANGE) return;
            const int value = SelectedValue(Item(1075), 0);
            if (r.formatType == 1) {
                std::string name;
                if (value != 0) {
                    char text[MAX_PATH] = {};
                    Narrow(ReadControlText(Window(), 1075) + L".mvi", text, sizeof text);
                    name = text;
                }
                CopyText(r.aviPreset, sizeof r.aviPreset, name.c_str());
            } else if (r.formatType == 2) {
                // The present vantrel setting is passed along, so that choosing a preset takes
                // account of it.
                ResetCardPreset(&r.card, value, (int)r.card.vantrel);
            } else {
                ResetSoftwarePreset(&r.software, value);
            }
            break;
        }
        case 1042:
            if (code != EN_KILLFOCUS) return;
            ReadOutputPath();
            break;
        case IDOK:  // Enter in the path
            ReadOutputPath();
            break;
        case 1072: {
            if (code != BN_CLICKED) return;
            // The dialog copies the record's path in its constructor, so the typed text has to be
            // stored before it is created.
            ReadOutputPath();
            CFileNameDialog names(&r);
            names.ShowModal(Window(), 0);
            break;
        }
        default: return;
        }
        ReadControls();
        UpdateControls();
    }
};

// ---- DVD-VR panel (126) ----

namespace {
// Drives of the drive library, as letters; found once per process.
std::vector<char> g_dvdDrives;
// A separate flag is needed because an empty list is a valid result: without it, a machine with no
// drives would be searched again each time the panel opens.
bool g_dvdDrivesFound = false;
}  // namespace

class CDvdvrPanel : public CBaseDialog {
public:
    explicit CDvdvrPanel(CFormatPage *page) : CBaseDialog(126, EditorModule()), page(page) {}
    CFormatPage *page;
    // Loaded when the panel's dialog opens and unloaded when it is destroyed, so drive calls
    // belong between those two points.
    CDriveBinding drives;

    ScheduleRecord &R() const { return page->Owner()->record; }
    HWND Item(int id) const { return GetDlgItem(Window(), id); }

    void OnInitDialog() override
    {
        drives.Load();
        if (!g_dvdDrivesFound) {
            g_dvdDrivesFound = true;
            int drive = 0;
            // The library counts drives from 0, so 3 becomes D. Numbers outside 0 to 25 have no
            // letter and are skipped.
            for (int more = drives.GetFirstDrive(&drive); more; more = drives.GetNextDrive(&drive))
                if (drive >= 0 && drive < 26) g_dvdDrives.push_back((char)('A' + drive));
        }
        for (char letter : g_dvdDrives) AddEntry(Item(1150), std::wstring(1, (wchar_t)letter), letter);
        SelectValue(Item(1150), 'A' + drives.GetSelectDrive());
    }

    void OnDestroy() override { drives.Unload(); }

    // An empty dvdvrDrive means that no particular drive is chosen, which box 1149 shows; the
    // drive list and button 1151 are then disabled. With no drives at all, that state is forced.
    void ReadControls() override
    {
        ScheduleRecord &r = R();
        const bool any = !g_dvdDrives.empty();
        if (!any) r.dvdvrDrive[0] = 0;
        for (int id : {1149, 1150, 1151}) ShowControl(Window(), id, any, any);
        EnableWindow(Item(1150), any && r.dvdvrDrive[0]);
        EnableWindow(Item(1151), any && r.dvdvrDrive[0]);
        // Recording mode 3 allows one size only: the other two buttons are disabled and dvdSize is
        // set to 1, which UpdateControls then shows as button 1148.
        const bool lp = r.dvdVideoRecording == 3;
        EnableWindow(Item(1146), !lp);
        EnableWindow(Item(1147), !lp);
        if (lp) r.dvdSize = 1;
    }

    void UpdateControls() override
    {
        ScheduleRecord &r = R();
        // Modes 0 and 1 share radio button 1142, and box 1145 tells them apart. OnCommand reverses
        // this mapping, so both must be kept in step.
        const int mode = (int)r.dvdVideoRecording;
        const int radio = mode == 2 ? 1143 : mode == 3 ? 1144 : 1142;
        for (int id : {1142, 1143, 1144}) CheckDlgButton(Window(), id, id == radio);
        CheckDlgButton(Window(), 1145, mode == 1);
        const int size = r.dvdSize == 1 ? 1148 : r.dvdSize == 3 ? 1147 : 1146;
        for (int id : {1146, 1147, 1148}) CheckDlgButton(Window(), id, id == size);
        if (r.dvdvrDrive[0]) {
            SelectValue(Item(1150), (unsigned char)r.dvdvrDrive[0]);
            CheckDlgButton(Window(), 1149, BST_UNCHECKED);
        } else {
            CheckDlgButton(Window(), 1149, BST_CHECKED);
            SendMessageW(Item(1150), CB_SETCURSEL, 0, 0);
        }
    }

    void OnCommand(UINT id, UINT code) override
    {
        ScheduleRecord &r = R();
        // Choosing another drive affects no other control, so this returns without a redraw.
        if (id == 1150 && code == CBN_SELCHANGE) {
            Narrow(ReadControlText(Window(), 1150), r.dvdvrDrive, sizeof r.dvdvrDrive);
            return;
        }
        if (code != BN_CLICKED || id < 1142 || id > 1149) return;
        // Clearing box 1149 takes the letter the list is showing, which is the first drive after
        // UpdateControls has reset the selection.
        if (IsDlgButtonChecked(Window(), 1149)) r.dvdvrDrive[0] = 0;
        else Narrow(ReadControlText(Window(), 1150), r.dvdvrDrive, sizeof r.dvdvrDrive);
        // Box 1145 counts just while 1142 is selected, where it turns mode 0 into mode 1.
        if (IsDlgButtonChecked(Window(), 1142)) r.dvdVideoRecording = IsDlgButtonChecked(Window(), 1145) ? 1 : 0;
        else if (IsDlgButtonChecked(Window(), 1143)) r.dvdVideoRecording = 2;
        else if (IsDlgButtonChecked(Window(), 1144)) r.dvdVideoRecording = 3;
        if (IsDlgButtonChecked(Window(), 1146)) r.dvdSize = 0;
        else if (IsDlgButtonChecked(Window(), 1147)) r.dvdSize = 3;
        else if (IsDlgButtonChecked(Window(), 1148)) r.dvdSize = 1;
        ReadControls();
        UpdateControls();
    }
};

// ---- the page (114) ----

CFormatPage::CFormatPage()
    : CBasePropPage(114, EditorModule()), formatPanel(new CFormatPanel(this)),
      dvdvrPanel(new CDvdvrPanel(this))
{
}

// The page owns both panel objects. Their windows are ended separately, in OnDestroy.
CFormatPage::~CFormatPage()
{
    delete formatPanel;
    delete dvdvrPanel;
}

// Fills the task list with entries whose values are the taskType codes: 4 for every item, 5 unless
// just parameters are edited, and 0 and 3 when the card is present.
void CFormatPage::OnInitDialog()
{
    ScheduleRecord &r = Owner()->record;
    paramsOnly = Owner()->paramsOnly;
    isNew = Owner()->isNew;
    const bool hardware = (Owner()->card.boardFlags & 1) != 0;
    HWND tasks = GetDlgItem(Window(), 1076);
    AddEntry(tasks, LoadText(39), 4);
    if (!paramsOnly) AddEntry(tasks, LoadText(40), 5);
    if (hardware) AddEntry(tasks, LoadText(41), 0);
    // The library check comes last, so the utility library is loaded only when the other
    // conditions already hold.
    if (hardware && !paramsOnly && KovCheckModule() == 0) AddEntry(tasks, LoadText(42), 3);
    // Types 1 and 2 have no entry of their own in the list, so they are turned into 5 before the
    // page selects by value.
    if (r.taskType == 1 || r.taskType == 2) r.taskType = 5;
}

void CFormatPage::OnDestroy()
{
    formatPanel->End(0);
    dvdvrPanel->End(0);
    // Later calls of UpdateControls test this pointer and so leave the ended panels alone.
    panelInUse = nullptr;
}

// Task type 3 uses the DVD-VR panel and the others the format panel. A panel's window is created
// on first need and then kept, so switching tasks hides it without losing its state.
void CFormatPage::ReadControls()
{
    ScheduleRecord &r = Owner()->record;
    CBaseDialog *panel = r.taskType == 3 ? (CBaseDialog *)dvdvrPanel : (CBaseDialog *)formatPanel;
    if (!panel->Window()) {
        HWND w = panel->ShowModeless(Window(), 0);
        RECT at;
        GetWindowRect(GetDlgItem(Window(), 1152), &at);
        // The placeholder's rectangle comes in screen coordinates, while a child window is placed
        // in those of its parent. The 2 converts both corners of the rectangle.
        MapWindowPoints(nullptr, Window(), (POINT *)&at, 2);
        SetWindowPos(w, nullptr, at.left, at.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    panelInUse = panel;
    if (formatPanel->Window())
        ShowWindow(formatPanel->Window(), r.taskType != 3 && r.taskType != 5 ? SW_SHOW : SW_HIDE);
    if (dvdvrPanel->Window()) ShowWindow(dvdvrPanel->Window(), r.taskType == 3 ? SW_SHOW : SW_HIDE);
    panel->ReadControls();
}

void CFormatPage::UpdateControls()
{
    SelectValue(GetDlgItem(Window(), 1076), (int)Owner()->record.taskType);
    if (panelInUse) panelInUse->UpdateControls();
}

void CFormatPage::OnCommand(UINT id, UINT code)
{
    if (id != 1076 || code != CBN_SELCHANGE) return;
    // The type must be stored first, because ReadControls picks the panel from it.
    Owner()->record.taskType = (uint32_t)SelectedValue(GetDlgItem(Window(), 1076), 4);
    ReadControls();
    UpdateControls();
}

// Needs the format panel's window, since it reads the path box there; OnNotify checks this before
// calling. Returning false keeps the user on the page.
bool CFormatPage::Accept()
{
    ScheduleRecord &r = Owner()->record;
    formatPanel->ReadOutputPath();
    // Unknown minutes, stored as -1, skip the question. With 74 minutes of room and a duration of
    // 120 the user is asked, and any answer but Yes stays on the page.
    if (minutes >= 0 && minutes < (long long)Owner()->trigger.MinutesDuration &&
        Say(Window(), LoadText(51), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return false;
    // A Yes to the space question still has the path checked.
    char path[MAX_PATH];
    // The check works on a copy, so the record receives the tidied path only once it is accepted.
    CopyText(path, sizeof path, r.mpeg);
    const OutputPathCheck check = ValidateOutputPath(path, sizeof path);
    if (check == OutputPathCheck::BadCharacter) Say(Window(), LoadText(53));
    if (check != OutputPathCheck::Ok) return false;
    CopyText(r.mpeg, sizeof r.mpeg, path);
    SetDlgItemTextW(formatPanel->Window(), 1042, Wide(path).c_str());
    std::string folder = path;
    const size_t slash = LastSeparator(folder);
    // C:\rec\a.mpg leaves C:\rec. A path without a separator leaves nothing, and is refused below
    // in the same way as a missing folder or one that is really a file.
    folder.resize(slash == std::string::npos ? 0 : slash);
    const DWORD attributes = GetFileAttributesA(folder.c_str());
    if (folder.empty() || attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        Say(Window(), FillIn(LoadText(54), Wide(folder.c_str())));
        return false;
    }
    return true;
}

void CFormatPage::OnNotify(UINT id, NMHDR *h)
{
    CBasePropPage::OnNotify(id, h);
    // Task types 3 and 5 hide the format panel, so the path and space checks do not apply to them.
    const bool formatShown = formatPanel->Window() && IsWindowVisible(formatPanel->Window());
    if ((h->code == PSN_WIZNEXT || h->code == PSN_APPLY) && formatShown && !paramsOnly) {
        // The two notifications refuse in different ways: OK and Apply expect PSNRET_INVALID,
        // while Next expects -1 to stay on the page.
        if (!Accept()) SetMessageResult(h->code == PSN_APPLY ? PSNRET_INVALID : -1);
    } else if (h->code == PSN_SETACTIVE && isNew && !paramsOnly) {
        PropSheet_SetWizButtons(GetParent(Window()), PSWIZB_BACK | PSWIZB_NEXT);
    }
}

// ---- file-name dialog (127) ----

CFileNameDialog::CFileNameDialog(ScheduleRecord *record)
    : CBaseDialog(127, EditorModule()), record(record), mode(record->mode),
      startNumber(record->startNumber), path(Wide(record->mpeg))
{
}

void CFileNameDialog::OnInitDialog()
{
    SendDlgItemMessageW(Window(), 1154, UDM_SETRANGE32, 0, 999);
    // In overwrite mode ReadControls leaves the two radio buttons as they are, so one must be
    // checked beforehand. Otherwise neither would be selected when the user clears the overwrite
    // box.
    CheckDlgButton(Window(), 1050, BST_CHECKED);
    ReadControls();
}

void CFileNameDialog::ReadControls()
{
    HWND w = Window();
    CheckDlgButton(w, 1156, mode == 1);
    // The radio buttons keep their last choice while overwriting is on, and OnCommand returns to
    // it when the box is cleared.
    if (mode != 1) {
        CheckDlgButton(w, 1050, mode == 0);
        CheckDlgButton(w, 1051, mode == 2);
    }
    EnableWindow(GetDlgItem(w, 1050), mode != 1);
    EnableWindow(GetDlgItem(w, 1051), mode != 1);
    // The start number matters only when files are numbered, which is mode 0.
    for (int id : {1025, 1160, 1154}) EnableWindow(GetDlgItem(w, id), mode == 0);
    SetDlgItemTextW(w, 1042, path.c_str());
    SetDlgItemInt(w, 1025, startNumber, FALSE);
}

void CFileNameDialog::OnCommand(UINT id, UINT code)
{
    HWND w = Window();
    if ((id == 1156 || id == 1050 || id == 1051) && code == BN_CLICKED) {
        // The overwrite box wins over both radio buttons, whatever they show.
        mode = IsDlgButtonChecked(w, 1156) ? 1 : IsDlgButtonChecked(w, 1051) ? 2 : 0;
        ReadControls();
    } else if (id == 1155 && code == BN_CLICKED) {
        CFileDialogRecord dialog;
        InitFileDialog(&dialog, nullptr);
        wcsncpy(dialog.name, ReadControlText(w, 1042).c_str(), 2047);
        OPENFILENAMEW &ofn = dialog.ofn;
        ofn.hwndOwner = w;
        // Added when the user types a name without an extension. The format panel later replaces
        // it with the one that suits the chosen format.
        ofn.lpstrDefExt = L"m2p";
        ofn.Flags |= OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
        if (GetSaveFileNameW(&ofn)) {
            path = dialog.name;
            SetDlgItemTextW(w, 1042, path.c_str());
        }
    } else if ((id == 1025 || id == 1042) && code == EN_KILLFOCUS) {
        // ReadControls writes both members back into their boxes, so typed text is stored as soon
        // as focus leaves. Clicking a button moves the focus first, so the text survives the
        // redraw.
        path = ReadControlText(w, 1042);
        startNumber = GetDlgItemInt(w, 1025, nullptr, FALSE);
    }
}

// Reads both boxes again, since pressing Enter can confirm the dialog while one of them still has
// the focus.
void CFileNameDialog::OnOK()
{
    HWND w = Window();
    path = ReadControlText(w, 1042);
    if (path.size() > 2047) path.resize(2047);
    startNumber = GetDlgItemInt(w, 1025, nullptr, FALSE);
    // The record's field holds MAX_PATH bytes with its terminator: a longer path is refused.
    const int bytes = WideCharToMultiByte(932, 0, path.c_str(), -1, nullptr, 0, nullptr, nullptr);
    // The limit is in bytes of code page 932 and the count includes the terminator: 130
    // double-byte characters need 261 bytes and are refused, while 129 need 259 and fit. Zero
    // means that the conversion failed.
    if (bytes <= 0 || bytes > (int)sizeof record->mpeg) {
        Say(w, Format(LoadText(55).c_str(), (int)sizeof record->mpeg - 1));
        SetFocus(GetDlgItem(w, 1042));
        return;
    }
    // The record is first touched here, after the check, so cancelling or a refused path leaves it
    // unchanged.
    record->mode = mode;
    record->startNumber = startNumber;
    Narrow(path, record->mpeg, sizeof record->mpeg);
    End(1);
}

}  // namespace halvik
