#include "format.h"
#include <commctrl.h>
#include <prsht.h>
#include <cstdio>
#include <cstring>
#include <vector>
#include "RegistryKey.h"
#include "TextHelpers.h"
#include "sheetutil.h"

namespace halvik {

namespace {
// A lead byte of code page 932 (its trail byte may be a backslash).
bool IsLeadByte(unsigned char c)
{
    return (c >= 0x81 && c <= 0x9f) || (c >= 0xe0 && c <= 0xfc);
}
// The position of the last backslash that is not the trail byte of a double-byte character.
size_t LastSeparator(const std::string &path)
{
    size_t last = std::string::npos;
    for (size_t i = 0; i < path.size(); ++i) {
        if (IsLeadByte((unsigned char)path[i]) && i + 1 < path.size())
            ++i;
        else if (path[i] == '\\')
            last = i;
    }
    return last;
}
}  // namespace

long long GetRecordableMinutes(const char *path, unsigned video, unsigned audio)
{
    if (!path) return -1;
    std::string root;
    const size_t length = strlen(path);
    if (length >= 3 && isalpha((unsigned char)path[0]) && path[1] == ':' && path[2] == '\\') {
        root.assign(path, 3);
    } else if (length >= 2 && path[0] == '\\' && path[1] == '\\') {
        root.assign(path, LastSeparator(path) + 1);  // the folder with its backslash
    } else {
        return -1;
    }
    ULARGE_INTEGER available, total, freeBytes;
    if (!GetDiskFreeSpaceExA(root.c_str(), &available, &total, &freeBytes)) return -1;
    const unsigned bytesPerSecond = (unsigned)(((unsigned long long)video + audio + 200000) / 8);
    if (bytesPerSecond == 0) return -1;
    return (long long)(available.QuadPart / bytesPerSecond) / 60;
}


OutputPathCheck ValidateOutputPath(char *path, size_t size)
{
    const size_t length = strnlen(path, size);
    if (length == 0 || length >= 260 || length >= size) return OutputPathCheck::Refused;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = (unsigned char)path[i];
        if (IsLeadByte(c) && i + 1 < length) {  // a trail byte is no separator
            ++i;
            continue;
        }
        if ((c == ':' && i >= 2) || strchr(",;*?<>\"|", c)) return OutputPathCheck::BadCharacter;
    }
    std::string out;
    bool afterSeparator = false;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = (unsigned char)path[i];
        if (IsLeadByte(c) && i + 1 < length) {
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

std::string CardExtension(const char *value, const char *def)
{
    CRegistryKey key(HKEY_CURRENT_USER, "Software\\Quorvex\\HALYARD\\Settings\\Dll\\KOV", KEY_READ,
                     false);
    char text[32] = {};
    key.GetString("", value, text, sizeof text, def);
    return text;
}

void ReplaceExtension(char *path, size_t size, const std::string &extension)
{
    std::string p = path;
    const size_t slash = LastSeparator(p);
    const size_t dot = p.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) p.resize(dot);
    p += extension;
    CopyText(path, size, p.c_str());
}

}  // namespace

void ApplyOutputExtension(ScheduleRecord *r)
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
        const int mode = r->software.v[kMuxMpeg2Mode];
        extension = (mode == 0 || mode == 2) ? CardExtension("MPEG1SS", ".mpg")
                                             : CardExtension("MPEG2PS", ".m2p");
    } else {
        return;
    }
    ReplaceExtension(r->mpeg, sizeof r->mpeg, extension);
}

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
const Entry kCardPresets[] = {{L"マニュアル", 0},       {L"MPEG2 高画質", 1},
                              {L"MPEG2 普通", 2},       {L"MPEG2 1/2 解像度", 3},
                              {L"MPEG2 1/4 解像度", 4}, {L"MPEG1 普通", 5},
                              {L"Video CD", 6}};
const Entry kSoftwarePresets[] = {{L"マニュアル", 0},     {L"MPEG2 高画質２", 12},
                                  {L"MPEG2 高画質１", 13}, {L"MPEG2 普通", 18},
                                  {L"MPEG2 長時間", 14},  {L"MPEG1 普通", 15},
                                  {L"Video CD", 16},      {L"Super Video CD", 17}};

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

bool AviAllowed()
{
    CRegistryKey key(HKEY_CURRENT_USER, "Software\\Quorvex\\HALYARD\\Settings\\Dll\\DS", KEY_READ,
                     false);
    return key.GetDword("", "UseNonSupportCodec", 0) != 0;
}

bool SoftwareEncoderInstalled()
{
    HKEY k;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Ivarel\\Common\\Video", 0, KEY_READ, &k))
        return false;
    RegCloseKey(k);
    return true;
}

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

