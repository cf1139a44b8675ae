// The settings sheet and the settings dialog on the viewer's own templates (Orvane.exe loaded as
// data), with pages that log the commands and calls they receive; dialog captions checked
// against a PE resource reader of this file.
#include "SettingsTree.h"
#include "TestKit.h"

#include <gtest/gtest.h>
#include <algorithm>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <string>
#include <vector>

namespace {

// ---- A small PE resource reader: the RT_DIALOG resources of a module file, by id. ----------

template <typename T>
bool ReadAt(const std::vector<unsigned char> &file, size_t offset, T &out)
{
    // A read past the end of the file leaves `out` as it was. The callers that ignore the result
    // depend on this: they set their variables to 0 first, so a missing field reads as 0.
    if (offset + sizeof(T) > file.size()) return false;
    std::memcpy(&out, file.data() + offset, sizeof(T));
    return true;
}

// The dialog templates of a PE file by id: of the given language, or of each id's first language
// when `language` is 0.
std::map<unsigned, std::vector<unsigned char>> DialogResources(const std::vector<unsigned char> &file,
                                                               uint32_t language = 0)
{
    std::map<unsigned, std::vector<unsigned char>> found;
    uint32_t peOffset = 0;
    // The DOS header keeps the offset of the PE signature at 0x3C. From there come 4 signature
    // bytes and the 20-byte file header, which puts the section count at +6, the size of the
    // optional header at +20 and the optional header itself at +24.
    if (!ReadAt(file, 0x3C, peOffset)) return found;
    uint16_t sections = 0, optionalSize = 0;
    ReadAt(file, peOffset + 6, sections);
    ReadAt(file, peOffset + 20, optionalSize);
    size_t optional = peOffset + 24;
    uint32_t resourceRva = 0;
    // The data directories of a PE32 optional header start at 96 and take 8 bytes each, so the
    // resource directory's address is at 96 + 16 = 112.
    ReadAt(file, optional + 96 + 2 * 8, resourceRva);  // PE32: data directory 2
    // Turns an address in the loaded image into an offset in the file by finding the section that
    // holds it. With a section at virtual address 0x3000 and raw pointer 0x1200, the address
    // 0x3010 becomes 0x1210. An address in no section gives SIZE_MAX, which callers must test
    // before they use the result.
    auto toOffset = [&](uint32_t rva) -> size_t {
        for (unsigned i = 0; i < sections; ++i) {
            size_t header = optional + optionalSize + i * 40;
            uint32_t virtualSize = 0, virtualAddress = 0, rawSize = 0, rawPointer = 0;
            ReadAt(file, header + 8, virtualSize);
            ReadAt(file, header + 12, virtualAddress);
            ReadAt(file, header + 16, rawSize);
            ReadAt(file, header + 20, rawPointer);
            // Either size can be the larger one: raw data is padded to the file alignment, while
            // the virtual size may include zeroed space that the file does not store.
            uint32_t extent = virtualSize > rawSize ? virtualSize : rawSize;
            if (rva >= virtualAddress && rva < virtualAddress + extent)
                return rawPointer + (rva - virtualAddress);
        }
        return SIZE_MAX;
    };
    size_t root = toOffset(resourceRva);
    if (root == SIZE_MAX) return found;
    // Entries of the directory at offset (from the root): (id or name flag, target).
    auto entries = [&](size_t directory) {
        // A directory has a 16-byte header, with the two entry counts at +12 and +14, followed by
        // 8-byte entries. Named entries and numbered ones stand in one run, so both counts are
        // added to read them all.
        std::vector<std::pair<uint32_t, uint32_t>> list;
        uint16_t named = 0, ids = 0;
        ReadAt(file, root + directory + 12, named);
        ReadAt(file, root + directory + 14, ids);
        for (unsigned i = 0; i < unsigned(named) + ids; ++i) {
            uint32_t name = 0, target = 0;
            ReadAt(file, root + directory + 16 + i * 8, name);
            ReadAt(file, root + directory + 20 + i * 8, target);
            list.emplace_back(name, target);
        }
        return list;
    };
    // The resource tree has three levels: type, then id, then language. The high bit of a target
    // marks a further directory, and the remaining bits are its offset from the root, hence the
    // masks with 0x7FFFFFFF.
    for (auto [type, typeTarget] : entries(0)) {
        if (type != 5 || !(typeTarget & 0x80000000u)) continue;
        for (auto [id, idTarget] : entries(typeTarget & 0x7FFFFFFFu)) {
            // A set high bit in the id means the template has a name instead of a number. Such
            // templates are left out because the map is keyed by number.
            if ((id & 0x80000000u) || !(idTarget & 0x80000000u)) continue;
            auto languages = entries(idTarget & 0x7FFFFFFFu);
            if (language)
                languages.erase(std::remove_if(languages.begin(), languages.end(),
                                               [&](const auto &l) { return l.first != language; }),
                                languages.end());
            // An id without the wanted language gets no entry at all, rather than an empty one.
            // The Japanese template test counts on this when it asks `count` for each page.
            if (languages.empty()) continue;
            uint32_t dataRva = 0, size = 0;
            // The language level points to a data entry, not a directory: an address and a size.
            // Unlike the directory offsets, the address is relative to the image and not to the
            // resource root, so it has to go through `toOffset`.
            size_t entry = root + languages.front().second;
            ReadAt(file, entry, dataRva);
            ReadAt(file, entry + 4, size);
            size_t data = toOffset(dataRva);
            if (data == SIZE_MAX || data + size > file.size()) continue;
            found[id].assign(file.begin() + long(data), file.begin() + long(data + size));
        }
    }
    return found;
}

// The caption of a dialog template, read field by field (UTF-16).
std::wstring TemplateCaptionWide(const std::vector<unsigned char> &bytes)
{
    size_t at = 0;
    // Reads a little-endian word and moves on even when nothing is left. Past the end it returns
    // 0, which every loop here takes as a terminator, so a truncated template still ends the
    // reading.
    auto word = [&]() -> unsigned {
        unsigned w = at + 2 <= bytes.size() ? unsigned(bytes[at] | (bytes[at + 1] << 8)) : 0;
        at += 2;
        return w;
    };
    // A menu or class field has three forms: a single 0 for none, 0xFFFF followed by one ordinal
    // word, or a zero-terminated string. The first word is already consumed when the form is
    // known, so the loop takes only the rest of the string with its terminator.
    auto skipField = [&] {
        unsigned first = word();
        if (first == 0xFFFF) word();
        else if (first != 0)
            while (at < bytes.size() && word() != 0) {}
    };
    // An extended template begins with a version word and then 0xFFFF, where a plain one has the
    // high half of its style.
    bool extended = bytes.size() >= 4 && bytes[2] == 0xFF && bytes[3] == 0xFF;
    // The plain header is two 4-byte styles, the control count and four coordinates: 8 + 2 + 8 =
    // 18 bytes. The extended one has version, signature, help id, two styles, count and
    // coordinates: 2 + 2 + 4 + 8 + 2 + 8 = 26.
    at = extended ? 26 : 18;  // after the fixed header of each form
    skipField();              // menu
    skipField();              // class
    std::wstring caption;
    for (unsigned c = word(); c != 0 && at <= bytes.size(); c = word()) caption += wchar_t(c);
    return caption;
}

// The same in the ANSI code page.
std::string TemplateCaption(const std::vector<unsigned char> &bytes)
{
    std::wstring wide = TemplateCaptionWide(bytes);
    char text[512] = "";
    // The length of -1 makes the conversion include the terminator, so `text` can be returned as a
    // C string. The narrow form is needed for the comparison with `LoadDialogCaption`.
    WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, text, sizeof text, nullptr, nullptr);
    return text;
}

