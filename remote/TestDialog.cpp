// Test dialog 101: what the receiver held says about itself.
#include "BaseDialog.h"
#include "ControlHelpers.h"
#include "Receiver.h"
#include "Resource.h"
#include "Tamsel.h"
#include <commctrl.h>
#include <cstdio>

HWND TestDialog = nullptr;

namespace {
class CTestDialog : public CBaseDialog {
public:
    explicit CTestDialog(HINSTANCE module) : CBaseDialog(IDD_TEST, module) {}

    void OnInitDialog() override
    {
        // The control exists by now because the base class calls this hook with hwnd set, so the
        // columns and rows can be filled in directly.
        HWND list = GetDlgItem(hwnd, IDC_TEST_LIST);
        ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT);
        COLORREF face = GetSysColor(COLOR_BTNFACE);
        ListView_SetBkColor(list, face);
        // Cells paint their text on a background of their own, so the list colour alone would
        // leave differently coloured strips behind the words.
        ListView_SetTextBkColor(list, face);
        RECT client;
        GetClientRect(list, &client);
        LVCOLUMNA column = {};
        column.mask = LVCF_WIDTH | LVCF_TEXT;
        // pszText is declared non-const, though inserting a column only reads the text; hence the
        // cast.
        column.pszText = const_cast<char *>("");
        column.cx = 120;
        ListView_InsertColumn(list, 0, &column);
        // The second column takes what the first leaves: a client width of 300 gives 300 - 120 =
        // 180. Mask and text are reused from the first insertion.
        column.cx = client.right - 120;
        ListView_InsertColumn(list, 1, &column);

        char vendor[256] = "", product[256] = "", vendorId[16], productId[16];
        if (const ReceiverDevice *d = Receiver.device) {
            IHidAccess *hid = ReceiverHidAccess();
            wchar_t wide[256] = L"";
            // The size is in bytes, not characters. If the call fails, vendor keeps its empty
            // initial text.
            if (hid->GetManufacturerString(d->handle, wide, sizeof wide))
                WideCharToMultiByte(CP_ACP, 0, wide, -1, vendor, sizeof vendor, nullptr, nullptr);
            wide[0] = 0;
            if (hid->GetProductString(d->handle, wide, sizeof wide))
                WideCharToMultiByte(CP_ACP, 0, wide, -1, product, sizeof product, nullptr, nullptr);
            // Four hex digits at least, zero-padded, then an h: 0x46d becomes "046dh".
            snprintf(vendorId, sizeof vendorId, "%04xh", d->attributes.VendorID);
            snprintf(productId, sizeof productId, "%04xh", d->attributes.ProductID);
        }
        const char *rows[4][2] = {{"Vendor", vendor},
                                  {"Product", product},
                                  {"Vendor ID", vendorId},
                                  {"Product ID", productId}};
        for (const auto &row : rows) {
            int i = AddEmptyListItem(list);
            SetListItemText(list, i, 0, row[0]);
            SetListItemText(list, i, 1, row[1]);
        }
    }
    void OnOK() override { End(IDOK); }
    void OnDestroy() override
    {
        // Clears the global handle so that no code goes on using a window that is gone.
        TestDialog = nullptr;
    }
};
}  // namespace

void OpenTestDialog(HINSTANCE instance)
{
    // One object serves every opening; its window goes with the dialog.
    static CTestDialog dialog(instance);
    TestDialog = dialog.ShowModeless(nullptr, 0);
    if (TestDialog) ShowWindow(TestDialog, SW_SHOW);
}
