// The album editor: a modal dialog over one album (name, comment, up to 99 media files).
#pragma once
#include "albumlib.h"
#include <commctrl.h>
#include <shellapi.h>
#include <string>

class CAlbumEditDlg {
public:
    // path: the album file (empty: an album without file); a readable file is loaded.
    CAlbumEditDlg(const char *path, BOOL video, HMODULE mediaModule);
    ~CAlbumEditDlg();
    CAlbumEditDlg(const CAlbumEditDlg &) = delete;
    CAlbumEditDlg &operator=(const CAlbumEditDlg &) = delete;

    // The dialog's result (IDOK, IDCANCEL), -1 when the template is missing.
    INT_PTR DoModal(HWND parent);
    const char *AlbumPath() const { return albumPath; }
    // True after OK when the album reached its file.
    bool Written() const { return written; }

    // "album_video.$$$" or "album_audio.$$$" in the running program's folder.
    static std::string UnnamedAlbumPath(BOOL video);
    static const int kMaxRows = 99;

private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK ListProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    static int CALLBACK CompareColumn(LPARAM a, LPARAM b, LPARAM column);
    INT_PTR OnMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    void OnInitDialog();
    void OnCommand(int id);
    LRESULT OnNotify(NMHDR *nm);
    void OnTimer();
    void OnOK();
    void Layout();
    void FillControls();
    void CollectControls();
    int AddRow(const char *path, int row, const PVA_ALBUM_ENTRY *entry, bool select);
    int FileImage(const char *path);
    void RefreshCounts();
    void UpdateButtons();
    void SetChanged()
    {
        changed = true;
        UpdateButtons();
    }
    bool AskDiscard();
    void UnnamedAlbumCheck();
    void AddFromMediaModule(bool append);
    void RemoveSelected();
    void Move(bool up);
    void EditEntry();
    void OpenAlbum();
    void SaveAsAlbum();
    void EndRowDrag(POINT screen);
    std::string Text(int row, int column) const;
    void SetText(int row, int column, const char *text);
    bool KindMatches(const char *path) const;
    std::string AreaKey() const;

    HWND dlg = nullptr, list = nullptr;
    HIMAGELIST images = nullptr;
    HMODULE media;
    UINT_PTR timer = 0;
    int nextTimedRow = 0;
    PVA_ALBUM *album;
    BOOL video;
    char albumPath[MAX_PATH];
    char fileList[16384];               // buffer handed to the media module's file dialog
    RECT placement = {0, 0, 640, 460};  // left, top, width, height
    bool changed = false, moving = false, initialised = false;
    bool written = false;
    int dragRow = -1;
    HIMAGELIST dragImage = nullptr;  // the dragged row's picture while a row drag runs
    WNDPROC listBaseProc = nullptr;
};