// ---- Pages that log what they receive --------------------------------------------------------

struct Log {
    std::vector<std::string> lines;
    void Add(const std::string &line) { lines.push_back(line); }
    // Counts whole lines that are equal, not prefixes, so a search for "p1 1240" does not count
    // "p16 1240".
    int Count(const std::string &line) const
    {
        int n = 0;
        for (const std::string &l : lines) n += l == line;
        return n;
    }
};

// A page whose answers the test sets through public fields. It holds the log by reference, so the
// `Log` must be declared before the pages and outlive them.
class LoggingPage : public CSettingsPage {
public:
    LoggingPage(WORD templateId, std::string name, Log &log)
        : CSettingsPage(templateId, 0, 0), name(std::move(name)), log(log)
    {}
    bool IsVisible() override { return visible; }
    bool IsReady() override { return ready; }
    // The call is logged before the outcome is decided, so failed attempts can be counted too.
    // Success also sets `ready`, and the page then stays ready for later visits and for a reopened
    // dialog; with `prepares` false it never becomes so.
    bool Prepare() override
    {
        log.Add(name + " prepare");
        if (prepares) ready = true;
        return prepares;
    }
    bool Release() override
    {
        log.Add(name + " release");
        return true;
    }
    // The pointer leads into the page's own string and holds until `label` is changed or the page
    // is destroyed. An empty label makes the tree use the caption of the page's template.
    const char *GetTreeLabel() override { return label.c_str(); }
    const char *GetNote() override { return note.c_str(); }
    BOOL HasDefaultButton() override { return canDefault; }
    void OnCommand(UINT id, UINT) override { log.Add(name + " " + std::to_string(id)); }