std::wstring CardSummary(const CardEncoderSet &c)
{
    std::wstring s;
    if (c.stream == 2 || c.stream == 3 || c.stream == 16) {
        s += Format(L"Video:  %ls %d x %d , ", c.mpegVersion == 1 ? L"MPEG1" : L"MPEG2", c.width,
                    c.height);
        s += c.vbr ? Format(L"%d - %u bps (VBR)", c.videoBitrate, c.bitrateMax)
                   : Format(L"%d bps (CBR)", c.videoBitrate);
        s += L"\r\n";
    }
    if (c.stream == 1 || c.stream == 3 || c.stream == 16) {
        s += L"Audio:  ";
        s += c.audioFormat == 2 ? (c.channelMode == 3 ? L"PCM Audio (Mono)" : L"PCM Audio (Stereo)")
                                : Format(L"MPEG1 Layer-2  %u bps", c.audioBitrate);
        s += Format(L" , %u Hz", c.samplingRate);
    }
    return s;
}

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

void CreateControls(HWND page)
{
    Make(page, L"STATIC", L"動作：", -1, 0, 12, 14, 60, 18);
    Make(page, L"COMBOBOX", L"", 1076, CBS_DROPDOWNLIST | WS_TABSTOP | WS_VSCROLL, 80, 10, 200, 200);
    Make(page, L"BUTTON", L"MPEG (&M)", 1073, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 12, 44, 100, 20);
    Make(page, L"BUTTON", L"ソフトウェア MPEG (&S)", 1077, BS_AUTORADIOBUTTON, 116, 44, 150, 20);
    Make(page, L"BUTTON", L"AVI (&A)", 1074, BS_AUTORADIOBUTTON, 270, 44, 70, 20);
    Make(page, L"COMBOBOX", L"", 1075, CBS_DROPDOWNLIST | WS_TABSTOP | WS_VSCROLL | WS_GROUP, 12, 70, 200, 200);
    Make(page, L"EDIT", L"", 1071, ES_MULTILINE | ES_READONLY, 12, 98, 330, 44, WS_EX_CLIENTEDGE);
    Make(page, L"BUTTON", L"オーバーレイを表示(&O)", 1159, BS_AUTOCHECKBOX | WS_TABSTOP, 12, 148, 160, 20);
    Make(page, L"BUTTON", L"ミュート(&T)", 1158, BS_AUTOCHECKBOX | WS_TABSTOP, 180, 148, 120, 20);
    Make(page, L"BUTTON", L"ファイル名(&F)：", 1316, BS_GROUPBOX, 8, 172, 338, 72);
    Make(page, L"EDIT", L"", 1042, ES_AUTOHSCROLL | WS_TABSTOP, 16, 190, 322, 22, WS_EX_CLIENTEDGE);
    SendDlgItemMessageW(page, 1042, EM_LIMITTEXT, 259, 0);
    Make(page, L"STATIC", L"録画可能時間：", 1317, 0, 16, 220, 100, 18);
    Make(page, L"STATIC", L"", 1306, 0, 120, 220, 100, 18);
    Make(page, L"STATIC", L"", 1323, 0, 226, 220, 116, 18);
}

void ReadOutputPath(HWND page, ScheduleRecord *r)
{
    wchar_t text[260] = {};
    GetDlgItemTextW(page, 1042, text, 260);
    Narrow(text, r->mpeg, sizeof r->mpeg);
}

void FillTasks(HWND page, const FormatPageState &s)
{
    HWND tasks = GetDlgItem(page, 1076);
    SendMessageW(tasks, CB_RESETCONTENT, 0, 0);
    AddEntry(tasks, L"HALYARDで録画する", 4);
    if (!s.paramsOnly) AddEntry(tasks, L"HALYARDで視聴する", 5);
    if (s.hardware) AddEntry(tasks, L"Grenloで録画する", 0);
}

// Which controls are offered for the task and format; the format falls back to one offered.
void ReadControls(HWND page, FormatPageState *s)
{
    ScheduleRecord *r = s->record;
    const bool mpegOffered = (r->taskType == 4 || r->taskType == 0) && s->hardware;
    if (s->isNew && !s->hardware && r->formatType == 2) r->formatType = 3;
    if (r->taskType != 4 && r->formatType == 1 && mpegOffered) r->formatType = 2;
    if (r->taskType == 0) r->formatType = 2;
    const bool aviOffered = r->taskType == 4 && AviAllowed();
    const bool softwareOffered = r->taskType == 4 && SoftwareEncoderInstalled();
    EnableWindow(GetDlgItem(page, 1073), mpegOffered);
    EnableWindow(GetDlgItem(page, 1074), aviOffered);
    EnableWindow(GetDlgItem(page, 1077), softwareOffered);
    const bool viewing = r->taskType == 5;
    for (int id : {1073, 1074, 1077, 1075, 1071, 1042, 1316, 1317, 1306, 1323})
        ShowWindow(GetDlgItem(page, id), viewing ? SW_HIDE : SW_SHOW);
    Show(page, 1159, r->formatType == 2 && !viewing && !s->paramsOnly);
    Show(page, 1158, r->taskType == 0 && !s->paramsOnly);
    if (s->paramsOnly)
        for (int id : {1042, 1316, 1317, 1306, 1323}) Show(page, id, false);
}

