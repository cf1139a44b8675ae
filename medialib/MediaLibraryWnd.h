// The media library window: categories on the left, the items of the chosen one on the right.
#pragma once
#include "BaseWnd.h"
#include "MediaStore.h"
#include <commctrl.h>
#include <shellapi.h>

class CMediaLibraryWnd;

// Hidden top-level window of class "MLIB_MainWindowClass"; other processes find the library
// by it. Every WM_COMMAND goes on to the library window.
class CLibraryCommandWnd : public CBaseWnd {
public:
    explicit CLibraryCommandWnd(CMediaLibraryWnd *owner) : owner(owner) {}
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    CMediaLibraryWnd *owner;
};

class CMediaLibraryWnd {
public:
    CMediaLibraryWnd();  // opens or creates the store key; no windows yet
    ~CMediaLibraryWnd();
    CMediaLibraryWnd(const CMediaLibraryWnd &) = delete;
    CMediaLibraryWnd &operator=(const CMediaLibraryWnd &) = delete;

    // The library window (hidden), or null when the dialog could not be made.
    HWND Create();
    void Destroy();

    HWND Window() const { return dialog; }
    HWND ListView() const { return list; }
    HWND CommentEdit() const { return edit; }
    HWND Tree() const { return tree; }
    HTREEITEM RootItem() const { return root; }
    CMediaStore &Store() { return store; }
    // An item under its key in the store (newKey: the first free counter first), an item from
    // its sub-key (false when it is not valid), and the play length of an item's file.
    bool StoreItem(MLIB_ITEM *item, bool newKey);
    bool LoadItem(const char *subKey, MLIB_ITEM *item, bool clearRecording);
    static void MeasureItemLength(MLIB_ITEM *item);

    int InsertMedia(MLIB_ITEM *item, BOOL isNew);
    int DeleteMediaInRec(const MLIB_ITEM *item);
    void OnCommand(int id);

    void Reload(const char *category);
    void StoreAllItems(HTREEITEM category);
    int AddRow(const MLIB_ITEM &item, int row);
    void UpdateRowTexts(int row);
    void PlayItem(int row);
    bool AddFile(const char *path);
    bool DeleteItem(int row, bool ask);
    // Takes the texts of the open comment and category boxes into their rows.
    void CommitEdits();
    // Drag and drop: the rows selected move to the category under pt (tree coordinates).
    void MoveSelectedToCategory(POINT pt);
    MLIB_ITEM *RowItem(int row) const;

    // Placement kept for "PosPL" (left, top, width, height) and "PosPL_0" (the category pane).
    static RECT placement;
    static RECT paneRect;

private:
    static INT_PTR CALLBACK MainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    static INT_PTR CALLBACK PaneProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    static int CALLBACK CompareRows(LPARAM a, LPARAM b, LPARAM self);

    INT_PTR OnMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    void OnInitDialog();
    LRESULT OnNotify(NMHDR *nm);
    LRESULT OnListNotify(NMHDR *nm);
    LRESULT OnTreeNotify(NMHDR *nm);
    void OnDropFiles(HDROP drop);
    void Layout();
    void CreateControls();
    void LoadCategories();
    void SaveCategoriesAndWidths();
    void SetRowIcon(MLIB_ITEM *item, int row);
    void SortBy(int column, bool descending);
    void UpdateSelectionFeedback();
    void BeginEditComment(int row);
    void BeginEditCategory(int row);
    void DeleteSelected();
    void NewCategory();
    bool RenameCategory(HTREEITEM item, const char *newName);
    bool CategoryExists(const char *name, HTREEITEM except);
    HTREEITEM ContextOrSelected() const;
    void CategoryName(HTREEITEM item, char *name, int size) const;
    void ImportFiles();
    void SaveAsCopy();
    void ShowRowMenu();
    void ShowTreeMenu();
    void PlayRelative(int step);
    void SelectRelative(int step);
    void FreeRows();

    bool firstLoad = true;
    HWND dialog = nullptr;
    CLibraryCommandWnd commandWnd;
    HWND categoryPane = nullptr, listPane = nullptr, tree = nullptr, list = nullptr,
         status = nullptr, rebar = nullptr, toolbar = nullptr, combo = nullptr, edit = nullptr;
    HMENU popup = nullptr;
    HTREEITEM root = nullptr, contextItem = nullptr;
    CMediaStore store;
    int lastPlayed = -1;
    int sortColumn = -1;
    bool sortDescending = false;
    int editCategoryRow = -1, editCommentRow = -1;
    HIMAGELIST images = nullptr;
    int listLeft = 0;  // left edge of the list pane in client coordinates
    bool creating = false;
    bool dragging = false;
    int dragX = -1;
    HCURSOR splitCursor = nullptr;
};

enum { COL_DATE, COL_CHANNEL, COL_CATEGORY, COL_LENGTH, COL_COMMENT, COL_COUNT };
enum { IMG_MPEG, IMG_MEDIA, IMG_NEW, IMG_MISSING, IMG_CATEGORY, IMG_CATEGORY_SEL };