    std::string name;
    Log &log;
    std::string label, note;
    bool visible = true, ready = true, prepares = true;
    BOOL canDefault = TRUE;
};

// The counterpart for the tabbed sheet, whose pages derive from `CKeyedDlg` and so need no
// readiness, label or note. Its log lines have the same form, name and command number.
class LoggingSheetPage : public CKeyedDlg {
public:
    LoggingSheetPage(WORD templateId, std::string name, Log &log)
        : CKeyedDlg(templateId, 0, 0), name(std::move(name)), log(log)
    {}
    bool IsVisible() override { return visible; }
    void OnCommand(UINT id, UINT) override { log.Add(name + " " + std::to_string(id)); }
    std::string name;
    Log &log;
    bool visible = true;
};

// The viewer's window stand-in: keeps the commands it receives.
std::vector<UINT> parentCommands;
// A window procedure has no test object to write to, so the commands go to a global vector. It
// must be emptied before each use. Only the low word, the command id, is kept; the notification
// code in the high word is dropped.
LRESULT CALLBACK ParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND) parentCommands.push_back(LOWORD(wParam));
    return DefWindowProcA(window, message, wParam, lParam);
}

class SettingsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tree and tab window classes must be registered before a dialog template that uses
        // them is instantiated, otherwise creating the dialog fails.
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_TREEVIEW_CLASSES | ICC_TAB_CLASSES};
        InitCommonControlsEx(&controls);
        orvane = LoadLibraryExA(qvtest::BinaryPathWindows("Orvane.exe").c_str(), nullptr,
                                LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(nullptr, orvane);
        WNDCLASSA wc{};
        wc.lpfnWndProc = ParentProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "SettingsTestParent";
        // The result is not checked: from the second test in the same process on, the class exists
        // already and registration fails, but the window can still be created from it.
        RegisterClassA(&wc);
        parentCommands.clear();
        parent = CreateWindowA("SettingsTestParent", "parent", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                               nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(nullptr, parent);
    }
    // Google Test calls this even when an assertion in `SetUp` has failed, so either handle may
    // still be null.
    void TearDown() override
    {
        if (parent) DestroyWindow(parent);
        if (orvane) FreeLibrary(orvane);
    }
    HMODULE orvane = nullptr;
    HWND parent = nullptr;
};

// Pages for all 28 rows on the viewer's child templates; labels "row N" except where cleared.
struct TreePages {
    explicit TreePages(Log &log)
    {
        // The five templates are dealt out in turn by row number. Row 27 gets 27 % 5 = 2, template
        // 346, which is why the tree test expects that template's caption for row 27.
        static const WORD templates[] = {345, 344, 346, 348, 317};
        for (int i = 0; i < kSettingsNodeCount; ++i) {
            pages.emplace_back(new LoggingPage(templates[i % 5], "p" + std::to_string(i), log));
            pages.back()->label = "row " + std::to_string(i);
        }
        // The table holds plain pointers, while `pages` owns the objects. A dialog given this
        // table must not outlive the `TreePages`, so the tests declare the pages before the
        // dialog.
        for (int i = 0; i < kSettingsNodeCount; ++i) table[i] = pages[size_t(i)].get();
    }
    LoggingPage &operator[](int i) { return *pages[size_t(i)]; }
    std::vector<std::unique_ptr<LoggingPage>> pages;
    CSettingsTreeDialog::PageTable table = {};
};

HTREEITEM Selected(HWND dialog) { return TreeView_GetSelection(GetDlgItem(dialog, 1021)); }

