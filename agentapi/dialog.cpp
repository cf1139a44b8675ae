/*
 * Lets the user edit the recording settings and matches a reception area to the stations the tuner
 * card has presets for. The settings dialog fills its controls from State().settings and writes
 * them back once OK has passed its checks. An area comes from the saved text, the area dialog, or
 * the card's channel table and presets, and StationsOfArea then turns it into the station list
 * shown. Names are compared in the ANSI code page, so the UTF-8 rows are converted before use. The
 * registry copy at the end stands apart from the dialog.
 */
#include "dialog.h"
#include <shlobj.h>
#include <commctrl.h>
#include <cstdio>
#include <cstring>
#include "BaseDialog.h"
#include "reservations.h"
#include "resource.h"

namespace zelmot {

namespace {

struct AreaRowUtf8 {
    const char *station, *prefecture, *area;
};
// Rows of one prefecture, and of one area within it, must stay together: the area dialog and
// DeriveArea notice a new group by comparing neighbouring rows, so scattered rows would show up
// twice.
const AreaRowUtf8 kAreaRows[] = {
#include "areas.inc"
};
static_assert(sizeof kAreaRows / sizeof kAreaRows[0] == 848, "848 rows of 99 areas");

// The combo index plus 1 is the preset number, so the order matters: index 0 is preset 1 and index
// 5 is preset 6.
const char *const kQualityNames[6] = {u8"高画質", u8"普通（MPEG2）", u8"1/2 解像度",
                                      u8"1/4 解像度", u8"普通（MPEG1）", u8"VideoCD"};

// With a buffer size of 0, LoadStringW hands back a pointer to the resource itself and its length.
// That text need not end in a zero, so it is copied by length. The first conversion call measures
// and the second fills; a missing string gives empty text.
std::string LoadText(UINT id)
{
    wchar_t *text = nullptr;
    int n = LoadStringW(Module(), id, (LPWSTR)&text, 0);
    if (n <= 0) return std::string();
    std::wstring w(text, n);
    int m = WideCharToMultiByte(CP_ACP, 0, w.c_str(), n, nullptr, 0, nullptr, nullptr);
    std::string s(m, '\0');
    WideCharToMultiByte(CP_ACP, 0, w.c_str(), n, &s[0], m, nullptr, nullptr);
    return s;
}

std::string Caption()
{
    return LoadText(IDS_CAPTION);
}

// Puts insert in place of the first %1; a text without %1 is shown as it stands. The return value
// is the button pressed, which CheckFolder needs for its question.
int Message(HWND owner, UINT id, UINT flags, const std::string &insert = std::string())
{
    std::string text = LoadText(id);
    size_t at = text.find("%1");
    if (at != std::string::npos) text.replace(at, 2, insert);
    return MessageBoxA(owner, text.c_str(), Caption().c_str(), flags);
}

// Odd seconds are dropped and hours appear from 60 minutes up: 5430 seconds are 90 minutes, shown
// as 1 hour 30 minutes, while 3599 seconds show 59 minutes.
std::string RecordableText(int seconds)
{
    char text[64];
    int minutes = seconds / 60;
    if (minutes >= 60)
        snprintf(text, sizeof text, Ansi(u8"%d時間%d分").c_str(), minutes / 60, minutes % 60);
    else
        snprintf(text, sizeof text, Ansi(u8"%d分").c_str(), minutes);
    return text;
}

// True for a directory alone. A plain file of that name counts as missing, so CheckFolder goes on
// to create the folder and reports the failure.
bool Exists(const std::string &path)
{
    DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Text beyond 1023 bytes is cut off, since the last byte is kept for the terminator.
std::string TextOf(HWND dlg, int id)
{
    char buf[1024] = {0};
    GetDlgItemTextA(dlg, id, buf, sizeof buf);
    return buf;
}

// Dialog 4001: prefecture and area chosen from the table.
class CAreaDialog : public CBaseDialog {
public:
    CAreaDialog(std::string prefecture, std::string area)
        : CBaseDialog(IDD_AREA, zelmot::Module()), prefecture(std::move(prefecture)), area(std::move(area))
    {}
    // Hold the initial choice at first and the chosen pair after OK, where ChooseArea picks them
    // up.
    std::string prefecture, area;

    void OnInitDialog() override
    {
        HWND list = GetDlgItem(hwnd, IDC_PREF_LIST);
        std::string last;
        for (const AreaRow &r : AreaTable())
            if (r.prefecture != last) {
                last = r.prefecture;
                // The selection uses the index that LB_ADDSTRING returns, because a sorted list
                // box need not add at the end.
                LRESULT i = SendMessageA(list, LB_ADDSTRING, 0, (LPARAM)r.prefecture.c_str());
                if (r.prefecture == prefecture) SendMessageA(list, LB_SETCURSEL, i, 0);
            }
        // Must follow the loop, as FillAreas reads the selected prefecture from the list. Passing
        // false keeps the area given to the constructor.
        FillAreas(false);
    }
    void OnCommand(UINT id, UINT code) override
    {
        if (id == IDC_PREF_LIST && code == LBN_SELCHANGE) FillAreas(true);
    }
    void OnOK() override
    {
        HWND p = GetDlgItem(hwnd, IDC_PREF_LIST), a = GetDlgItem(hwnd, IDC_AREA_LIST);
        char buf[256] = {0};
        LRESULT i = SendMessageA(p, LB_GETCURSEL, 0, 0), j = SendMessageA(a, LB_GETCURSEL, 0, 0);
        // The list box reports a missing selection as -1; the dialog then stays open until both
        // lists have one.
        if (i < 0 || j < 0) return;
        SendMessageA(p, LB_GETTEXT, i, (LPARAM)buf);
        prefecture = buf;
        SendMessageA(a, LB_GETTEXT, j, (LPARAM)buf);
        area = buf;
        End(IDOK);
    }

private:
    // Refills the area list for the selected prefecture. With selectFirst false it looks for the
    // stored area and falls back to the first entry when that is not listed. Without a selected
    // prefecture the list stays empty.
    void FillAreas(bool selectFirst)
    {
        HWND p = GetDlgItem(hwnd, IDC_PREF_LIST), a = GetDlgItem(hwnd, IDC_AREA_LIST);
        SendMessageA(a, LB_RESETCONTENT, 0, 0);
        char buf[256] = {0};
        LRESULT i = SendMessageA(p, LB_GETCURSEL, 0, 0);
        if (i < 0) return;
        SendMessageA(p, LB_GETTEXT, i, (LPARAM)buf);
        std::string last;
        for (const AreaRow &r : AreaTable())
            if (r.prefecture == buf && r.area != last) {
                last = r.area;
                LRESULT k = SendMessageA(a, LB_ADDSTRING, 0, (LPARAM)r.area.c_str());
                if (!selectFirst && r.area == area) SendMessageA(a, LB_SETCURSEL, k, 0);
            }
        if (selectFirst || SendMessageA(a, LB_GETCURSEL, 0, 0) < 0) SendMessageA(a, LB_SETCURSEL, 0, 0);
    }
};

// data is the lParam set in Browse, the text of the start folder. The selection has to wait until
// the browser reports that it is initialized; TRUE marks data as a path and not an item list.
int CALLBACK BrowseCallback(HWND wnd, UINT message, LPARAM, LPARAM data)
{
    if (message == BFFM_INITIALIZED) SendMessageA(wnd, BFFM_SETSELECTIONA, TRUE, data);
    return 0;
}

// Dialog 4000.
class CSettingsDialog : public CBaseDialog {
public:
    CSettingsDialog() : CBaseDialog(IDD_SETTINGS, zelmot::Module()) {}
    // Set in OnOK from the standard quality and the folder. The other controls are saved without
    // affecting it.
    bool changed = false;

    void OnInitDialog() override
    {
        Settings &s = State().settings;
        HWND q = GetDlgItem(hwnd, IDC_QUALITY);
        for (const char *name : kQualityNames) SendMessageA(q, CB_ADDSTRING, 0, (LPARAM)Ansi(name).c_str());
        // Presets 1 to 6 map to indexes 0 to 5. A stored value outside that range selects index 1,
        // which is preset 2.
        SendMessageA(q, CB_SETCURSEL, s.quality[1] >= 1 && s.quality[1] <= 6 ? s.quality[1] - 1 : 1, 0);
        std::vector<std::string> parts;
        size_t from = 0;
        // Splits the saved text at its separators. Exactly two parts count as prefecture and area;
        // one part, or three because of an extra separator, leaves both fields blank.
        while (true) {
            size_t bar = FindSeparator(s.prefArea, from);
            parts.push_back(s.prefArea.substr(from, bar == std::string::npos ? bar : bar - from));
            if (bar == std::string::npos) break;
            from = bar + 1;
        }
        bool two = parts.size() == 2;
        SetDlgItemTextA(hwnd, IDC_PREFECTURE, two ? parts[0].c_str() : "");
        SetDlgItemTextA(hwnd, IDC_AREA, two ? parts[1].c_str() : "");
        FillStations(Stations());
        SetDlgItemTextA(hwnd, IDC_FOLDER, s.recordingPath.c_str());
        CheckDlgButton(hwnd, IDC_VANTREL, s.dvdVantrel == 1 ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(hwnd, IDC_DELETE_REPEATING, (s.miscFlag & 1) ? BST_CHECKED : BST_UNCHECKED);
        MakeDragList(GetDlgItem(hwnd, IDC_STATIONS));
        dragMessage = RegisterWindowMessageA(DRAGLISTMSGSTRING);
        // Comes after the saved values are shown, because FromCard replaces the area and the
        // stations when it can derive them.
        if (!two || parts[1].empty()) FromCard();
        ServiceRecordableTime();
        UpdateVantrel();
    }

    INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // dragMessage is 0 until OnInitDialog registers it, so the second test keeps message 0
        // from being taken for a drag. The list box needs Drag's answer, and a dialog procedure
        // passes that back as the message result, not as its own return value.
        if (message == dragMessage && dragMessage) {
            SetMessageResult(Drag((DRAGLISTINFO *)lParam));
            return TRUE;
        }
        return CBaseDialog::DialogProc(message, wParam, lParam);
    }

    void OnCommand(UINT id, UINT code) override
    {
        switch (id) {
        case IDC_QUALITY:
            // A new preset is estimated from this module's own byte rates, whereas a new folder
            // asks the service library.
            if (code == CBN_SELCHANGE) OwnRecordableTime(), UpdateVantrel();
            break;
        case IDC_FOLDER:
            if (code == EN_CHANGE) ServiceRecordableTime();
            break;
        case IDC_BROWSE:
            Browse();
            break;
        case IDC_CHOOSE_AREA:
            ChooseArea();
            break;
        case IDC_FROM_CARD:
            Message(hwnd, IDS_AREA_WARNING, MB_ICONINFORMATION);
            FromCard();
            break;
        case IDC_ENCODER:
            EncoderParameters();
            break;
        default:
            break;
        }
    }

    // Checks first and stores afterwards: without a template, or with a refused folder, it returns
    // with the dialog open and the settings as they were.
    void OnOK() override
    {
        Settings &s = State().settings;
        std::vector<std::string> stations;
        HWND list = GetDlgItem(hwnd, IDC_STATIONS);
        int n = (int)SendMessageA(list, LB_GETCOUNT, 0, 0);
        for (int i = 0; i < n; ++i) {
            char buf[512] = {0};
            // The reported length leaves out the terminator, so it must be below 512 for the text
            // to fit.
            if (SendMessageA(list, LB_GETTEXTLEN, i, 0) < (LRESULT)sizeof buf)
                SendMessageA(list, LB_GETTEXT, i, (LPARAM)buf);
            stations.push_back(buf);
        }
        // No selection is -1 and becomes 0, which lies outside the presets 1 to 6.
        DWORD stdQ = (DWORD)SendMessageA(GetDlgItem(hwnd, IDC_QUALITY), CB_GETCURSEL, 0, 0) + 1;
        if (TemplatePath().empty()) {
            MessageBoxA(hwnd, LoadText(IDS_SET_QUALITY).c_str(), Caption().c_str(), MB_ICONWARNING);
            return;
        }
        std::string folder;
        if (!CheckFolder(&folder)) return;
        // Has to be worked out before the assignments below overwrite the old values. Folders that
        // differ in case alone count as equal.
        changed = stdQ != s.quality[1] || lstrcmpiA(folder.c_str(), s.recordingPath.c_str()) != 0;
        s.prefArea = TextOf(hwnd, IDC_PREFECTURE) + "_" + TextOf(hwnd, IDC_AREA);
        std::string joined;
        // Follows the list box order, so an order made by dragging is what gets saved: A, B and C
        // become A_B_C.
        for (size_t i = 0; i < stations.size(); ++i) joined += (i ? "_" : "") + stations[i];
        s.syncChannels = joined;
        s.quality[1] = ValidPreset(stdQ, 2);
        s.recordingPath = folder;
        s.miscFlag = IsDlgButtonChecked(hwnd, IDC_DELETE_REPEATING) == BST_CHECKED ? 1 : 0;
        s.dvdVantrel = IsDlgButtonChecked(hwnd, IDC_VANTREL) == BST_CHECKED ? 1 : 0;
        SaveDialogSettings();
        End(IDOK);
    }

private:
    UINT dragMessage = 0;
    // Index of the item being dragged, or -1 when no drag is under way.
    int dragFrom = -1;

    // The return value steers the list box: nonzero at the start allows the drag, and during the
    // drag it picks the cursor. LBItemFromPt gives -1 off the items, and its TRUE lets the list
    // scroll while the pointer is outside.
    LRESULT Drag(DRAGLISTINFO *info)
    {
        int at = LBItemFromPt(info->hWnd, info->ptCursor, TRUE);
        switch (info->uNotification) {
        case DL_BEGINDRAG:
            dragFrom = at;
            return at >= 0;
        case DL_DRAGGING:
            DrawInsert(hwnd, info->hWnd, at);
            return at >= 0 ? DL_MOVECURSOR : DL_STOPCURSOR;
        case DL_DROPPED:
            DrawInsert(hwnd, info->hWnd, -1);
            // The text is saved before its item is deleted, and at is used unchanged afterwards.
            // In A B C D, moving 0 to 2 gives B C A D, and moving 3 to 1 gives A D B C.
            if (dragFrom >= 0 && at >= 0 && at != dragFrom) {
                char buf[512] = {0};
                SendMessageA(info->hWnd, LB_GETTEXT, dragFrom, (LPARAM)buf);
                SendMessageA(info->hWnd, LB_DELETESTRING, dragFrom, 0);
                SendMessageA(info->hWnd, LB_INSERTSTRING, at, (LPARAM)buf);
                SendMessageA(info->hWnd, LB_SETCURSEL, at, 0);
            }
            dragFrom = -1;
            return 0;
        // A cancelled drag ends here too, so that a later drop cannot use an old start index.
        default:
            dragFrom = -1;
            return 0;
        }
    }

    void FillStations(const std::vector<std::string> &stations)
    {
        HWND list = GetDlgItem(hwnd, IDC_STATIONS);
        SendMessageA(list, LB_RESETCONTENT, 0, 0);
        for (const std::string &s : stations) SendMessageA(list, LB_ADDSTRING, 0, (LPARAM)s.c_str());
    }

    int ChosenPreset() const
    {
        return (int)SendMessageA(GetDlgItem(hwnd, IDC_QUALITY), CB_GETCURSEL, 0, 0) + 1;
    }

    // The box is usable for presets 1 to 4. Disabling it does not clear its check mark.
    void UpdateVantrel()
    {
        int p = ChosenPreset();
        EnableWindow(GetDlgItem(hwnd, IDC_VANTREL), p >= 1 && p <= 4);
    }

    // Divides free bytes by the preset's bytes per second in 64 bits. The cap comes before the
    // cast, since a large disk at a low rate could exceed an int.
    void OwnRecordableTime()
    {
        uint64_t seconds = FreeBytesOf(TextOf(hwnd, IDC_FOLDER)) / PresetBytesPerSecond(ChosenPreset());
        SetDlgItemTextA(hwnd, IDC_RECORDABLE, RecordableText(seconds > 0x7fffffff ? 0x7fffffff : (int)seconds).c_str());
    }

    // Asks the service library how long a recording made with the template fits in the folder. The
    // dashes stay when there is no template, when the entry is not found, or when seconds ends up
    // as -1 or 0.
    void ServiceRecordableTime()
    {
        std::string text = Ansi(u8"--分");
        std::string templ = TemplatePath();
        if (!templ.empty()) {
            CServiceLibrary service;
            auto time = service.Entry<HalvorRecordableTime>("HALVOR_GetRecordableTime");
            int seconds = -1;
            std::string folder = TextOf(hwnd, IDC_FOLDER);
            if (time) time(templ.c_str(), folder.c_str(), &seconds);
            if (seconds != -1 && seconds != 0) text = RecordableText(seconds);
        }
        SetDlgItemTextA(hwnd, IDC_RECORDABLE, text.c_str());
    }

    void Browse()
    {
        std::string title = LoadText(IDS_BROWSE_TITLE), start = TextOf(hwnd, IDC_FOLDER);
        BROWSEINFOA bi{};
        bi.hwndOwner = hwnd;
        bi.lpszTitle = title.c_str();
        bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT | BIF_VALIDATE;
        bi.lpfn = BrowseCallback;
        // The callback reads start through this pointer, so the string must live until
        // SHBrowseForFolderA returns.
        bi.lParam = (LPARAM)start.c_str();
        if (LPITEMIDLIST id = SHBrowseForFolderA(&bi)) {
            char path[MAX_PATH] = {0};
            if (SHGetPathFromIDListA(id, path)) SetDlgItemTextA(hwnd, IDC_FOLDER, path);
            // The returned item list belongs to the caller and is freed even when it has no file
            // system path.
            CoTaskMemFree(id);
        }
    }

    // The area dialog opens on the texts now shown. OK rebuilds the station list in table order,
    // which drops an order made by dragging; another result changes nothing.
    void ChooseArea()
    {
        Message(hwnd, IDS_AREA_WARNING, MB_ICONINFORMATION);
        CAreaDialog area(TextOf(hwnd, IDC_PREFECTURE), TextOf(hwnd, IDC_AREA));
        if (area.ShowModal(hwnd, 0) != IDOK) return;
        SetDlgItemTextA(hwnd, IDC_PREFECTURE, area.prefecture.c_str());
        SetDlgItemTextA(hwnd, IDC_AREA, area.area.c_str());
        BRAKEL_SerializeTunerInfo(0, 0);
        FillStations(StationsOfArea(area.prefecture, area.area, PresetNames()));
    }

    // One reading of the presets serves both to derive the area and to pick its stations. When no
    // area is found, the fields and the list keep their contents.
    void FromCard()
    {
        BRAKEL_SerializeTunerInfo(0, 0);
        std::vector<std::string> presets = PresetNames();
        std::string prefecture, area;
        if (!DeriveArea(presets, &prefecture, &area) || area.empty()) return;
        SetDlgItemTextA(hwnd, IDC_PREFECTURE, prefecture.c_str());
        SetDlgItemTextA(hwnd, IDC_AREA, area.c_str());
        FillStations(StationsOfArea(prefecture, area, presets));
    }

    void EncoderParameters()
    {
        std::string templ = TemplatePath();
        if (templ.empty()) return;
        CServiceLibrary service;
        if (auto dialog = service.Entry<HalvorParamDialog>("HALVOR_ParamDialog")) {
            dialog(hwnd, "KOV", templ.c_str());
            // The time is computed from the same template the encoder dialog was given, so it is
            // asked for again.
            ServiceRecordableTime();
        }
    }

    // The folder text: a drive path whose folders exist or are created after one question.
    bool CheckFolder(std::string *out)
    {
        std::string path = TextOf(hwnd, IDC_FOLDER);
        if (!path.empty() && path.back() == '\\') path.pop_back();
        // Setting bit 0x20 lowers an ASCII letter, so D: and d: both pass. Network paths and
        // relative paths are refused here.
        bool drive = path.size() >= 2 && ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z') &&
                     path[1] == ':';
        if (!drive) {
            Message(hwnd, IDS_BAD_FOLDER, MB_ICONWARNING, path);
            return false;
        }
        *out = path;
        if (path.size() <= 3) return true;
        std::vector<std::string> missing;
        // Tests the path at each backslash after the root and at its end: D:\Rec\TV yields D:\Rec
        // at 6 and D:\Rec\TV at 9. Parents come before children, which the creation below relies
        // on because CreateDirectoryA makes one level per call.
        for (size_t i = 3; i <= path.size(); ++i)
            if (i == path.size() || path[i] == '\\') {
                std::string part = path.substr(0, i);
                if (!Exists(part)) missing.push_back(part);
            }
        if (missing.empty()) return true;
        // One question covers the whole list and names the topmost missing folder.
        if (Message(hwnd, IDS_CREATE_FOLDER, MB_YESNO | MB_ICONQUESTION, missing.front()) != IDYES)
            return false;
        // A failed creation is accepted if the folder is there by now, for instance because
        // another program made it. Folders created before a later failure remain.
        for (const std::string &part : missing)
            if (!CreateDirectoryA(part.c_str(), nullptr) && !Exists(part)) {
                Message(hwnd, IDS_CREATE_FAILED, MB_ICONWARNING, part);
                return false;
            }
        return true;
    }
};

}  // namespace

// The rows are converted on the first call and kept, so the returned reference stays good for
// later use.
const std::vector<AreaRow> &AreaTable()
{
    static std::vector<AreaRow> table;
    if (table.empty())
        for (const AreaRowUtf8 &r : kAreaRows)
            table.push_back({Ansi(r.station), Ansi(r.prefecture), Ansi(r.area)});
    return table;
}

// Tuner entries count from 1. The record is cleared and given its size before the call, and its
// last name byte is forced to 0 so that the text ends inside the field. Entries with an empty name
// are left out.
std::vector<std::string> PresetNames()
{
    std::vector<std::string> names;
    int count = BRAKEL_GetTunerInfoCount(0, 3);
    for (int i = 1; i <= count; ++i) {
        brakel::ChannelRecord r;
        memset(&r, 0, sizeof r);
        r.size = sizeof r;
        BRAKEL_GetTunerInfoAt(0, 2, i, &r);
        r.name[sizeof r.name - 1] = 0;
        if (r.name[0]) names.push_back(r.name);
    }
    return names;
}

// Ties a table row to a preset by the same name, else by its long name, or, when it has no long
// name, by the short name without regard to case. The result carries the preset's spelling, so two
// rows leading to one preset give one entry.
std::vector<std::string> StationsOfArea(const std::string &prefecture, const std::string &area,
                                        const std::vector<std::string> &presets)
{
    auto isPreset = [&](const std::string &name) {
        for (const std::string &p : presets)
            if (p == name) return true;
        return false;
    };
    std::vector<std::string> out;
    for (const AreaRow &r : AreaTable()) {
        if (r.prefecture != prefecture || r.area != area) continue;
        std::string name;
        if (isPreset(r.station)) {
            name = r.station;
        } else {
            std::string longName = LongNameOf(r.station);
            if (longName.empty())
                for (const std::string &p : presets)  // short names compare without case
                    if (lstrcmpiA(p.c_str(), r.station.c_str()) == 0) longName = p;
            if (!longName.empty() && isPreset(longName)) name = longName;
        }
        if (name.empty()) continue;
        bool seen = false;
        for (const std::string &o : out) seen = seen || o == name;
        if (!seen) out.push_back(name);
    }
    return out;
}

// Goes by the channel table first: a row must match both names, or failing that the prefecture
// alone, whose first area is then taken. When neither matches, areas are scored by how many
// presets name their stations.
bool DeriveArea(const std::vector<std::string> &presets, std::string *prefecture, std::string *area)
{
    char p[64] = {0}, a[64] = {0};
    const std::vector<AreaRow> &table = AreaTable();
    if (ReadChannelTableArea(0, p, sizeof p, a, sizeof a)) {
        for (const AreaRow &r : table)
            if (r.prefecture == p && r.area == a) return *prefecture = p, *area = a, true;
        for (const AreaRow &r : table)
            if (r.prefecture == p) return *prefecture = p, *area = r.area, true;
    }
    // Starting below 0 lets an area without matches still be chosen, and >= gives a tie to the
    // later one: scores of 2, 5 and 5 pick the third. False is left for an empty table.
    int best = -1;
    size_t i = 0;
    while (i < table.size()) {
        size_t j = i;
        int count = 0;
        for (; j < table.size() && table[j].area == table[i].area &&
               table[j].prefecture == table[i].prefecture;
             ++j)
            for (const std::string &name : presets)
                if (name == table[j].station) ++count;
        if (count >= best) best = count, *prefecture = table[i].prefecture, *area = table[i].area;
        i = j;
    }
    return best >= 0;
}

// Walks the file front to back, and the && chain stops at the first step that fails. The result
// becomes 1 as soon as the tag matches, so a caller can get 1 with one or both texts still unread.
int ReadChannelTableArea(int band, char *prefecture, int prefectureSize, char *area, int areaSize)
{
    if (band != 0) return 0;
    std::string path = ModuleFolder() + "CHANNEL.DAT";
    HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (f == INVALID_HANDLE_VALUE) return 0;
    auto read = [&](void *buf, DWORD n) {
        DWORD got = 0;
        return ReadFile(f, buf, n, &got, nullptr) && got == n;
    };
    auto skip = [&](LONG n) { return SetFilePointer(f, n, nullptr, FILE_CURRENT) != INVALID_SET_FILE_POINTER; };
    int result = 0;
    // head has one byte more than the 32 read, so strcmp finds an end. name is read just to move
    // past it, and the limit of 128 on n keeps it within the array.
    char head[33] = {0}, tag[5] = {0}, name[129];
    uint32_t n = 0;
    // Reads a 4-byte length and then the text. With size 64, 63 bytes still fit; 64 are skipped so
    // that the next field is read from the right place. An empty or skipped text leaves the buffer
    // untouched, so callers clear it first, as DeriveArea does.
    auto text = [&](char *buf, int size) {
        uint32_t len = 0;
        if (!read(&len, 4)) return false;
        if (len == 0) return true;
        if ((int64_t)len < (int64_t)size) {
            memset(buf, 0, size);
            return read(buf, len);
        }
        return skip((LONG)len);
    };
    if (read(head, 32) && strcmp(head, "CHANNEL TABLE  Version 1.00") == 0 && skip(32) &&
        read(&n, 4) && n >= 1 && n <= 128 && read(name, n) && read(tag, 4) &&
        memcmp(tag, "TV  ", 4) == 0) {
        result = 1;
        uint32_t group = 0;
        if (read(&group, 4) && (group == 0 || (group <= 127 && skip((LONG)group))))
            text(prefecture, prefectureSize) && text(area, areaSize);
    }
    CloseHandle(f);
    return result;
}

// The common controls are registered before the dialog is created, because its controls can depend
// on them.
int RunSettingsDialog()
{
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
    CSettingsDialog dialog;
    INT_PTR r = dialog.ShowModal(nullptr, 0);
    return r == IDOK && dialog.changed ? 1 : 0;
}

void ShowAccountWarning()
{
    MessageBoxA(nullptr, LoadText(IDS_NO_ACCOUNT).c_str(), Caption().c_str(), MB_ICONWARNING);
}

// Copies the recorder's picture values of the current user to this module's Video key. A value
// that is missing or not a DWORD leaves the target alone, except InputBrightness, which is then
// written as -1.
void CopyInputPictureValues()
{
    static const char *const kNames[] = {"InputBrightness", "InputContrast", "InputHue",
                                         "InputSaturation", "InputSharpness", "InputFilter",
                                         "InputVolume",     "fYcNr",         "w0x003c",
                                         "w0x003d",         "fGR"};
    HKEY user = nullptr;
    RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\QUORVEX\\PAVILO\\Settings\\dll\\Video\\Recorder\\QPVKOV",
                  0, KEY_READ, &user);
    std::string target = std::string(kSettingsKey) + "\\Video";
    for (const char *name : kNames) {
        // size is set again for each name, because RegQueryValueExA overwrites it with the stored
        // length.
        DWORD type = 0, v = 0, size = sizeof v;
        bool have = user && RegQueryValueExA(user, name, nullptr, &type, (BYTE *)&v, &size) ==
                                ERROR_SUCCESS && type == REG_DWORD;
        if (have)
            WriteDword(target.c_str(), name, v);
        else if (strcmp(name, "InputBrightness") == 0)
            WriteDword(target.c_str(), name, (DWORD)-1);
    }
    if (user) RegCloseKey(user);
}

}  // namespace zelmot
