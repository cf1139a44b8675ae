// The schedule list: every schedule item of the library, one row per job of the job store, with
// its start and next dates, sorting by a history of column clicks, and Delete and Property.
#pragma once
#include "BaseDlg.h"
#include "taskstore.h"
#include <string>
#include <vector>

namespace brakel {

struct ScheduleRow {
    int id = 0;
    std::string texts[8];
    std::string paramFile;
    TASK_TRIGGER trigger{};
    bool enabled = true;
};
bool operator==(const ScheduleRow &a, const ScheduleRow &b);

// The row of a job, its dates computed against now (local time).
ScheduleRow MakeScheduleRow(const TASK_TRIGGER &trigger, const std::string &comment,
                            const std::string &paramFile, int id, bool enabled,
                            const SYSTEMTIME &now);
// <0, 0, >0: a total order of the rows by one column.
int CompareScheduleRows(const ScheduleRow &a, const ScheduleRow &b, int column);
// Sort history: four key bytes, the newest lowest; low 7 bits the column, bit 7 ascending.
DWORD PushSortKey(DWORD history, int column);
void SortByKey(std::vector<ScheduleRow> *rows, BYTE key);
void ApplySortHistory(std::vector<ScheduleRow> *rows, DWORD history);
// True for a parameter file directly inside the schedule folder.
bool IsScheduleFolderFile(const std::string &path);

class CScheduleListDialog : public CBaseDlg {
public:
    enum { IDD = 3018 };
    explicit CScheduleListDialog(CTaskStore *store);
    ~CScheduleListDialog() override;
    INT_PTR Run(HWND parent);

    void OnInitDialog() override;
    void OnDestroy() override;
    void OnCommand(UINT id, UINT code) override;
    void OnNotify(UINT controlId, NMHDR *header) override;
    INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    void Refresh();

private:
    HWND List() const { return GetDlgItem(hwnd, 3028); }
    // Reads every job; the number of read results (codes other than 0 too) in *results.
    std::vector<ScheduleRow> ReadRows(bool *accessDenied, int *results);
    void ListJobs(bool accessMessage);
    void Fill(int selectId);
    int SelectedIndex() const;
    void Select(int index);
    void UpdateButtons();
    void UpdateClock();
    std::wstring JobNameOf(const ScheduleRow &row) const;
    // The add sheet in its new-item mode, or its iEPG mode for a file; a row for what it stored.
    void Add(int band, const char *iepgFile);
    void Delete();
    void Edit();
    void Property();
    void ShowCalendar();
    void Close();
    void Layout();
    void RestoreWindowRect();

    CTaskStore *store_;
    std::vector<ScheduleRow> rows_;
    DWORD sortHistory_ = 0;
    bool busy_ = false;
    bool adding_ = false;
    bool ready_ = false;
    SIZE minimum_{};
    HWND calendar_ = nullptr;

    friend INT_PTR CALLBACK CalendarProc(HWND, UINT, WPARAM, LPARAM);
};

// While a schedule list is open: its Add runs for the iEPG request (on the list's thread) and the
// result is 1; else 0.
int ForwardIepgToScheduleList(int band, const char *iepgFile);

}  // namespace brakel