// The tree copies the text into the local buffer. If the query fails, as for a null item, the
// buffer stays empty and the result is "".
std::string ItemLabel(HWND dialog, HTREEITEM item)
{
    char text[256] = "";
    TVITEMA query{};
    query.mask = TVIF_TEXT;
    query.hItem = item;
    query.pszText = text;
    query.cchTextMax = sizeof text;
    TreeView_GetItem(GetDlgItem(dialog, 1021), &query);
    return text;
}

}  // namespace

TEST(SettingsCaptions, MatchAnIndependentReaderInBothTemplateForms)
{
    struct Module {
        std::string path;
        HMODULE handle;
    };
    char self[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, self, sizeof self);
    std::string orvanePath = qvtest::BinaryPathWindows("Orvane.exe");
    HMODULE orvane = LoadLibraryExA(orvanePath.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(nullptr, orvane);
    std::map<std::string, std::map<unsigned, std::string>> captions;
    // The test program is read through its running module and the viewer through a data-file
    // handle, so `LoadDialogCaption` is tried on both kinds of handle.
    for (const Module &module : {Module{self, GetModuleHandleA(nullptr)}, Module{orvanePath, orvane}}) {
        auto file = qvtest::ReadFileBytes(module.path);
        auto dialogs = DialogResources(file);
        // Without this check an empty map would pass, since the loop over the templates would then
        // compare nothing.
        EXPECT_GE(dialogs.size(), 4u) << module.path;
        // A Japanese user interface finds the Japanese form of a template where there is one.
        if (qvtest::JapaneseUi())
            for (auto &[id, bytes] : DialogResources(file, MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT)))
                dialogs[id] = bytes;
        for (const auto &[id, bytes] : dialogs) {
            std::string expected = TemplateCaption(bytes);
            captions[module.path][id] = expected;
            EXPECT_EQ(expected, LoadDialogCaption(module.handle, WORD(id)))
                << module.path << " template " << id;
        }
    }
    // The reader itself sees what the templates say.
    EXPECT_EQ("Plain with menu and class", captions[self][901]);
    EXPECT_EQ("Extended with menu and class", captions[self][902]);
    EXPECT_EQ("Plain without either", captions[self][903]);
    EXPECT_EQ("", captions[self][904]);
    EXPECT_EQ("Property", captions[orvanePath][326]);
    EXPECT_EQ("Settings", captions[orvanePath][329]);
    EXPECT_EQ(qvtest::UiText("Capture", u8"録画 / 保存先"), captions[orvanePath][309]) << "the UI's language";
    EXPECT_EQ("", LoadDialogCaption(orvane, 4321)) << "no such template";
    FreeLibrary(orvane);
}

