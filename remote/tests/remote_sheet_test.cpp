// The settings sheet and the test dialog of a running Tamsel.exe, driven through their controls
// under the test display: what OK stores (read back from here, outside the manager), what cancel
// throws away, the assignment dialog, presets, and screenshots of the windows.
#include "../Resource.h"
#include "TamselProcess.h"
#include <commctrl.h>

namespace {
using tamseltest::TamselProcess;

class TamselSheet : public TamselProcess {
protected:
    // Opens the sheet through its tray command; the sheet and its profiles page.
    void OpenSheet()
    {
        PostMessageA(window, WM_COMMAND, 40005, 0);
        ASSERT_TRUE(qvtest::WaitUntil(
            [&] {
                // Shown: its first page's opening is done.
                sheet = FindWindowA("#32770", "Quorvex RC Manager");
                return sheet && IsWindowVisible(sheet) && (page = PageWith(IDC_SLOT)) != nullptr &&
                       ListView_GetItemCount(GetDlgItem(page, IDC_ASSIGN_LIST)) == 56;
            },
            tamseltest::kStartMs));
    }
    // The page of the sheet that holds control id.
    HWND PageWith(int id)
    {
        for (HWND child = GetWindow(sheet, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
            if (GetDlgItem(child, id)) return child;
        return nullptr;
    }
    // The top-level dialog that holds control id.
    static HWND DialogWith(int id)
    {
        for (HWND w = FindWindowExA(nullptr, nullptr, "#32770", nullptr); w;
             w = FindWindowExA(nullptr, w, "#32770", nullptr))
            if (GetDlgItem(w, id)) return w;
        return nullptr;
    }
    HWND Control(int id) { return GetDlgItem(page, id); }
    void Click(int id) { SendMessageA(Control(id), BM_CLICK, 0, 0); }
    void ChooseSlot(int slot)
    {
        SendMessageA(Control(IDC_SLOT), CB_SETCURSEL, slot, 0);
        SendMessageA(page, WM_COMMAND, MAKEWPARAM(IDC_SLOT, CBN_SELCHANGE), LPARAM(Control(IDC_SLOT)));
    }
    void Type(int id, const char *text)
    {
        SetWindowTextA(Control(id), text);
        SendMessageA(page, WM_COMMAND, MAKEWPARAM(id, EN_KILLFOCUS), LPARAM(Control(id)));
    }
    std::string RowText(int row)
    {
        return tamseltest::ListViewText(Control(IDC_ASSIGN_LIST), row, 1);
    }
    void SelectRow(int row)
    {
        ASSERT_TRUE(tamseltest::SelectListViewRow(Control(IDC_ASSIGN_LIST), row));
    }
    // Presses a sheet button (PSBTN_OK, PSBTN_CANCEL) and waits for the sheet to go.
    void Press(int button)
    {
        PostMessageA(sheet, PSM_PRESSBUTTON, button, 0);
        ASSERT_TRUE(qvtest::WaitUntil([&] { return !IsWindow(sheet); }, 10000));
        Settle();
    }
    // A window of the manager's process with the caption given, shown by a click that blocks.
    HWND WaitForDialog(const char *caption)
    {
        HWND found = nullptr;
        qvtest::WaitUntil([&] { return (found = FindWindowA("#32770", caption)) != nullptr; }, 10000);
        return found;
    }
    std::string Profile(const std::string &file, const char *section, const char *key)
    {
        return qvtest::WineProfileString(folder + "\\" + file, section, key);
    }
    HWND sheet = nullptr, page = nullptr;
};

TEST_F(TamselSheet, OkStoresTheSlotsAndTheOption)
{
    WriteProfile("keys.rcm", "Peer", "RcPeerKeys", {{"1", ",88,1,0,0"}, {"BACK", "BACK,0,0,0,0"}});
    SetSlot(1, "keys.rcm", "C:\\peer.exe");
    Start();
    OpenSheet();
    ASSERT_TRUE(qvtest::Screenshot(qvtest::OutputPathWindows("tamsel_sheet_profiles.png")));
    // Slot P2 shows its profile: a key with its modifier, an action in brackets.
    ChooseSlot(1);
    EXPECT_EQ("X + Shift", RowText(0));
    EXPECT_EQ("[BACK]", RowText(40));
    EXPECT_EQ("Peer", tamseltest::WindowText(Control(IDC_NAME)));
    EXPECT_TRUE(IsWindowEnabled(Control(IDC_BROWSE)));  // kind 5 has a program path
    // Slot P4 is empty: checking it makes an "Application" of kind 5.
    ChooseSlot(3);
    EXPECT_FALSE(IsWindowEnabled(Control(IDC_ASSIGN)));
    Click(IDC_USE_SLOT);
    EXPECT_TRUE(IsWindowEnabled(Control(IDC_ASSIGN)));
    EXPECT_EQ("Application", tamseltest::WindowText(Control(IDC_NAME)));
    Type(IDC_PATH, "C:\\app.exe");
    // The other page: the version and the start-up option.
    PostMessageA(sheet, PSM_SETCURSEL, 1, 0);
    HWND other = nullptr;
    ASSERT_TRUE(qvtest::WaitUntil([&] { return (other = PageWith(IDC_EXIT_NO_RECEIVER)) != nullptr; }, 5000));
    EXPECT_EQ("Version 1.0.0.0", tamseltest::WindowText(GetDlgItem(other, IDC_VERSION)));
    EXPECT_EQ(BST_CHECKED, IsDlgButtonChecked(other, IDC_EXIT_NO_RECEIVER));
    SendDlgItemMessageA(other, IDC_EXIT_NO_RECEIVER, BM_CLICK, 0, 0);
    ASSERT_TRUE(qvtest::Screenshot(qvtest::OutputPathWindows("tamsel_sheet_other.png")));
    Press(PSBTN_OK);

    EXPECT_EQ("App02.rcm", SlotValue(1, "file"));
    EXPECT_EQ("C:\\peer.exe", SlotValue(1, "path"));
    EXPECT_EQ(",88,1,0,0", Profile("App02.rcm", "Assign", "B_1"));
    EXPECT_EQ("BACK,0,0,0,0", Profile("App02.rcm", "Assign", "B_BACK"));
    EXPECT_EQ("App04.rcm", SlotValue(3, "file"));
    EXPECT_EQ("C:\\app.exe", SlotValue(3, "path"));
    EXPECT_EQ("Application", Profile("App04.rcm", "Application", "app"));
    EXPECT_EQ("", SlotValue(0, "file"));
    DWORD exitNoVelt = 7, size = sizeof exitNoVelt;
    SHGetValueA(HKEY_LOCAL_MACHINE, TAMSEL_SETTINGS_KEY, "ExitNoVelt", nullptr, &exitNoVelt, &size);
    EXPECT_EQ(0u, exitNoVelt);
}

TEST_F(TamselSheet, CancelOnEitherPageAndTheAssignmentsCancelKeepNoEdit)
{
    WriteProfile("keys.rcm", "Peer", "RcPeerKeys", {{"1", ",88,1,0,0"}});
    SetSlot(1, "keys.rcm", "C:\\peer.exe");
    Start();
    OpenSheet();
    ChooseSlot(1);
    // The assignment dialog's cancel leaves the button as it was.
    SelectRow(0);
    PostMessageA(Control(IDC_ASSIGN), BM_CLICK, 0, 0);
    HWND assign = nullptr;
    ASSERT_TRUE(qvtest::WaitUntil([&] { return (assign = DialogWith(IDC_KEY)) != nullptr; }, 10000));
    std::string caption = tamseltest::WindowText(assign);
    EXPECT_NE(std::string::npos, caption.find(" [1]")) << caption;
    ASSERT_TRUE(qvtest::Screenshot(qvtest::OutputPathWindows("tamsel_assign.png")));
    // The key list offers named keys only, the profile's key selected.
    HWND keys = GetDlgItem(assign, IDC_KEY);
    char selected[32] = "";
    SendMessageA(keys, CB_GETLBTEXT, SendMessageA(keys, CB_GETCURSEL, 0, 0), LPARAM(selected));
    EXPECT_STREQ("X", selected);
    int count = int(SendMessageA(keys, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        int key = int(SendMessageA(keys, CB_GETITEMDATA, i, 0));
        EXPECT_TRUE(key != VK_SHIFT && key != VK_CONTROL && key != VK_MENU && key != VK_LBUTTON) << key;
    }
    SendMessageA(keys, CB_SETCURSEL, 0, 0);
    SendDlgItemMessageA(assign, IDC_ALT, BM_CLICK, 0, 0);
    PostMessageA(assign, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(qvtest::WaitUntil([&] { return !IsWindow(assign); }, 5000));
    EXPECT_EQ("X + Shift", RowText(0));

    // An edit, then cancel with the other page on display: the edit is gone.
    Type(IDC_NAME, "Edited");
    Click(IDC_USE_SLOT);  // slot P2 off
    PostMessageA(sheet, PSM_SETCURSEL, 1, 0);
    ASSERT_TRUE(qvtest::WaitUntil([&] { return PageWith(IDC_EXIT_NO_RECEIVER) != nullptr; }, 5000));
    Press(PSBTN_CANCEL);
    // The manager saves its slots when it ends: what it holds is the profile before the edits.
    Stop();
    EXPECT_EQ("App02.rcm", SlotValue(1, "file"));
    EXPECT_EQ("Peer", Profile("App02.rcm", "Application", "app"));
    EXPECT_EQ(",88,1,0,0", Profile("App02.rcm", "Assign", "B_1"));
}

TEST_F(TamselSheet, PresetsAreRegisteredSetAndDeletedAndBadNamesRefused)
{
    WriteProfile("keys.rcm", "Peer", "RcPeerKeys", {{"2", ",65,0,0,0"}});
    SetSlot(0, "keys.rcm", "C:\\peer.exe");
    // A preset of a player that is not installed here (its kind from appID, case ignored).
    SHDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Ivarel\\IvarelDVR");
    std::string viewerPreset = folder + "\\playerpreset.rcm";
    ASSERT_TRUE(qvtest::WriteFileText(viewerPreset, "[Application]\r\napp=Player\r\nappID=ivareldvr\r\n"));
    ASSERT_TRUE(qvtest::SetRegistryText(HKEY_LOCAL_MACHINE, TAMSEL_PRESET_KEY, "00", viewerPreset));
    ASSERT_TRUE(qvtest::SetRegistryText(HKEY_LOCAL_MACHINE, TAMSEL_PRESET_KEY, "01", folder + "\\gone.rcm"));
    ASSERT_TRUE(qvtest::SetRegistryText(HKEY_LOCAL_MACHINE, TAMSEL_PRESET_KEY, "x1", viewerPreset));
    Start();
    OpenSheet();
    HWND presets = Control(IDC_PRESETS);
    EXPECT_EQ(1, SendMessageA(presets, LB_GETCOUNT, 0, 0));  // missing files and other names left out

    // Names that would leave the manager's folder or are no file names are refused.
    for (const char *bad : {"..\\evil", "a:b", "x/y", "..", "what?"}) {
        Type(IDC_NAME, bad);
        PostMessageA(Control(IDC_PRESET_ADD), BM_CLICK, 0, 0);
        HWND box = nullptr;
        ASSERT_TRUE(qvtest::WaitUntil([&] {
            box = FindWindowA("#32770", "Quorvex RC Manager");
            return box && box != sheet;
        }, 5000)) << bad;
        PostMessageA(box, WM_COMMAND, IDOK, 0);
        ASSERT_TRUE(qvtest::WaitUntil([&] { return !IsWindow(box); }, 5000));
        EXPECT_EQ(1, SendMessageA(presets, LB_GETCOUNT, 0, 0)) << bad;
    }
    EXPECT_EQ("<missing>", [&] {
        char data[MAX_PATH];
        DWORD size = sizeof data;
        return SHGetValueA(HKEY_LOCAL_MACHINE, TAMSEL_PRESET_KEY, "02", nullptr, data, &size)
                   ? std::string("<missing>") : std::string(data);
    }());

    // A good name: asked, then stored as the first free number (01 names a missing file but is
    // taken) with the slot's program path.
    Type(IDC_NAME, "My Peer");
    PostMessageA(Control(IDC_PRESET_ADD), BM_CLICK, 0, 0);
    HWND question = nullptr;
    ASSERT_TRUE(qvtest::WaitUntil([&] {
        question = FindWindowA("#32770", "Quorvex RC Manager");
        return question && question != sheet;
    }, 5000));
    PostMessageA(question, WM_COMMAND, IDYES, 0);
    ASSERT_TRUE(qvtest::WaitUntil([&] { return SendMessageA(presets, LB_GETCOUNT, 0, 0) == 2; }, 5000));
    std::string file = folder + "\\My Peer.rcm";
    EXPECT_EQ(",65,0,0,0", qvtest::WineProfileString(file, "Assign", "B_2"));
    char data[MAX_PATH] = "";
    DWORD size = sizeof data;
    ASSERT_EQ(0, SHGetValueA(HKEY_LOCAL_MACHINE, TAMSEL_PRESET_KEY, "02", nullptr, data, &size));
    EXPECT_EQ(file, data);
    size = sizeof data;
    ASSERT_EQ(0, SHGetValueA(HKEY_LOCAL_MACHINE, TAMSEL_PRESET_KEY, "02.path", nullptr, data, &size));
    EXPECT_STREQ("C:\\peer.exe", data);

    // The player's preset cannot be set: it is not installed.
    SendMessageA(presets, LB_SETCURSEL, 0, 0);
    PostMessageA(Control(IDC_PRESET_SET), BM_CLICK, 0, 0);
    HWND warning = nullptr;
    ASSERT_TRUE(qvtest::WaitUntil([&] {
        warning = FindWindowA("#32770", "Quorvex RC Manager");
        return warning && warning != sheet;
    }, 5000));
    PostMessageA(warning, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(qvtest::WaitUntil([&] { return !IsWindow(warning); }, 5000));

    // The new preset set on slot P3: its profile and program path, the slot in use.
    ChooseSlot(2);
    SendMessageA(presets, LB_SETCURSEL, 1, 0);
    Click(IDC_PRESET_SET);
    EXPECT_EQ(BST_CHECKED, SendMessageA(Control(IDC_USE_SLOT), BM_GETCHECK, 0, 0));
    EXPECT_EQ("My Peer", tamseltest::WindowText(Control(IDC_NAME)));
    EXPECT_EQ("C:\\peer.exe", tamseltest::WindowText(Control(IDC_PATH)));
    EXPECT_EQ("A", RowText(1));

    // Deleting the new preset removes its values and keeps its file.
    SendMessageA(presets, LB_SETCURSEL, 1, 0);
    SendMessageA(page, WM_COMMAND, MAKEWPARAM(IDC_PRESETS, LBN_SELCHANGE), LPARAM(presets));
    EXPECT_TRUE(IsWindowEnabled(Control(IDC_PRESET_DELETE)));
    Click(IDC_PRESET_DELETE);
    EXPECT_EQ(1, SendMessageA(presets, LB_GETCOUNT, 0, 0));
    size = sizeof data;
    EXPECT_NE(0, SHGetValueA(HKEY_LOCAL_MACHINE, TAMSEL_PRESET_KEY, "02", nullptr, data, &size));
    EXPECT_TRUE(qvtest::FileExists(file));
    Press(PSBTN_CANCEL);
}

TEST_F(TamselSheet, TheDetailsDialogTakesAPickedWindowsClassOnly)
{
    WriteProfile("keys.rcm", "Peer", "OldClass", {});
    SetSlot(0, "keys.rcm", "C:\\peer.exe");
    StartPeer("RcPeerWindow");  // a top-level window to pick, captioned "RC Peer"
    Start();
    OpenSheet();
    PostMessageA(Control(IDC_DETAILS), BM_CLICK, 0, 0);
    HWND details = nullptr, list = nullptr;
    ASSERT_TRUE(qvtest::WaitUntil(
        [&] {
            details = DialogWith(IDC_WINDOWS);
            list = details ? GetDlgItem(details, IDC_WINDOWS) : nullptr;
            return list && IsWindowVisible(details) && ListView_GetItemCount(list) > 0;
        },
        10000));
    EXPECT_EQ("OldClass", tamseltest::WindowText(GetDlgItem(details, IDC_WINDOW_CLASS)));
    ASSERT_TRUE(qvtest::Screenshot(qvtest::OutputPathWindows("tamsel_details.png")));
    // The peer's row shows its caption; picking it takes its class and empties the caption.
    int rows = ListView_GetItemCount(list), peer = -1;
    for (int i = 0; i < rows && peer < 0; ++i)
        if (tamseltest::ListViewText(list, i, 0) == "RC Peer") peer = i;
    ASSERT_GE(peer, 0);
    SetWindowTextA(GetDlgItem(details, IDC_WINDOW_CAPTION), "typed caption");
    ASSERT_TRUE(tamseltest::SelectListViewRow(list, peer));
    SendDlgItemMessageA(details, IDC_PICK, BM_CLICK, 0, 0);
    EXPECT_EQ("RcPeerWindow", tamseltest::WindowText(GetDlgItem(details, IDC_WINDOW_CLASS)));
    EXPECT_EQ("", tamseltest::WindowText(GetDlgItem(details, IDC_WINDOW_CAPTION)));
    PostMessageA(details, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(qvtest::WaitUntil([&] { return !IsWindow(details); }, 5000));
    Press(PSBTN_OK);
    EXPECT_EQ("RcPeerWindow", Profile("App01.rcm", "Application", "class"));
    EXPECT_EQ("", Profile("App01.rcm", "Application", "caption"));
}

TEST_F(TamselSheet, TestDialogShowsTheReceiver)
{
    Start();
    PostMessageA(window, WM_COMMAND, 40003, 0);
    HWND dialog = nullptr, list = nullptr;
    ASSERT_TRUE(qvtest::WaitUntil(
        [&] {
            dialog = FindWindowA("#32770", "RC Manager");
            list = dialog ? GetDlgItem(dialog, IDC_TEST_LIST) : nullptr;
            return list && IsWindowVisible(dialog) && ListView_GetItemCount(list) == 4;
        },
        10000));
    const char *rows[4][2] = {{"Vendor", "Quorvex"},
                              {"Product", "Oskel-1"},
                              {"Vendor ID", "7a51h"},
                              {"Product ID", "0401h"}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(rows[i][0], tamseltest::ListViewText(list, i, 0));
        EXPECT_EQ(rows[i][1], tamseltest::ListViewText(list, i, 1));
    }
    ASSERT_TRUE(qvtest::Screenshot(qvtest::OutputPathWindows("tamsel_test_dialog.png")));
    // One at a time; CLOSE ends it, then it can open again.
    PostMessageA(window, WM_COMMAND, 40003, 0);
    Settle();
    EXPECT_EQ(dialog, FindWindowA("#32770", "RC Manager"));
    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(qvtest::WaitUntil([&] { return !IsWindow(dialog); }, 5000));
    PostMessageA(window, WM_COMMAND, 40003, 0);
    EXPECT_NE(nullptr, WaitForDialog("RC Manager"));
}

}  // namespace