void UpdateControls(HWND page, FormatPageState *s)
{
    ScheduleRecord *r = s->record;
    HWND presets = GetDlgItem(page, 1075);
    SendMessageW(presets, CB_RESETCONTENT, 0, 0);
    SelectValue(GetDlgItem(page, 1076), (int)r->taskType);
    s->minutes = -1;
    const int radio = r->formatType == 1 ? 1074 : r->formatType == 3 ? 1077 : 1073;
    if (!IsWindowEnabled(GetDlgItem(page, radio)) && s->isNew) {
        for (int candidate : {1073, 1077, 1074})
            if (IsWindowEnabled(GetDlgItem(page, candidate))) {
                r->formatType = candidate == 1073 ? 2 : candidate == 1077 ? 3 : 1;
                break;
            }
    }
    for (int id : {1073, 1074, 1077}) CheckDlgButton(page, id, BST_UNCHECKED);
    std::wstring summary;
    EnableWindow(presets, TRUE);
    if (r->formatType == 1) {
        CheckDlgButton(page, 1074, BST_CHECKED);
        const std::vector<std::string> files = AviPresetFiles();
        if (files.empty()) {
            AddEntry(presets, L"(設定が登録されていません)", -1);
            SendMessageW(presets, CB_SETCURSEL, 0, 0);
            EnableWindow(presets, FALSE);
            summary = L"AVI予約録画を行う前に、HALYARDを起動して\r\n「SWエンコード設定」を開いて設定を登録してください。";
        } else {
            int selected = 0;
            for (size_t i = 0; i < files.size(); ++i) {
                std::string name = files[i].substr(0, files[i].size() - 4);
                AddEntry(presets, Wide(name.c_str()), 1);
                if (_stricmp(files[i].c_str(), r->aviPreset) == 0) selected = (int)i;
            }
            SendMessageW(presets, CB_SETCURSEL, selected, 0);
            CopyText(r->aviPreset, sizeof r->aviPreset, files[selected].c_str());
            summary = AviSummary(ApplicationFolder() + "Format\\" + files[selected]);
        }
    } else if (r->formatType == 2) {
        CheckDlgButton(page, 1073, BST_CHECKED);
        for (const Entry &e : kCardPresets) AddEntry(presets, e.text, e.value);
        SelectValue(presets, r->card.paramType);
        r->card.paramType = SelectedValue(presets, 0);
        summary = CardSummary(r->card);
    } else {
        CheckDlgButton(page, 1077, BST_CHECKED);
        for (const Entry &e : kSoftwarePresets) AddEntry(presets, e.text, e.value);
        SelectValue(presets, r->software.v[kParamTypeIV]);
        r->software.v[kParamTypeIV] = SelectedValue(presets, 0);
        summary = SoftwareSummary(r->software);
    }
    ApplyOutputExtension(r);
    s->minutes = RecordableMinutesOf(*r);
    SetDlgItemTextW(page, 1071, summary.c_str());
    SetDlgItemTextW(page, 1306, s->minutes < 0 ? std::wstring(L"-- 時間 -- 分").c_str()
                                               : Format(L"%.2d 時間 %.2d 分", (int)(s->minutes / 60),
                                                        (int)(s->minutes % 60)).c_str());
    const wchar_t *overwrite = r->mode == 1 ? L"する" : r->mode == 2 ? L"しない（日時）" : L"しない（連番）";
    SetDlgItemTextW(page, 1323, (std::wstring(L"上書き： ") + overwrite).c_str());
    SetDlgItemTextW(page, 1042, Wide(r->mpeg).c_str());
    CheckDlgButton(page, 1159, r->overlay ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(page, 1158, r->mute ? BST_CHECKED : BST_UNCHECKED);
}

void Refresh(HWND page, FormatPageState *s)
{
    ReadControls(page, s);
    UpdateControls(page, s);
    ReadControls(page, s);  // the format may have fallen back to another one offered
}

void OnCommand(HWND page, FormatPageState *s, int id, int code)
{
    ScheduleRecord *r = s->record;
    switch (id) {
    case 1076:
        if (code != CBN_SELCHANGE) return;
        r->taskType = (uint32_t)SelectedValue(GetDlgItem(page, 1076), 4);
        break;
    case 1158:
    case 1159:
        r->mute = IsDlgButtonChecked(page, 1158) == BST_CHECKED;
        r->overlay = IsDlgButtonChecked(page, 1159) == BST_CHECKED;
        return;
    case 1073:
    case 1074:
    case 1077:
        if (code != BN_CLICKED) return;
        r->formatType = id == 1073 ? 2 : id == 1074 ? 1 : 3;
        break;
    case 1075: {
        if (code != CBN_SELCHANGE) return;
        HWND presets = GetDlgItem(page, 1075);
        const int value = SelectedValue(presets, 0);
        if (r->formatType == 1) {
            wchar_t text[MAX_PATH - 4] = {};
            GetWindowTextW(presets, text, MAX_PATH - 5);
            char name[MAX_PATH];
            Narrow(std::wstring(text) + L".mvi", name, sizeof name);
            CopyText(r->aviPreset, sizeof r->aviPreset, value ? name : "");
        } else if (r->formatType == 2) {
            ResetCardPreset(&r->card, value, (int)r->card.vantrel);
        } else {
            ResetSoftwarePreset(&r->software, value);
        }
        break;
    }
    case 1042:
        if (code != EN_KILLFOCUS) return;
        ReadOutputPath(page, r);
        break;
    default: return;
    }
    Refresh(page, s);
}

// Leaving the page: the space warning, then the path check and its folder.
bool Accept(HWND page, FormatPageState *s)
{
    if (s->paramsOnly || !IsWindowVisible(GetDlgItem(page, 1042))) return true;
    ScheduleRecord *r = s->record;
    ReadOutputPath(page, r);
    if (s->minutes >= 0 && s->trigger && s->minutes < (long long)s->trigger->MinutesDuration &&
        MessageBoxW(page,
                    L"ディクス容量が不足して録画が途中で終了する可能性があります。\n処理を続けてよろしいですか?",
                    kCaption, MB_YESNO | MB_ICONQUESTION | MB_DEFAULT_DESKTOP_ONLY) != IDYES)
        return false;
    char path[MAX_PATH];
    CopyText(path, sizeof path, r->mpeg);
    const OutputPathCheck check = ValidateOutputPath(path, sizeof path);
    if (check == OutputPathCheck::BadCharacter)
        MessageBoxW(page, L"ファイル名に次の文字は使えません。\n\n\\/ : , ; * ? < > |", kCaption,
                    MB_OK | MB_ICONEXCLAMATION | MB_DEFAULT_DESKTOP_ONLY);
    if (check != OutputPathCheck::Ok) return false;
    CopyText(r->mpeg, sizeof r->mpeg, path);
    SetDlgItemTextW(page, 1042, Wide(path).c_str());
    std::string folder = path;
    const size_t slash = LastSeparator(folder);
    folder.resize(slash == std::string::npos ? 0 : slash);
    const DWORD attributes = GetFileAttributesA(folder.c_str());
    if (folder.empty() || attributes == INVALID_FILE_ATTRIBUTES ||
        !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        MessageBoxW(page, Format(L"このフォルダ [ %ls ] は指定できません。", Wide(folder.c_str()).c_str()).c_str(),
                    kCaption, MB_OK | MB_ICONEXCLAMATION | MB_DEFAULT_DESKTOP_ONLY);
        return false;
    }
    return true;
}

}  // namespace