// Every page and sheet dialog has a Japanese template whose caption is the page's Japanese name;
// the English ones stay the first language.
TEST(SettingsCaptions, PagesHaveJapaneseTemplates)
{
    const struct {
        unsigned id;
        const wchar_t *english, *japanese;
    } pages[] = {
        {345, L"HALYARD Settings", L"HALYARD\u8a2d\u5b9a"},
        {311, L"TV Channel", L"TV\u30c1\u30e3\u30f3\u30cd\u30eb\u767b\u9332"},
        {316, L"Video", L"\u753b\u8cea\u8a2d\u5b9a"},
        {320, L"Overlay", L"PC\u753b\u9762\u51fa\u529b"},
        {309, L"Capture", L"\u9332\u753b / \u4fdd\u5b58\u5148"},
        {310, L"MPEG Format", L"HW-MPEG\u8a2d\u5b9a"},
        {313, L"Video Position", L"\u8868\u793a\u4f4d\u7f6e"},
        {335, L"Other", L"\u305d\u306e\u4ed6"},
        {407, L"Lumio", L"Lumio\u8a2d\u5b9a"},
        {327, L"General", L"\u5168\u822c"},
        {330, L"Frequency", L"\u53d7\u4fe1\u5468\u6ce2\u6570"},
        {334, L"OSD", L"\u30c1\u30e3\u30f3\u30cd\u30eb\u8868\u793a"},
        {353, L"Progressive Filter", L"\u30d7\u30ed\u30b0\u30ec\u30c3\u30b7\u30d6\u30d5\u30a3\u30eb\u30bf"},
        {341, L"SW Encode Setting", L"SW \u30a8\u30f3\u30b3\u30fc\u30c9\u8a2d\u5b9a"},
        {336, L"HESTLE", L"HESTLE\u8a2d\u5b9a"},
    };
    auto file = qvtest::ReadFileBytes(qvtest::BinaryPathWindows("Orvane.exe"));
    auto english = DialogResources(file, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    auto japanese = DialogResources(file, MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT));
    auto first = DialogResources(file);
    for (const auto &p : pages) {
        // This must come before the lookups with `[]`, which would insert an empty template for a
        // missing id.
        ASSERT_TRUE(japanese.count(p.id)) << p.id;
        EXPECT_EQ(std::wstring(p.japanese), TemplateCaptionWide(japanese[p.id])) << p.id;
        EXPECT_EQ(std::wstring(p.english), TemplateCaptionWide(english[p.id])) << p.id;
        EXPECT_EQ(first[p.id], english[p.id]) << p.id << ": English first";
        // The same header and number of controls in both (DLGTEMPLATEEX: 18 bytes up to cDlgItems).
        ASSERT_GE(japanese[p.id].size(), 18u);
        // The 18 bytes are version, signature, help id and both styles (16) and the control count
        // (2). Position and size follow after them, so the two languages may differ in layout.
        EXPECT_TRUE(std::equal(english[p.id].begin(), english[p.id].begin() + 18, japanese[p.id].begin()))
            << p.id;
    }
    // The channel dialogs' "use the standard settings" check box in Japanese.
    auto holds = [](const std::vector<unsigned char> &bytes, const wchar_t *text) {
        std::vector<unsigned char> wanted;
        // Each character is written low byte first, as templates store UTF-16: 0x6A19 becomes 19
        // 6A. No terminator is added, so the text is also found inside a longer one.
        for (const wchar_t *c = text; *c; ++c) wanted.push_back(*c & 0xFF), wanted.push_back(*c >> 8);
        return std::search(bytes.begin(), bytes.end(), wanted.begin(), wanted.end()) != bytes.end();
    };
    for (unsigned id : {327u, 338u, 347u, 348u}) {
        EXPECT_TRUE(holds(japanese[id], L"\u6a19\u6e96\u306e\u8a2d\u5b9a\u3092\u4f7f\u7528\u3059\u308b(&S)")) << id;
        EXPECT_TRUE(holds(english[id], L"Use the standard settings (&S)")) << id;
    }
}

TEST_F(SettingsFixture, TreeRowsFollowVisibilityAndTheirParents)
{
    Log log;
    TreePages pages(log);
    pages[2].visible = false;  // the picture-quality row: its subtree goes with it
    pages[27].label = "";      // falls back to its template's caption
    // The last page shown is remembered outside the dialog object and so survives from one test to
    // the next. It is cleared here because it could otherwise point to a page of an earlier test
    // that no longer exists, and because the top row is expected only when there is no last page.
    LastSettingsPage() = nullptr;
    CSettingsTreeDialog dialog;
    dialog.SetPages(pages.table);
    HWND window = dialog.ShowModeless(orvane, parent, 0);
    ASSERT_NE(nullptr, window);
    // `IsWindowVisible` is true only when the parent windows are visible as well, so the dialog
    // must be shown before a page's visibility can be checked.
    ShowWindow(window, SW_SHOW);
    // Hiding row 2 takes rows 3 to 12 with it, though their own pages are still visible. Rows keep
    // their numbers when others are hidden, so 13 onwards are looked up as usual.
    for (int row : {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})
        EXPECT_EQ(nullptr, dialog.Node(row).item) << "row " << row;
    for (int row : {0, 1, 13, 14, 15, 16, 19, 20, 21, 22, 27})
        EXPECT_NE(nullptr, dialog.Node(row).item) << "row " << row;
    HWND tree = GetDlgItem(window, 1021);
    EXPECT_EQ(dialog.Node(0).item, TreeView_GetParent(tree, dialog.Node(13).item));
    EXPECT_EQ(dialog.Node(15).item, TreeView_GetParent(tree, dialog.Node(16).item));
    EXPECT_EQ(dialog.Node(19).item, TreeView_GetParent(tree, dialog.Node(21).item));
    EXPECT_EQ("Input", ItemLabel(window, dialog.Node(27).item)) << "caption of template 346";
    EXPECT_EQ("row 14", ItemLabel(window, dialog.Node(14).item));
    // No requested and no last page: the top row, with its page in the frame.
    EXPECT_EQ(dialog.Node(0).item, Selected(window));
    EXPECT_EQ(&pages[0], dialog.ShownPage());
    EXPECT_TRUE(IsWindowVisible(pages[0].Window()));
    EXPECT_EQ(window, GetParent(pages[0].Window()));
    // The top row cannot be collapsed; others can, and any row can be expanded. (Wine's tree
    // collapses without asking its result, so the answer is asked directly.)
    auto answer = [&](int row, UINT action) {
        NMTREEVIEWA ask{};
        ask.hdr = {tree, 1021, UINT(TVN_ITEMEXPANDINGA)};
        ask.action = action;
        ask.itemNew.hItem = dialog.Node(row).item;
        return SendMessageA(window, WM_NOTIFY, 1021, reinterpret_cast<LPARAM>(&ask));
    };
    EXPECT_EQ(TRUE, answer(0, TVE_COLLAPSE));
    EXPECT_EQ(FALSE, answer(14, TVE_COLLAPSE));
    EXPECT_EQ(FALSE, answer(0, TVE_EXPAND));
    DestroyWindow(window);
}

