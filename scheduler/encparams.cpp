/*
 * Holds the rules for valid MPEG encoder settings and runs the property sheet in which a user
 * edits them, for either the card or the software encoder. The sheet works on its own copy of the
 * record, and its pages write each change straight into that copy, so a choice on one page shapes
 * the lists and limits of the others. In the pages, ReadControls sets enabled states and summaries
 * from the block, while UpdateControls puts the block into the controls and corrects values on the
 * way. The clamp functions and the list functions follow the same cases, so a change to one
 * usually needs the same change in the other. Only a confirmed sheet is copied back to the
 * caller's record.
 */
#include "encparams.h"
#include <commctrl.h>
#include <commdlg.h>
#include <prsht.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include "BaseDialog.h"
#include "IniDocument.h"
#include "format.h"
#include "sheetutil.h"

namespace halvik {

namespace {
// Both bounds are inclusive; the callers pass a low bound that does not exceed the high one.
int Hold(int value, int low, int high)
{
    return value < low ? low : value > high ? high : value;
}
// The last value appears only if whole steps from the first reach it: Steps(2000, 2200, 100) gives
// 2000, 2100 and 2200. The step must be positive, or the loop would not advance.
std::vector<int> Steps(int first, int last, int step)
{
    std::vector<int> v;
    for (int x = first; x <= last; x += step) v.push_back(x);
    return v;
}
// Stream codes are 1 for audio alone, 2 for video alone, and 3 or 16 for both. They can't be
// tested as bit flags, because 16 shares no bit with 1 or 2.
bool CarriesVideo(const CardEncoderSet &c)
{
    return c.stream == 2 || c.stream == 3 || c.stream == 16;
}
bool CarriesAudio(const CardEncoderSet &c)
{
    return c.stream == 1 || c.stream == 3 || c.stream == 16;
}
}  // namespace

// Width, height and offset are results of sizeCode, width704 and standard, so this has to run
// again after any of those changes. Code 0 is the full width, the other codes give 352, and code 1
// also halves the height. With sizeCode 1 and a standard other than 1 the result is 352 x 240 with
// offset 4.
void DeriveCardSize(CardEncoderSet *c)
{
    c->width = (int16_t)(c->sizeCode == 0 ? (c->width704 ? 704 : 720) : 352);
    c->height = (uint16_t)(c->standard == 1 ? 576 : 480);
    if (c->sizeCode == 1) c->height /= 2;
    // At 704 the offset of 8 is half of the 16 columns by which the picture is narrower than 720.
    c->offsetX = (int16_t)(c->sizeCode == 0 ? (c->width704 ? 8 : 0) : 4);
}

// The vantrel flag survives only with MPEG version 2 and stream 16, and it brings fixed audio
// values and a ceiling of 8,000,000 on both video rates. The values are forced before the check,
// because the check judges the capped video rate. If the check returns non-zero the flag is
// dropped, but the forced values stay.
void ApplyVantrelRule(CardEncoderSet *c)
{
    if (!(c->mpegVersion == 2 && c->stream == 16)) c->vantrel = 0;
    if (!c->vantrel) return;
    if (c->videoBitrate >= 8000000) c->videoBitrate = 8000000;
    if (c->bitrateMax >= 8000000) c->bitrateMax = 8000000;
    c->samplingRate = 48000;
    c->audioBitrate = 224000;
    if (KovCheckParam(4, 16, 2, c->videoBitrate, 48000, 224000) != 0) c->vantrel = 0;
}

// Brings a video rate in bit/s to a multiple of 400 and into the range of the current format. Each
// limit is itself a multiple of 400, so holding the value after rounding can't undo the rounding.
int ClampCardBitRate(const CardEncoderSet &c, int value, bool maximum)
{
    // With a constant bitrate the passed maximum is ignored and twice the video rate is used. At
    // 6,000,000 the maximum becomes 12,000,000, or 8,000,000 if vantrel is set at full width. The
    // video rate should therefore be clamped before the maximum.
    if (maximum && !c.vbr) value = c.videoBitrate * 2;
    value = value / 400 * 400;
    if (c.mpegVersion == 1) return c.videoCd ? 1150000 : Hold(value, 1000000, 1800000);
    // Profile 74 is tested before the size, so its ceiling of 4,000,000 applies to every MPEG-2
    // picture size.
    if (c.profile == 74) return Hold(value, 2000000, 4000000);
    if (c.sizeCode == 0) return Hold(value, 4000000, c.vantrel ? 8000000 : 15000000);
    return Hold(value, 2000000, 8000000);
}

// Takes and returns kbit/s but rounds in bit/s to multiples of 400. An odd rate therefore drops by
// one: 2001 becomes 2,001,000, then 2,000,800, and returns as 2000. Even rates within the limits
// come back unchanged, so clamping a second time alters nothing.
int ClampSoftwareBitRate(const SoftwareEncoderSet &s, int profile, int kbps)
{
    // The product is formed in 64 bits because a large typed number times 1000 would not fit an
    // int.
    int bps = (int)((long long)kbps * 1000 / 400 * 400);
    if (!s.v[kVideoMPEG2]) {
        // Mux mode 2 without MPEG-2 video has one fixed rate, whatever was asked for.
        if (s.v[kMuxMpeg2Mode] == 2) return 1150;
        bps = Hold(bps, 1000000, 1800000);
    } else if (s.v[kMuxMpeg2Mode] == 3) {
        bps = Hold(bps, 2000000, 2200000);
    } else if (profile == 74) {
        bps = Hold(bps, 2000000, 4000000);
    } else {
        bps = Hold(bps, 500000, 14500000);
    }
    return bps / 1000;
}

// Offers choices in bit/s for the rate lists, tested in the same order as ClampCardBitRate. The
// clamp also accepts rates between these entries, so a valid rate need not be in the list.
std::vector<int> CardBitRates(const CardEncoderSet &c)
{
    if (c.mpegVersion == 1) return {1000000, 1500000, 1800000};
    if (c.profile == 74) return Steps(2000000, 4000000, 500000);
    if (c.sizeCode != 0) return Steps(2000000, 8000000, 500000);
    return Steps(4000000, c.vantrel ? 8000000 : 15000000, 500000);
}

// Layer 1 is decided first and ignores the channel mode. For the other layers, channelMode 1 ends
// the list at 192000, so a higher rate chosen earlier has to be replaced when the mode changes.
std::vector<int> CardAudioBitRates(const CardEncoderSet &c)
{
    if (c.layer == 1) return Steps(128000, 448000, 32000);
    if (c.channelMode == 1) return {128000, 160000, 192000};
    return {128000, 160000, 192000, 224000, 256000, 320000, 384000};
}

// These rates are in kbit/s, unlike the card's lists, and go with the ranges of
// ClampSoftwareBitRate. Mux mode 3 leaves only 2000, 2100 and 2200.
std::vector<int> SoftwareBitRates(const SoftwareEncoderSet &s, int profile)
{
    if (!s.v[kVideoMPEG2]) return {1000, 1500, 1800};
    if (s.v[kMuxMpeg2Mode] == 3) return Steps(2000, 2200, 100);
    if (profile == 74) return Steps(2000, 4000, 500);
    return Steps(500, 14500, 500);
}

// Besides the list, this sets the rate to fall back on when the current one is not offered. The
// preferred pointer is written on every path and must not be null.
std::vector<int> SoftwareAudioBitRates(int layer, int mode, int *preferred)
{
    const bool mono = mode == 3;
    if (layer == 3) {
        *preferred = mono ? 96 : 192;
        if (mono) return {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192};
        return {64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    }
    // Layer II: 32, 48, 56 and 80 kbit/s exist in single channel mode only, 224 and above
    // in the two-channel modes only.
    *preferred = mono ? 112 : 224;
    if (mono) return {32, 48, 56, 64, 80, 96, 112, 128, 160, 192};
    return {64, 96, 112, 128, 160, 192, 224, 256, 320, 384};
}

// The numbers are the codes stored in the block, not rates. Code 0 takes the rate of the input and
// is offered only outside mux modes 2 and 3.
std::vector<NamedValue> SoftwareFrameRates(int muxMode)
{
    if (muxMode == 2) return {{L"23.97", 1}, {L"29.97", 4}};
    if (muxMode == 3) return {{L"29.97", 4}};
    return {{L"入力元", 0}, {L"23.97", 1}, {L"24.00", 2}, {L"25.00", 3}, {L"29.97", 4}};
}

namespace {

// Holds the working copy that the pages edit, which lets a cancelled sheet be thrown away without
// touching the caller's record.
class CEncoderSheet : public CBasePropSheet {
public:
    CEncoderSheet() : CBasePropSheet(EditorModule()) {}
    ScheduleRecord work;
    void OnInitDialog() override { SetWindowTextW(Window(), L"MPEGマニュアル設定"); }
};

// Base of the sheet's pages: the working block and control helpers.
class CEncoderPage : public CBasePropPage {
public:
    using CBasePropPage::CBasePropPage;
    // The cast is unchecked, so these pages may be added only to a CEncoderSheet. This and the
    // next two accessors give direct access to the sheet's working copy, so a write through them
    // is at once visible to the other pages.
    ScheduleRecord &Work() const { return ((CEncoderSheet *)Sheet())->work; }
    CardEncoderSet &C() const { return Work().card; }
    int *V() const { return Work().software.v; }
    HWND Item(int id) const { return GetDlgItem(Window(), id); }
    void Check(int id, bool on) const { CheckDlgButton(Window(), id, on ? BST_CHECKED : BST_UNCHECKED); }
    // An indeterminate state counts as not checked.
    bool Checked(int id) const { return IsDlgButtonChecked(Window(), id) == BST_CHECKED; }
    void Enable(int id, bool on) const { EnableWindow(Item(id), on); }
    void Enable(std::initializer_list<int> ids, bool on) const
    {
        for (int id : ids) Enable(id, on);
    }
    // A list of numbers with one selected (the value, else the last entry); the selected value.
    int FillNumbers(int id, const std::vector<int> &values, int selected, int divisor = 1,
                    bool lastWhenMissing = true, int fallback = 0) const
    {
        HWND list = Item(id);
        SendMessageW(list, CB_RESETCONTENT, 0, 0);
        // The divisor affects only the text; the entry keeps the full number. With a divisor of
        // 1000 the rate 224000 reads as 224 but is still selected and stored as 224000.
        for (int v : values) AddEntry(list, Format(L"%d", v / divisor), v);
        // A value missing from the list is replaced by the last entry, or by the fallback if
        // lastWhenMissing is false; an empty list gives 0. Card audio at 384000, for instance,
        // drops to 192000 when channelMode 1 shortens the list.
        if (std::find(values.begin(), values.end(), selected) == values.end())
            selected = lastWhenMissing || values.empty() ? (values.empty() ? 0 : values.back()) : fallback;
        SelectValue(list, selected);
        return selected;
    }
    // Appends a row by inserting at the current count, then uses the index the control returns to
    // set the second column. The list view copies the text, so passing temporary strings is
    // enough, and the const casts only satisfy the structure's non-const pointer.
    void ListRow(HWND view, const wchar_t *name, const std::wstring &value) const
    {
        LVITEMW item = {};
        item.mask = LVIF_TEXT;
        item.iItem = (int)SendMessageW(view, LVM_GETITEMCOUNT, 0, 0);
        item.pszText = const_cast<wchar_t *>(name);
        const int row = (int)SendMessageW(view, LVM_INSERTITEMW, 0, (LPARAM)&item);
        item.iItem = row, item.iSubItem = 1;
        item.pszText = const_cast<wchar_t *>(value.c_str());
        SendMessageW(view, LVM_SETITEMTEXTW, row, (LPARAM)&item);
    }
    // To be called once per page, from OnInitDialog, because each call inserts two more columns.
    // The second column takes the width left after the first one's 120 pixels, and the dialog's
    // face colour makes the list look like static text.
    void InitSummaryList() const
    {
        HWND view = Item(1135);
        RECT rc;
        GetClientRect(view, &rc);
        LVCOLUMNW col = {};
        col.mask = LVCF_WIDTH;
        col.cx = 120;
        SendMessageW(view, LVM_INSERTCOLUMNW, 0, (LPARAM)&col);
        col.cx = rc.right - 120;
        SendMessageW(view, LVM_INSERTCOLUMNW, 1, (LPARAM)&col);
        SendMessageW(view, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
        const COLORREF face = GetSysColor(COLOR_BTNFACE);
        SendMessageW(view, LVM_SETBKCOLOR, 0, face);
        SendMessageW(view, LVM_SETTEXTBKCOLOR, 0, face);
        for (int id : {1163, 1164}) {
            // LR_SHARED leaves the icon in the system's ownership, so it must not be destroyed
            // here. If it can't be loaded, the button gets a one-character caption instead.
            HICON icon = (HICON)LoadImageW(EditorModule(), MAKEINTRESOURCEW(id == 1163 ? 131 : 132),
                                           IMAGE_ICON, 16, 16, LR_SHARED);
            if (icon) SendMessageW(Item(id), BM_SETIMAGE, IMAGE_ICON, (LPARAM)icon);
            else SetDlgItemTextW(Window(), id, id == 1163 ? L"開" : L"保");
        }
    }
    // The load and save buttons: the whole block from a parameter file, or the block's keys of
    // one half into a new file.
    void LoadOrSave(bool load, bool card)
    {
        CFileDialogRecord dialog;
        InitFileDialog(&dialog, nullptr);
        OPENFILENAMEW &ofn = dialog.ofn;
        // This points into the dialog record, which must therefore stay alive until the path has
        // been used.
        const wchar_t *file = dialog.name;
        ofn.hwndOwner = Window();
        // The filter is a list of strings ended by an empty one; the literal's own terminator
        // supplies the second of the two closing nulls.
        ofn.lpstrFilter = card ? L"Param File (*.zun)\0*.zun\0*.*\0*.*\0" : L"Param File (*.swm)\0*.swm\0*.*\0*.*\0";
        if (load) {
            ofn.Flags |= OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_NODEREFERENCELINKS;
            if (!GetOpenFileNameW(&ofn)) return;
            char path[MAX_PATH];
            Narrow(file, path, sizeof path);
            CIniDocument doc;
            // A cancelled dialog or an unreadable file leaves the working block as it was, without
            // a message. A loaded file is read into both encoder halves, whichever page asked for
            // it.
            if (!doc.Load(path)) return;
            ReadCardEncoderKeys(doc, &Work().card);
            ReadSoftwareEncoderKeys(doc, &Work().software);
        } else {
            ofn.Flags |= OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
            ofn.lpstrDefExt = card ? L"zun" : L"swm";
            if (!GetSaveFileNameW(&ofn)) return;
            char path[MAX_PATH];
            Narrow(file, path, sizeof path);
            CIniDocument doc;
            // Saving starts from an empty document and writes only the half chosen by the card
            // argument, so an overwritten file keeps none of its former keys.
            if (card) WriteCardEncoderKeys(Work(), &doc);
            else WriteSoftwareEncoderKeys(Work(), &doc);
            if (!doc.Save(path)) Say(Window(), FillIn(LoadText(57), file));
        }
    }
};

// ---- card pages ----

class CCardMpegPage : public CEncoderPage {
public:
    CCardMpegPage() : CEncoderPage(122, EditorModule()) {}
    void OnInitDialog() override { InitSummaryList(); }

    // Brings the block into a consistent state before listing it, so what is shown is what will be
    // stored. Unlike ApplyVantrelRule, it leaves the flag alone if the format or stream doesn't
    // fit; UpdateControls clears it in that case.
    void Summary()
    {
        CardEncoderSet &c = C();
        if (c.vantrel && c.mpegVersion == 2 && c.stream == 16) {
            if (c.videoBitrate >= 8000000) c.videoBitrate = 8000000;
            if (c.bitrateMax >= 8000000) c.bitrateMax = 8000000;
            c.samplingRate = 48000, c.audioBitrate = 224000;
            if (KovCheckParam(4, c.stream, 2, c.videoBitrate, 48000, 224000) != 0) c.vantrel = 0;
        }
        HWND view = Item(1135);
        SendMessageW(view, LVM_DELETEALLITEMS, 0, 0);
        if (CarriesVideo(c)) {
            // Must precede DeriveCardSize, which reads width704: with vantrel and sizeCode 0 the
            // picture becomes 704 wide rather than 720.
            if (c.vantrel) c.width704 = 1;
            DeriveCardSize(&c);
            ListRow(view, L"Video size:", Format(L"%d x %d", c.width, c.height));
            ListRow(view, L"Video bitrate:", c.vbr ? Format(L"%d - %u bps (VBR)", c.videoBitrate, c.bitrateMax)
                                                   : Format(L"%d bps (CBR)", c.videoBitrate));
        }
        if (CarriesAudio(c)) {
            // Format 0 is MPEG audio, 1 is mono PCM and 2 is stereo PCM. The PCM formats get no
            // bitrate row.
            ListRow(view, L"Audio format:", c.audioFormat == 1   ? L"PCM Audio (Mono)"
                                            : c.audioFormat == 2 ? L"PCM Audio (Stereo)"
                                                                 : L"MPEG-1 Layer-2");
            ListRow(view, L"Audio frequency:", Format(L"%u Hz", c.samplingRate));
            if (c.audioFormat == 0) ListRow(view, L"Audio bitrate:", Format(L"%u bps", c.audioBitrate));
        }
    }

    // Reads nothing from the controls; it refreshes the summary and the stream buttons from the
    // block. The stream choice is locked for videoCd, because that format requires stream 16.
    void ReadControls() override
    {
        Summary();
        Enable({1101, 1102, 1103, 1104, 1105}, !C().videoCd);
    }

    void UpdateControls() override
    {
        CardEncoderSet &c = C();
        SetDlgItemTextW(Window(), 1105, LoadText(c.mpegVersion == 2 ? 37 : 38).c_str());
        if (!(c.mpegVersion == 2 && c.stream == 16)) c.vantrel = 0;
        // videoCd is tested first because that format also has mpegVersion 1 and would otherwise
        // show as plain MPEG-1.
        const int format = c.videoCd ? 1099 : c.mpegVersion == 1 ? 1097 : 1098;
        for (int id : {1097, 1098, 1099}) Check(id, id == format);
        const int stream = c.stream == 1 ? 1102 : c.stream == 2 ? 1103 : c.stream == 3 ? 1104 : 1105;
        for (int id : {1102, 1103, 1104, 1105}) Check(id, id == stream);
    }

    void OnCommand(UINT id, UINT code) override
    {
        if (code != BN_CLICKED) return;
        CardEncoderSet &c = C();
        switch (id) {
        case 1102: c.stream = 1; break;
        case 1103: c.stream = 2; break;
        case 1104: c.stream = 3; break;
        case 1105: c.stream = 16; break;
        // Loading goes on to the refresh below because the block may have changed, whereas saving
        // returns at once.
        case 1163: LoadOrSave(true, true); break;
        case 1164: LoadOrSave(false, true); return;
        case 1097:
            c.mpegVersion = 1, c.videoCd = 0;
            // The video rate is held first, then the maximum is raised to at least that rate and
            // capped. Starting from 6,000,000 and 8,000,000, both end at 1,800,000, and the
            // maximum can't fall below the video rate.
            c.videoBitrate = Hold(c.videoBitrate, 1000000, 1800000);
            c.bitrateMax = (uint32_t)std::min(std::max((int)c.bitrateMax, c.videoBitrate), 1800000);
            break;
        case 1098:
            c.mpegVersion = 2, c.videoCd = 0;
            // Only the lower limit is enforced here; the upper one depends on size and profile and
            // is applied by the video page's UpdateControls.
            c.videoBitrate = std::max(c.videoBitrate, 2000000);
            c.bitrateMax = (uint32_t)std::max((int)c.bitrateMax, c.videoBitrate);
            break;
        // This format fixes nearly the whole block, so every dependent value is set here at once.
        // The size fields give 352 wide at half height, and channelMode 1 is replaced by 0 while
        // other channel modes are kept.
        case 1099:
            c.mpegVersion = 1, c.videoCd = 1, c.stream = 16;
            c.videoBitrate = 1150000, c.bitrateMax = 1150000, c.vbr = 0;
            c.sizeCode = 1, c.width704 = 0, c.aspect = 2, c.gopComplete = 0;
            c.samplingRate = 44100, c.audioBitrate = 224000, c.audioFormat = 0, c.layer = 2;
            if (c.channelMode == 1) c.channelMode = 0;
            break;
        default: return;
        }
        if (c.stream == 16 && c.audioFormat != 0) c.audioFormat = 0, c.layer = 2;  // no PCM in a program stream
        ReadControls();
        UpdateControls();
    }
};

class CCardVideoPage : public CEncoderPage {
public:
    CCardVideoPage() : CEncoderPage(123, EditorModule()) {}

    void OnInitDialog() override
    {
        // Four blank entries make the selection below valid; UpdateControls replaces them with
        // real sizes, whose heights depend on the standard.
        for (int i = 0; i < 4; ++i) SendMessageW(Item(1083), CB_ADDSTRING, 0, (LPARAM)L"");
        SendMessageW(Item(1085), UDM_SETRANGE32, 1, 30);
        SendMessageW(Item(1086), UDM_SETRANGE32, 1, 3);
        SendMessageW(Item(1024), EM_LIMITTEXT, 2, 0);
        SendMessageW(Item(1028), EM_LIMITTEXT, 1, 0);
        // Eight digits are enough for the highest card rate, 15000000.
        for (int id : {1082, 1084}) SendMessageW(Item(id), CB_LIMITTEXT, 8, 0);
        SendMessageW(Item(1083), CB_SETCURSEL, 0, 0);
    }

    // Maps the block to a list position: 0 is 720, 1 is 704, 2 is 352 at full height and 3 is 352
    // at half height. Positions 2 and 3 are swapped against sizeCode, where 1 means half height.
    // OnCommand holds the reverse mapping, and both must follow the order of the pairs in
    // UpdateControls.
    int SizeEntry() const
    {
        const CardEncoderSet &c = C();
        return c.sizeCode == 0 ? (c.width704 ? 1 : 0) : c.sizeCode == 1 ? 3 : 2;
    }

    void UpdateControls() override
    {
        CardEncoderSet &c = C();
        HWND sizes = Item(1083);
        // The selection is remembered because refilling the list clears it. It is put back even
        // when the list is disabled, so the entry ReadControls chose for that case remains
        // visible.
        int keep = (int)SendMessageW(sizes, CB_GETCURSEL, 0, 0);
        SendMessageW(sizes, CB_RESETCONTENT, 0, 0);
        const int h = c.standard == 1 ? 576 : 480;
        const int pairs[4][2] = {{720, h}, {704, h}, {352, h}, {352, h / 2}};
        for (const auto &p : pairs) SendMessageW(sizes, CB_ADDSTRING, 0, (LPARAM)Format(L"%d x %d ", p[0], p[1]).c_str());
        SendMessageW(sizes, CB_SETCURSEL, keep < 0 ? 0 : keep, 0);
        Check(1117, c.gopComplete != 0);
        Check(1087, c.gopClosed != 0);
        Check(1091, c.standard != 1), Check(1093, c.standard == 1);
        Check(1078, !c.vbr), Check(1079, c.vbr != 0);
        Check(1088, c.aspect == 2), Check(1089, c.aspect != 2);
        Check(1080, !c.gopPattern), Check(1081, c.gopPattern != 0);
        const int profile = c.profile == 74 ? 1136 : c.profile == 88 ? 1108 : 1107;
        for (int id : {1107, 1136, 1108}) Check(id, id == profile);
        if (c.sizeCode != 0) c.width704 = 0;
        // Relies on the enabled state set by ReadControls, which is why OnCommand calls that
        // method first.
        if (IsWindowEnabled(sizes)) SendMessageW(sizes, CB_SETCURSEL, SizeEntry(), 0);
        // The order matters: the maximum is lifted to the video rate, then the video rate is
        // clamped, and last the maximum, which is computed from the clamped video rate when the
        // bitrate is constant. Afterwards the maximum is not below the video rate.
        if ((int)c.bitrateMax < c.videoBitrate) c.bitrateMax = (uint32_t)c.videoBitrate;
        c.videoBitrate = ClampCardBitRate(c, c.videoBitrate, false);
        c.bitrateMax = (uint32_t)ClampCardBitRate(c, (int)c.bitrateMax, true);
        const std::vector<int> rates = CardBitRates(c);
        FillNumbers(1082, rates, c.videoBitrate);
        FillNumbers(1084, rates, (int)c.bitrateMax);
        // A typed rate such as 5200000 is not in the list, and FillNumbers then selects the last
        // entry. Writing the numbers as text afterwards shows the real rates again, and the values
        // FillNumbers returns are deliberately unused.
        SetDlgItemInt(Window(), 1082, (UINT)c.videoBitrate, FALSE);
        SetDlgItemInt(Window(), 1084, c.bitrateMax, FALSE);
        SetDlgItemInt(Window(), 1024, c.pictureCount, FALSE);
        SetDlgItemInt(Window(), 1028, c.pictureInterval, FALSE);
    }

    void ReadControls() override
    {
        CardEncoderSet &c = C();
        const bool a = c.stream != 1, d = c.vantrel != 0, m2 = c.mpegVersion == 2;
        Enable({1079, 1082, 1110, 1112}, a && !c.videoCd);
        // The maximum rate can be edited only with a variable bitrate, since otherwise it follows
        // from the video rate.
        Enable({1084, 1111, 1113}, a && !c.videoCd && c.vbr);
        Enable({1106, 1107, 1119, 1088}, a && m2);
        Enable({1136, 1108, 1089, 1117}, a && m2 && !d);
        // The size can be chosen only for MPEG-2 with video and a profile other than 74.
        const bool sized = a && m2 && c.profile != 74;
        Enable({1083, 1118}, sized);
        if (!sized) {
            SendMessageW(Item(1083), CB_SETCURSEL, 3, 0);
            c.width704 = 0;
        }
        Enable({1078, 1109, 1137, 1114, 1091, 1093, 1081, 1140}, a);
        Enable({1080, 1087}, a && !d);
        Enable({1024, 1028, 1085, 1086, 1115, 1116}, a && c.gopPattern && !d);
    }

    // Puts the changed control into the block, then refreshes the page. Notifications that change
    // nothing skip the refresh, which would rebuild the lists.
    void OnCommand(UINT id, UINT code) override
    {
        CardEncoderSet &c = C();
        bool changed = true;
        if (id == 1024 && code == EN_KILLFOCUS) {
            // The number is taken when the field loses focus, so a half-typed one isn't corrected.
            // An empty field reads as 0 and becomes 1, and 45 becomes 30.
            c.pictureCount = (uint16_t)Hold((int)GetDlgItemInt(Window(), 1024, nullptr, FALSE), 1, 30);
            SetDlgItemInt(Window(), 1024, c.pictureCount, FALSE);
        } else if (id == 1028 && code == EN_KILLFOCUS) {
            c.pictureInterval = (uint16_t)Hold((int)GetDlgItemInt(Window(), 1028, nullptr, FALSE), 1, 3);
            SetDlgItemInt(Window(), 1028, c.pictureInterval, FALSE);
        } else if ((id == 1082 || id == 1084) && code == CBN_SELCHANGE) {
            const int value = SelectedValue(Item(id), 0);
            if (id == 1082) c.videoBitrate = value;
            else c.bitrateMax = (uint32_t)value;
        } else if ((id == 1082 || id == 1084) && code == CBN_KILLFOCUS) {
            // Text that isn't a number reads as 0, and the clamps in UpdateControls then raise it
            // to the lowest rate of the format.
            c.videoBitrate = (int)wcstol(ReadControlText(Window(), 1082).c_str(), nullptr, 10);
            c.bitrateMax = (uint32_t)wcstol(ReadControlText(Window(), 1084).c_str(), nullptr, 10);
        } else if (id == 1083 && code == CBN_SELCHANGE) {
            const int entry = (int)SendMessageW(Item(1083), CB_GETCURSEL, 0, 0);
            c.sizeCode = entry == 2 ? 2 : entry == 3 ? 1 : 0;
            c.width704 = entry == 1;
            DeriveCardSize(&c);
        } else if (code == BN_CLICKED) {
            switch (id) {
            // Both buttons of a pair share one case, and the state of one of them decides the
            // value.
            case 1078: case 1079: c.vbr = Checked(1079); break;
            case 1080: case 1081: c.gopPattern = Checked(1081); break;
            case 1091: case 1093: c.standard = Checked(1093) ? 1 : 0; DeriveCardSize(&c); break;
            case 1088: case 1089: c.aspect = Checked(1088) ? 2 : 3; break;
            case 1087: c.gopClosed = Checked(1087); break;
            case 1117: c.gopComplete = Checked(1117); break;
            case 1107: c.profile = 72; break;
            case 1136: c.profile = 74; break;
            case 1108: c.profile = 88; break;
            default: changed = false;
            }
        } else {
            changed = false;
        }
        if (changed) {
            ReadControls();
            UpdateControls();
        }
    }
};

class CCardAudioPage : public CEncoderPage {
public:
    CCardAudioPage() : CEncoderPage(124, EditorModule()) {}

    void OnInitDialog() override
    {
        // The third entry stores 3, so the list position can't serve as the stored code.
        AddEntry(Item(1133), L"なし", 0);
        AddEntry(Item(1133), L"50/15 us", 1);
        AddEntry(Item(1133), L"CCITT J17", 3);
    }

    void UpdateControls() override
    {
        CardEncoderSet &c = C();
        const int format = c.audioFormat == 1 ? 1128 : c.audioFormat == 2 ? 1126 : 1125;
        for (int id : {1125, 1126, 1128}) Check(id, id == format);
        // The card numbers its channel modes differently from the software encoder: button 1130
        // stands for 3 here and 1 there, and button 1132 for 1 here and 3 there.
        const int channel = c.channelMode == 1 ? 1132 : c.channelMode == 2 ? 1131 : c.channelMode == 3 ? 1130 : 1129;
        for (int id : {1129, 1130, 1131, 1132}) Check(id, id == channel);
        Check(1094, c.protection != 0), Check(1095, c.original != 0), Check(1096, c.copyright != 0);
        c.samplingRate = (uint32_t)FillNumbers(1090, {32000, 44100, 48000}, (int)c.samplingRate);
        // The list depends on layer and channel mode, so the rate is taken back from FillNumbers
        // in case the old one is no longer offered. The same holds for the sampling rate, where an
        // unlisted value becomes 48000.
        c.audioBitrate = (uint32_t)FillNumbers(1092, CardAudioBitRates(c), (int)c.audioBitrate, 1000);
        SelectValue(Item(1133), c.emphasis);
    }

    void ReadControls() override
    {
        const CardEncoderSet &c = C();
        static const int all[] = {1125, 1126, 1128, 1138, 1129, 1130, 1139, 1131, 1094, 1095, 1096,
                                  1132, 1092, 1122, 1124, 1090, 1121, 1123, 1120};
        // With video alone nothing on this page applies, so the whole page is disabled and the
        // finer rules are skipped.
        if (c.stream == 2) {
            for (int id : all) Enable(id, false);
            return;
        }
        const bool m = c.audioFormat == 0, d = c.vantrel != 0;
        // PCM is closed for stream 16, matching the format page, which resets the audio format to
        // 0 when that stream is in use.
        Enable({1126, 1128}, c.stream != 16);
        Enable({1125, 1138}, true);
        Enable({1129, 1130, 1139}, m);
        Enable({1131, 1094, 1095, 1096}, m && !d);
        const bool rateRow = m && !c.videoCd;
        Enable({1132, 1092, 1122, 1124}, rateRow);
        // The sampling rate is fixed for videoCd and also while gopComplete is set with MPEG-2.
        // The shared control 1120 stays enabled as long as either of the two rows can be used.
        const bool samplingRow = !c.videoCd && !(c.gopComplete && c.mpegVersion == 2);
        Enable({1090, 1121, 1123}, samplingRow);
        Enable(1120, rateRow || samplingRow);
    }

    void OnCommand(UINT id, UINT code) override
    {
        CardEncoderSet &c = C();
        if (code == CBN_SELCHANGE && (id == 1090 || id == 1092 || id == 1133)) {
            if (id == 1090) c.samplingRate = (uint32_t)SelectedValue(Item(1090), 48000);
            if (id == 1092) c.audioBitrate = (uint32_t)SelectedValue(Item(1092), 224000);
            if (id == 1133) c.emphasis = SelectedValue(Item(1133), 0);
        } else if (code == BN_CLICKED) {
            switch (id) {
            case 1094: c.protection = Checked(1094); break;
            case 1095: c.original = Checked(1095); break;
            case 1096: c.copyright = Checked(1096); break;
            case 1125: c.audioFormat = 0; break;
            case 1126: c.audioFormat = 2; break;
            case 1128: c.audioFormat = 1; break;
            case 1129: c.channelMode = 0; break;
            case 1130: c.channelMode = 3; break;
            case 1131: c.channelMode = 2; break;
            case 1132: c.channelMode = 1; break;
            default: return;
            }
        } else {
            return;
        }
        // The refresh also matters for a channel change, because UpdateControls then rebuilds the
        // bitrate list.
        ReadControls();
        UpdateControls();
    }
};

// ---- software pages ----

class CSoftwareMpegPage : public CEncoderPage {
public:
    CSoftwareMpegPage() : CEncoderPage(125, EditorModule()) {}
    void OnInitDialog() override { InitSummaryList(); }

    // Builds the summary from the block and sets the stream buttons. The software block has
    // separate video and audio flags rather than the card's stream code, and its rates are in
    // kbit/s.
    void ReadControls() override
    {
        const int *v = V();
        HWND view = Item(1135);
        SendMessageW(view, LVM_DELETEALLITEMS, 0, 0);
        if (v[kVideoStream]) {
            ListRow(view, L"Video size:", Format(L"%d x %d", v[kVideoWidth], v[kVideoHeight]));
            ListRow(view, L"Video bitrate:", Format(L"%d kbps", v[kVideoBitRate]));
        }
        if (v[kAudioStream]) {
            ListRow(view, L"Audio format:", v[kMPEGAudioSystemLayer] == 3 ? L"MPEG-1 Layer-3" : L"MPEG-1 Layer-2");
            ListRow(view, L"Audio frequency:", Format(L"%d Hz", v[kMPEGAudioSamplingFreq]));
            ListRow(view, L"Audio bitrate:", Format(L"%d kbps", v[kMPEGAudioBitRate]));
        }
        // Mux modes 2 and 3 come with a preset, so their streams can't be changed.
        const bool disc = v[kMuxMpeg2Mode] == 2 || v[kMuxMpeg2Mode] == 3;
        Enable({1101, 1102, 1103, 1105}, !disc);
    }

    void UpdateControls() override
    {
        const int *v = V();
        SetDlgItemTextW(Window(), 1105, LoadText(v[kVideoMPEG2] ? 37 : 38).c_str());
        const int mode = v[kMuxMpeg2Mode];
        const int format = mode == 1 ? 1098 : mode == 2 ? 1099 : mode == 3 ? 1100 : 1097;
        for (int id : {1097, 1098, 1099, 1100}) Check(id, id == format);
        // With neither flag set, the audio button is shown.
        const int stream = v[kVideoStream] && v[kAudioStream] ? 1105 : v[kVideoStream] ? 1103 : 1102;
        for (int id : {1102, 1103, 1105}) Check(id, id == stream);
    }

    void OnCommand(UINT id, UINT code) override
    {
        if (code != BN_CLICKED) return;
        int *v = V();
        switch (id) {
        case 1102: v[kVideoStream] = 0, v[kAudioStream] = 1; break;
        case 1103: v[kVideoStream] = 1, v[kAudioStream] = 0; break;
        case 1105: v[kVideoStream] = 1, v[kAudioStream] = 1; break;
        case 1097:
            v[kVideoMPEG2] = 0, v[kMuxMpeg2Mode] = 0;
            // The rate is moved into the new format's range at once, so the summary is plausible
            // before the video page applies its narrower clamp by mode and profile.
            v[kVideoBitRate] = Hold(v[kVideoBitRate], 1000, 1800);
            break;
        case 1098:
            v[kVideoMPEG2] = 1, v[kMuxMpeg2Mode] = 1;
            v[kVideoBitRate] = Hold(v[kVideoBitRate], 2000, 15000);
            break;
        // The two preset formats are filled in by one shared reset, and the refresh below then
        // shows whatever it put into the block.
        case 1099: ResetSoftwarePreset(&Work().software, 16); break;
        case 1100: ResetSoftwarePreset(&Work().software, 17); break;
        case 1163: LoadOrSave(true, false); break;
        case 1164: LoadOrSave(false, false); return;
        default: return;
        }
        ReadControls();
        UpdateControls();
    }
};

class CSoftwareVideoPage : public CEncoderPage {
public:
    CSoftwareVideoPage() : CEncoderPage(129, EditorModule()) {}
    static constexpr int kSizes[11][2] = {{720, 480}, {720, 240}, {640, 480}, {640, 240},
                                          {560, 420}, {480, 480}, {480, 360}, {320, 480},
                                          {320, 240}, {240, 180}, {160, 120}};

    void OnInitDialog() override
    {
        // Width and height are packed into one entry value, width in the low word and height in
        // the high word: 720 x 480 becomes 480 * 65536 + 720 = 31458000. UpdateControls and
        // OnCommand unpack it the same way.
        for (const auto &s : kSizes) AddEntry(Item(1083), Format(L"%d x %d", s[0], s[1]), MAKELONG(s[0], s[1]));
        SendMessageW(Item(1085), UDM_SETRANGE32, 1, 30);
        SendMessageW(Item(1086), UDM_SETRANGE32, 1, 3);
        SendMessageW(Item(1024), EM_LIMITTEXT, 2, 0);
        SendMessageW(Item(1028), EM_LIMITTEXT, 1, 0);
    }

    void UpdateControls() override
    {
        int *v = V();
        CardEncoderSet &c = C();
        HWND sizes = Item(1083);
        SelectValue(sizes, MAKELONG(v[kVideoWidth], v[kVideoHeight]));
        // The block takes its size back from the list, so both agree afterwards; 720 x 480 is the
        // default passed for a list without a usable selection.
        const int pair = SelectedValue(sizes, MAKELONG(720, 480));
        v[kVideoWidth] = LOWORD(pair), v[kVideoHeight] = HIWORD(pair);
        Check(1093, v[kVideoFormat] == 1), Check(1091, v[kVideoFormat] != 1);
        Check(1088, v[kVideoAspectRatio] == 2), Check(1089, v[kVideoAspectRatio] != 2);
        // There is no separate flag for this choice: it holds when both numbers are 1, and
        // ReadControls repeats the same test.
        const bool iOnly = v[kVideoGOPSize] == 1 && v[kVideoSubGOPSize] == 1;
        Check(1080, iOnly), Check(1081, !iOnly);
        // The profile lives in the card's block even for the software encoder, so this page
        // changes both halves of the record.
        const int profile = c.profile == 74 ? 1136 : c.profile == 88 ? 1108 : 1107;
        for (int id : {1107, 1136, 1108}) Check(id, id == profile);
        if (v[kVideoSubGOPSize] == 2) v[kVideoSubGOPSize] = 1;
        v[kVideoBitRate] = ClampSoftwareBitRate(Work().software, c.profile, v[kVideoBitRate]);
        // The current rate is passed as its own fallback, so an unlisted rate isn't replaced by
        // the last entry; the text written next shows it.
        FillNumbers(1082, SoftwareBitRates(Work().software, c.profile), v[kVideoBitRate], 1, false, v[kVideoBitRate]);
        SetDlgItemInt(Window(), 1082, (UINT)v[kVideoBitRate], FALSE);
        SetDlgItemInt(Window(), 1024, (UINT)v[kVideoGOPSize], FALSE);
        SetDlgItemInt(Window(), 1028, (UINT)v[kVideoSubGOPSize], FALSE);
    }

    void ReadControls() override
    {
        const int *v = V();
        const bool on = v[kVideoStream] != 0;
        const int f = v[kMuxMpeg2Mode];
        // Mux mode 2 has a single fixed rate. Mode 3 still allows a choice within its narrow
        // range, so the rate stays enabled there while most other controls are locked.
        Enable({1082, 1112}, on && f != 2);
        Enable({1106, 1107, 1136, 1108, 1119, 1088, 1089}, on && f != 3 && v[kVideoMPEG2]);
        Enable({1083, 1118, 1109, 1137, 1114, 1091, 1093, 1080}, on && f != 3);
        Enable(1081, on);
        const bool iOnly = v[kVideoGOPSize] == 1 && v[kVideoSubGOPSize] == 1;
        Enable({1024, 1085, 1115}, on && !iOnly);
        Enable({1028, 1086, 1116}, on && !iOnly && C().profile != 88);
    }

    void OnCommand(UINT id, UINT code) override
    {
        int *v = V();
        if ((id == 1024 || id == 1028) && code == EN_KILLFOCUS) {
            int n = (int)GetDlgItemInt(Window(), 1024, nullptr, FALSE);
            // An empty or zero field becomes 1. The second number is limited by the first as well
            // as by 3, so entering 2 and 3 gives 2 and 2. Both are read together because a smaller
            // first number can lower the second.
            n = n == 0 ? 1 : std::min(n, 15);
            int m = (int)GetDlgItemInt(Window(), 1028, nullptr, FALSE);
            m = m == 0 ? 1 : std::min(m, std::min(n, 3));
            v[kVideoGOPSize] = n, v[kVideoSubGOPSize] = m;
            SetDlgItemInt(Window(), 1024, (UINT)n, FALSE);
            SetDlgItemInt(Window(), 1028, (UINT)m, FALSE);
            // New numbers can change which fields are enabled, so that state is refreshed here.
            ReadControls();
            return;
        }
        if (id == 1082 && code == CBN_SELCHANGE) {
            v[kVideoBitRate] = SelectedValue(Item(1082), v[kVideoBitRate]);
        } else if (id == 1082 && code == CBN_KILLFOCUS) {
            v[kVideoBitRate] = (int)wcstol(ReadControlText(Window(), 1082).c_str(), nullptr, 10);
        } else if (id == 1083 && code == CBN_SELCHANGE) {
            const int pair = SelectedValue(Item(1083), MAKELONG(720, 480));
            v[kVideoWidth] = LOWORD(pair), v[kVideoHeight] = HIWORD(pair);
        } else if (code == BN_CLICKED) {
            switch (id) {
            // The two buttons only write a pair of numbers, 1 and 1 or 15 and 3; the page later
            // works out from these which button to check.
            case 1080: v[kVideoGOPSize] = 1, v[kVideoSubGOPSize] = 1; break;
            case 1081: v[kVideoGOPSize] = 15, v[kVideoSubGOPSize] = 3; break;
            case 1091: case 1093: v[kVideoFormat] = Checked(1093) ? 1 : 2; break;
            case 1088: case 1089: v[kVideoAspectRatio] = Checked(1088) ? 2 : 3; break;
            case 1107: C().profile = 72; break;
            case 1136: C().profile = 74; break;
            case 1108: C().profile = 88; break;
            default: return;
            }
        } else {
            return;
        }
        ReadControls();
        UpdateControls();
    }
};
// Before C++17 a static constexpr array needs this definition outside the class, since the loop in
// OnInitDialog binds references to its elements.
constexpr int CSoftwareVideoPage::kSizes[11][2];

class CSoftwareAudioPage : public CEncoderPage {
public:
    CSoftwareAudioPage() : CEncoderPage(128, EditorModule()) {}

    void OnInitDialog() override
    {
        AddEntry(Item(1162), L"高", 100);
        AddEntry(Item(1162), L"標準", 75);
        AddEntry(Item(1162), L"中", 50);
        AddEntry(Item(1162), L"低", 25);
    }

    void UpdateControls() override
    {
        int *v = V();
        Check(1161, v[kMPEGAudioSystemLayer] == 3), Check(1127, v[kMPEGAudioSystemLayer] != 3);
        const int mode = v[kMPEGAudioSystemMode];
        const int radio = mode == 1 ? 1130 : mode == 2 ? 1131 : mode == 3 ? 1132 : 1129;
        for (int id : {1129, 1130, 1131, 1132}) Check(id, id == radio);
        // An unlisted sampling rate becomes 44100 here, unlike on the card page, which falls back
        // to the highest.
        v[kMPEGAudioSamplingFreq] = FillNumbers(1090, {32000, 44100, 48000}, v[kMPEGAudioSamplingFreq], 1, false, 44100);
        int preferred = 0;
        const std::vector<int> rates = SoftwareAudioBitRates(v[kMPEGAudioSystemLayer], mode, &preferred);
        // A rate that layer and mode no longer offer is replaced by the preferred one: Layer III
        // at 224 in two channels becomes 96 after a switch to single channel.
        v[kMPEGAudioBitRate] = FillNumbers(1092, rates, v[kMPEGAudioBitRate], 1, false, preferred);
        SelectValue(Item(1162), v[kMPEGAudioQuality]);
    }

    void ReadControls() override
    {
        const int *v = V();
        const bool a = v[kAudioStream] != 0;
        // Mux modes 2 and 3 keep layer III, single channel and the rate lists closed, while the
        // other channel modes stay available.
        const bool s = a && v[kMuxMpeg2Mode] != 2 && v[kMuxMpeg2Mode] != 3;
        Enable({1127, 1138, 1129, 1130, 1131, 1139}, a);
        Enable({1161, 1132, 1162, 1300, 1090, 1121, 1123, 1092, 1122, 1124, 1120}, s);
    }

    void OnCommand(UINT id, UINT code) override
    {
        int *v = V();
        if (code == CBN_SELCHANGE && (id == 1090 || id == 1092 || id == 1162)) {
            if (id == 1090) v[kMPEGAudioSamplingFreq] = SelectedValue(Item(1090), 44100);
            if (id == 1092) v[kMPEGAudioBitRate] = SelectedValue(Item(1092), 224);
            if (id == 1162) v[kMPEGAudioQuality] = SelectedValue(Item(1162), 75);
        } else if (code == BN_CLICKED) {
            switch (id) {
            case 1127: v[kMPEGAudioSystemLayer] = 2; break;
            case 1161: v[kMPEGAudioSystemLayer] = 3; break;
            case 1129: v[kMPEGAudioSystemMode] = 0; break;
            case 1130: v[kMPEGAudioSystemMode] = 1; break;
            case 1131: v[kMPEGAudioSystemMode] = 2; break;
            case 1132: v[kMPEGAudioSystemMode] = 3; break;
            default: return;
            }
        } else {
            return;
        }
        // ReadControls isn't needed here, because the enabled states depend on the stream and mux
        // mode, which this page doesn't change.
        UpdateControls();
    }
};

class CSoftwareExtraPage : public CEncoderPage {
public:
    CSoftwareExtraPage() : CEncoderPage(130, EditorModule()) {}

    void OnInitDialog() override
    {
        SendMessageW(Item(1303), UDM_SETRANGE32, 1, 16);
        SendMessageW(Item(1304), UDM_SETRANGE32, 1, 16);
        SendMessageW(Item(1302), EM_LIMITTEXT, 2, 0);
        SendMessageW(Item(1301), EM_LIMITTEXT, 1, 0);
    }

    void UpdateControls() override
    {
        int *v = V();
        HWND list = Item(1141);
        SendMessageW(list, CB_RESETCONTENT, 0, 0);
        // The list is rebuilt on each call because the mux mode set on the format page decides
        // which rates exist. The code is then read back from the list, with 0 as the default.
        for (const NamedValue &e : SoftwareFrameRates(v[kMuxMpeg2Mode])) AddEntry(list, e.text, e.value);
        SelectValue(list, v[kVideoFrameRate]);
        v[kVideoFrameRate] = SelectedValue(list, 0);
        SetDlgItemInt(Window(), 1302, (UINT)v[kVideoMotionVectorH], FALSE);
        SetDlgItemInt(Window(), 1301, (UINT)v[kVideoMotionVectorV], FALSE);
    }

    // Values are stored without a refresh, as no other control on this page depends on them.
    // Leaving either of the two number fields stores both.
    void OnCommand(UINT id, UINT code) override
    {
        int *v = V();
        if (id == 1141 && code == CBN_SELCHANGE) v[kVideoFrameRate] = SelectedValue(Item(1141), 0);
        if ((id == 1302 || id == 1301) && code == EN_KILLFOCUS) {
            v[kVideoMotionVectorH] = (int)GetDlgItemInt(Window(), 1302, nullptr, FALSE);
            v[kVideoMotionVectorV] = (int)GetDlgItemInt(Window(), 1301, nullptr, FALSE);
        }
    }
};

}  // namespace

// Returns true only when the sheet was confirmed, and the record is changed only then. A
// formatType of 2 shows the card pages; any other value shows the software pages.
bool RunEncoderParamSheet(HWND parent, ScheduleRecord *record, int formatType)
{
    // The up-down, tab and list view classes must be registered before the page dialogs are
    // created, or controls of these classes could not be created.
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_UPDOWN_CLASS | ICC_TAB_CLASSES | ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&icc);
    CEncoderSheet sheet;
    sheet.work = *record;
    sheet.Header().hwndParent = parent;
    // The sheet gets pointers to these pages, so they have to outlive Run; being locals of this
    // function, they do.
    CCardMpegPage cardMpeg;
    CCardVideoPage cardVideo;
    CCardAudioPage cardAudio;
    CSoftwareMpegPage softMpeg;
    CSoftwareVideoPage softVideo;
    CSoftwareAudioPage softAudio;
    CSoftwareExtraPage softExtra;
    if (formatType == 2) {
        sheet.AddPage(&cardMpeg);
        sheet.AddPage(&cardVideo);
        sheet.AddPage(&cardAudio);
    } else {
        sheet.AddPage(&softMpeg);
        sheet.AddPage(&softVideo);
        sheet.AddPage(&softAudio);
        sheet.AddPage(&softExtra);
    }
    // Zero and negative results both count as not confirmed, and the working copy is then simply
    // discarded.
    if (sheet.Run() <= 0) return false;
    // Both halves go back whichever pages were shown, because the software video page stores its
    // profile in the card block and a loaded file fills both. The record's other fields are left
    // untouched.
    record->card = sheet.work.card;
    record->software = sheet.work.software;
    return true;
}

}  // namespace halvik