INT_PTR CALLBACK FormatPageProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam)
{
    FormatPageState *s = (FormatPageState *)GetWindowLongPtrW(page, GWLP_USERDATA);
    switch (msg) {
    case WM_INITDIALOG:
        s = (FormatPageState *)((PROPSHEETPAGEW *)lParam)->lParam;
        SetWindowLongPtrW(page, GWLP_USERDATA, (LONG_PTR)s);
        if (s->record->taskType == 1 || s->record->taskType == 2) s->record->taskType = 5;
        if (s->record->taskType == 0 && !s->hardware) s->record->taskType = 4;
        if (s->paramsOnly && s->record->taskType == 5) s->record->taskType = 4;
        CreateControls(page);
        FillTasks(page, *s);
        Refresh(page, s);
        return TRUE;
    case WM_COMMAND:
        if (s) OnCommand(page, s, LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    case WM_NOTIFY: {
        const NMHDR *h = (const NMHDR *)lParam;
        if (!s) break;
        if (h->code == PSN_SETACTIVE) {
            Refresh(page, s);
            SetWindowLongPtrW(page, DWLP_MSGRESULT, 0);
            return TRUE;
        }
        if (h->code == PSN_KILLACTIVE || h->code == PSN_APPLY) {
            const bool ok = Accept(page, s);
            if (h->code == PSN_APPLY)
                SetWindowLongPtrW(page, DWLP_MSGRESULT, ok ? PSNRET_NOERROR : PSNRET_INVALID);
            else
                SetWindowLongPtrW(page, DWLP_MSGRESULT, ok ? FALSE : TRUE);
            return TRUE;
        }
        break;
    }
    default: break;
    }
    return FALSE;
}

}  // namespace halvik