TEST_F(SettingsFixture, CommandsSelectRowsAndReachThePages)
{
    Log log;
    TreePages pages(log);
    pages[16].note = "(card)";
    // Row 1 has to be the odd one out: the command list below ends on it, and button 1314 is then
    // expected to be hidden.
    pages[1].canDefault = FALSE;
    LastSettingsPage() = nullptr;
    CSettingsTreeDialog dialog;
    dialog.SetPages(pages.table);
    HWND window = dialog.ShowModeless(orvane, parent, 0);
    ASSERT_NE(nullptr, window);
    ShowWindow(window, SW_SHOW);

    struct Case {
        UINT command;
        int row;
    };
    // The order matters at the end: 1282 leads to row 1 like 1243, so row 1 is left as the shown
    // and last page for the checks after the loop, with page 16 created earlier but hidden.
    for (Case c : {Case{1242, 16}, Case{1243, 1}, Case{1244, 3}, Case{1247, 4}, Case{1248, 5},
                   Case{1249, 6}, Case{1250, 10}, Case{40207, 19}, Case{40208, 20},
                   Case{40209, 21}, Case{1282, 1}}) {
        SendMessageA(window, WM_COMMAND, c.command, 0);
        EXPECT_EQ(dialog.Node(c.row).item, Selected(window)) << c.command;
        EXPECT_EQ(&pages[c.row], dialog.ShownPage()) << c.command;
        EXPECT_TRUE(IsWindowVisible(pages[c.row].Window())) << c.command;
        EXPECT_EQ(pages[c.row].Window(),
                  HWND(SendMessageA(window, WM_COMMAND, 40104, 0))) << "shown page window";
    }
    EXPECT_FALSE(IsWindowVisible(pages[16].Window())) << "pages left are hidden";
    EXPECT_EQ(&pages[1], LastSettingsPage());
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(window, 1314))) << "row 1 has no defaults";
    HWND mode = GetDlgItem(window, 1315);
    EXPECT_TRUE(IsWindowVisible(mode));
    EXPECT_FALSE(IsWindowEnabled(mode)) << "the viewer has not offered a switch";
    bool avi = true;
    dialog.canChangeMode = [] { return true; };
    dialog.savedModeIsAvi = [&avi] { return avi; };
    // The button is read only after this change of page, with both callbacks in place. Its text
    // names the mode to change to, not the saved one: saved AVI offers HW, otherwise SW.
    SendMessageA(window, WM_COMMAND, 1242, 0);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window, 1314)));
    char text[64] = "";
    GetWindowTextA(mode, text, sizeof text);
    EXPECT_TRUE(IsWindowEnabled(mode));
    EXPECT_EQ(qvtest::UiText("Change to HW-&Mode", "HWモードに変更(&M)"), text);
    avi = false;
    // Row 16 is already shown, so the test goes to row 1 and back to get another change of page
    // after `avi` has changed.
    SendMessageA(window, WM_COMMAND, 1243, 0);
    SendMessageA(window, WM_COMMAND, 1242, 0);
    GetWindowTextA(mode, text, sizeof text);
    EXPECT_EQ(qvtest::UiText("Change to SW-&Mode", "SWモードに変更(&M)"), text);

    // Page commands go to the page shown only.
    for (UINT id : {1044u, 1231u, 1232u, 1261u, 1270u, 1314u}) {
        SendMessageA(window, WM_COMMAND, id, 0);
        EXPECT_EQ(1, log.Count("p16 " + std::to_string(id))) << id;
        EXPECT_EQ(0, log.Count("p1 " + std::to_string(id))) << id;
    }
    SendMessageA(window, WM_COMMAND, 40109, 0);
    SendMessageA(window, WM_COMMAND, 40154, 0);
    // Pumping lets commands that were posted rather than sent arrive as well. The exact comparison
    // also shows that none of the earlier commands was passed up to the parent.
    qvtest::PumpMessagesFor(50);
    EXPECT_EQ((std::vector<UINT>{40109, 40154}), parentCommands);

    // Forces the painting to happen now, because the next check counts pixels of one colour as
    // they appear on the screen.
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    qvtest::PumpMessagesFor(100);
    EXPECT_GT(qvtest::ShownPixels(GetDlgItem(window, 1245), 0xFFFEF5), 20) << "caption text and marker";
    std::string shot = qvtest::OutputPathWindows("viewer_settings_tree.png");
    EXPECT_TRUE(qvtest::Screenshot(shot)) << shot;
    DestroyWindow(window);
}

