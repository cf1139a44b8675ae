// Driving the library's modal windows from a test: the call runs on a thread of its own, the
// test finds its windows and sends them what a person would.
#pragma once
#include <windows.h>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brakel_test {

class ModalRun {
public:
    explicit ModalRun(std::function<int()> call);
    ~ModalRun();  // waits for the call's end
    // The visible dialog window (class #32770) of the call's thread owned by owner (null: any
    // top-level one), once it shows; null after timeoutMs.
    HWND WaitForDialog(HWND owner = nullptr, unsigned timeoutMs = 10000) const;
    // True once the call returned within timeoutMs; its result in Result().
    bool WaitForEnd(unsigned timeoutMs = 10000) const;
    int Result() const { return result_; }
    DWORD ThreadId() const { return threadId_; }

private:
    std::atomic<DWORD> threadId_{0};
    std::atomic<bool> done_{false};
    std::atomic<int> result_{-1000};
    std::thread thread_;
};

// A button pressed as by the mouse (BM_CLICK), sent from the test's thread.
void Click(HWND dialog, int id);
// A track bar moved to position, reported to its dialog as the user's move (WM_HSCROLL).
void MoveSlider(HWND dialog, int id, int position);
// The common file dialog owned by owner: the name typed and Open or Save pressed.
bool ChooseFileInDialog(const ModalRun &run, HWND owner, const std::string &path);
std::string ItemText(HWND dialog, int id);
bool ItemEnabled(HWND dialog, int id);
bool ItemChecked(HWND dialog, int id);
// A screenshot of the test display kept in the test's output folder under name (".png").
void KeepScreenshot(const std::string &name);

// The library's messages to the user, seen instead of message boxes while the object lives.
class SeenMessages {
public:
    SeenMessages();
    ~SeenMessages();
    std::vector<std::string> Texts() const;
    void Clear();
    // The answer to questions (Yes/No boxes); IDOK otherwise, and by default for questions too.
    void AnswerQuestions(int answer);

private:
    static int Hook(const char *text, UINT type);
};

}  // namespace brakel_test