TEST_F(SettingsFixture, FailedPrepareKeepsTheOldPageAndItsRow)
{
    Log log;
    TreePages pages(log);
    // The two pages differ only in the outcome: both start unready, but 19 becomes ready when
    // asked and 20 refuses.
    pages[19].ready = false;  // prepares
    pages[20].ready = false;
    pages[20].prepares = false;
    LastSettingsPage() = nullptr;
    CSettingsTreeDialog dialog;
    dialog.SetPages(pages.table);
    HWND window = dialog.ShowModeless(orvane, parent, 0);
    ASSERT_NE(nullptr, window);
    ShowWindow(window, SW_SHOW);
    SendMessageA(window, WM_COMMAND, 1242, 0);  // row 16
    SendMessageA(window, WM_COMMAND, 40208, 0);  // row 20: its Prepare fails
    // Page 16 is released even though the switch then fails, and it is shown again afterwards. The
    // later successful switch brings the count to 2.
    EXPECT_EQ(1, log.Count("p16 release"));
    EXPECT_EQ(1, log.Count("p20 prepare"));
    EXPECT_EQ(&pages[16], dialog.ShownPage());
    EXPECT_TRUE(IsWindowVisible(pages[16].Window()));
    EXPECT_EQ(nullptr, pages[20].Window()) << "never created";
    EXPECT_EQ(dialog.Node(16).item, Selected(window)) << "the tree is back on the page shown";

    SendMessageA(window, WM_COMMAND, 40207, 0);  // row 19 prepares
    EXPECT_EQ(2, log.Count("p16 release"));
    EXPECT_EQ(&pages[19], dialog.ShownPage());
    EXPECT_EQ(dialog.Node(19).item, Selected(window));
    DestroyWindow(window);

    // Reopened: the last page comes back; a requested page that is not ready gives way to
    // "Time Shifting".
    CSettingsTreeDialog again;
    again.SetPages(pages.table);
    window = again.ShowModeless(orvane, parent, 0);
    EXPECT_EQ(&pages[19], again.ShownPage());
    DestroyWindow(window);
    // Page 5 would succeed if prepared, since `prepares` is still true, yet row 13 is expected.
    // Row 13 also wins over the remembered page 19.
    pages[5].ready = false;
    again.requestedPage = &pages[5];
    window = again.ShowModeless(orvane, parent, 0);
    EXPECT_EQ(&pages[13], again.ShownPage());
    DestroyWindow(window);
}

TEST_F(SettingsFixture, UpdateOkAndCancelReachEveryCreatedPage)
{
    // Each round builds its own log and pages, but `SetUp` runs only once for both, so the last
    // page and the parent's commands are cleared by hand.
    for (UINT close : {1240u, 1241u}) {
        Log log;
        TreePages pages(log);
        LastSettingsPage() = nullptr;
        parentCommands.clear();
        CSettingsTreeDialog dialog;
        dialog.SetPages(pages.table);
        HWND window = dialog.ShowModeless(orvane, parent, 0);
        ASSERT_NE(nullptr, window);
        // Together with row 0, created on opening, these two commands make pages 0, 16 and 1 the
        // only ones with windows. Page 5 stands for the rest, which must hear nothing.
        SendMessageA(window, WM_COMMAND, 1242, 0);
        SendMessageA(window, WM_COMMAND, 1243, 0);
        SendMessageA(window, WM_COMMAND, 1003, 0);  // "Update": apply, stay open
        EXPECT_TRUE(IsWindow(window));
        for (int row : {0, 1, 16}) EXPECT_EQ(1, log.Count("p" + std::to_string(row) + " 1240")) << row;
        EXPECT_EQ(0, log.Count("p5 1240")) << "never shown";
        // Cancelling is sent as the standard IDCANCEL, while the pages are expected to hear it as
        // 1241.
        SendMessageA(window, WM_COMMAND, close == 1241 ? IDCANCEL : close, 0);
        EXPECT_FALSE(IsWindow(window)) << close;
        std::string sent = " " + std::to_string(close);
        // In the OK round each created page has 1240 twice, once from "Update" and once from
        // closing. In the cancel round 1241 comes once.
        for (int row : {0, 1, 16}) EXPECT_EQ(close == 1240 ? 2 : 1, log.Count("p" + std::to_string(row) + sent)) << close;
        EXPECT_EQ(0, log.Count("p5" + sent));
        qvtest::PumpMessagesFor(50);
        EXPECT_EQ(std::vector<UINT>{40103}, parentCommands) << "the viewer hears of the end";
    }
}

TEST_F(SettingsFixture, SheetShowsVisiblePagesOnTabsAndClosesThem)
{
    Log log;
    LoggingSheetPage a(346, "a", log), b(348, "b", log), c(317, "c", log), d(344, "d", log);
    b.visible = false;
    CSettingsSheet sheet;
    // With only a hidden page to show, no window is created, and the sheet can still be opened
    // normally afterwards.
    EXPECT_EQ(nullptr, sheet.OpenPages(orvane, parent, nullptr, &b, nullptr, nullptr, true));
    EXPECT_EQ(nullptr, sheet.Window());
    HWND window = sheet.OpenPages(orvane, parent, &a, &b, &c, nullptr, true);
    ASSERT_NE(nullptr, window);
    EXPECT_EQ(2, sheet.Count());
    EXPECT_EQ(2, TabCtrl_GetItemCount(sheet.Tab()));
    char text[64] = "";
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    // Hidden page b takes no tab, so index 1 is page c with template 317, not the second page
    // passed in.
    SendMessageA(sheet.Tab(), TCM_GETITEMA, 1, reinterpret_cast<LPARAM>(&item));
    EXPECT_EQ(qvtest::UiText("OSD", u8"チャンネル表示"), text) << "the template's caption";
    EXPECT_NE(nullptr, sheet.PageWindow(0));
    EXPECT_EQ(nullptr, sheet.PageWindow(1)) << "created on first selection";
    TabCtrl_SetCurSel(sheet.Tab(), 1);
    // Setting the selection by message does not make a tab control notify its parent, so the
    // notification is sent by hand.
    NMHDR change{sheet.Tab(), 1258, UINT(TCN_SELCHANGE)};
    SendMessageA(window, WM_NOTIFY, 1258, reinterpret_cast<LPARAM>(&change));
    EXPECT_EQ(1, sheet.Current());
    EXPECT_TRUE(IsWindowVisible(sheet.PageWindow(1)));
    EXPECT_FALSE(IsWindowVisible(sheet.PageWindow(0)));
    SendMessageA(window, WM_COMMAND, 1314, 0);
    EXPECT_EQ(1, log.Count("c 1314"));
    EXPECT_EQ(0, log.Count("a 1314"));

    // Refilled while open: the old pages hear 2, never 1240.
    EXPECT_EQ(window, sheet.OpenPages(orvane, parent, &d, nullptr, nullptr, nullptr, false));
    EXPECT_EQ(1, log.Count("a 2"));
    EXPECT_EQ(1, log.Count("c 2"));
    EXPECT_EQ(0, log.Count("a 1240") + log.Count("c 1240"));
    EXPECT_EQ(1, sheet.Count());
    EXPECT_EQ(0, sheet.Current());
    // Confirming reaches the new page d and closes the sheet.
    SendMessageA(window, WM_COMMAND, 1240, 0);
    EXPECT_EQ(1, log.Count("d 1240"));
    EXPECT_FALSE(IsWindow(window));
}
