/*
 * Runs a blocking call on a second thread while the test's thread finds the windows it opens,
 * sends them button, slider and file-name messages and reads their items back. ModalRun publishes
 * the thread's id first, which WaitForDialog needs for its search, then the result and the done
 * flag once the call returns. SeenMessages gathers the texts given to the user-message hook in
 * file-wide state behind one lock, so its objects share a single list and answer.
 */
#include "dialog_driver.h"
#include "TestKit.h"
#include "userio.h"
#include <commctrl.h>
#include <cstring>

namespace brakel_test {

ModalRun::ModalRun(std::function<int()> call)
    : thread_([this, call] {
          threadId_ = GetCurrentThreadId();
          result_ = call();
          // Set after the result, so Result() is final once WaitForEnd has returned true.
          done_ = true;
      })
{
    // WaitForDialog searches by thread id, so the constructor waits up to five seconds for the new
    // thread to store it.
    qvtest::WaitUntil([this] { return threadId_ != 0; }, 5000, 1);
}

ModalRun::~ModalRun()
{
    // Blocks until the call returns, so a test has to close the call's dialogs before the object
    // goes.
    if (thread_.joinable()) thread_.join();
}

namespace {
struct Search {
    HWND owner;
    HWND found;
};
BOOL CALLBACK FindDialog(HWND w, LPARAM p)
{
    Search *s = reinterpret_cast<Search *>(p);
    char cls[16] = "";
    GetClassNameA(w, cls, sizeof cls);
    if (strcmp(cls, "#32770") != 0 || !IsWindowVisible(w)) return TRUE;
    if (s->owner && GetWindow(w, GW_OWNER) != s->owner) return TRUE;
    s->found = w;
    return FALSE;
}
}  // namespace

HWND ModalRun::WaitForDialog(HWND owner, unsigned timeoutMs) const
{
    Search s{owner, nullptr};
    qvtest::WaitUntil(
        [&] {
            s.found = nullptr;
            EnumThreadWindows(threadId_, FindDialog, reinterpret_cast<LPARAM>(&s));
            return s.found != nullptr;
        },
        timeoutMs, 20);
    return s.found;
}

bool ModalRun::WaitForEnd(unsigned timeoutMs) const
{
    return qvtest::WaitUntil([this] { return done_.load(); }, timeoutMs, 10);
}

void Click(HWND dialog, int id)
{
    SendMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0);
}

void MoveSlider(HWND dialog, int id, int position)
{
    HWND slider = GetDlgItem(dialog, id);
    SendMessageA(slider, TBM_SETPOS, TRUE, position);
    // TBM_SETPOS moves the thumb without telling the parent, so the message a drag would cause is
    // sent as well.
    SendMessageA(GetParent(slider), WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, position),
                 (LPARAM)slider);
}

bool ChooseFileInDialog(const ModalRun &run, HWND owner, const std::string &path)
{
    HWND fd = run.WaitForDialog(owner);
    if (!fd) return false;
    // The explorer-style dialog's name box (a combo box), else the old style's edit.
    if (!SetDlgItemTextA(fd, 1148, path.c_str()) && !SetDlgItemTextA(fd, 1152, path.c_str()))
        return false;
    // Posted rather than sent, so this thread goes straight on to the wait; success means the
    // dialog's window is gone.
    PostMessageA(fd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), (LPARAM)GetDlgItem(fd, IDOK));
    return qvtest::WaitUntil([&] { return !IsWindow(fd); }, 10000, 20);
}

std::string ItemText(HWND dialog, int id)
{
    char text[512] = "";
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

bool ItemEnabled(HWND dialog, int id)
{
    return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE;
}

bool ItemChecked(HWND dialog, int id)
{
    return SendMessageA(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void KeepScreenshot(const std::string &name)
{
    qvtest::PumpMessagesFor(200);
    qvtest::Screenshot(qvtest::OutputPathWindows(name + ".png"));
}

namespace {
std::mutex g_lock;
std::vector<std::string> g_texts;
int g_answer = IDOK;
}  // namespace

SeenMessages::SeenMessages()
{
    Clear();
    g_answer = IDOK;
    brakel::SetUserMessageHook(Hook);
}

SeenMessages::~SeenMessages()
{
    brakel::SetUserMessageHook(nullptr);
}

int SeenMessages::Hook(const char *text, UINT type)
{
    std::lock_guard<std::mutex> g(g_lock);
    g_texts.push_back(text);
    return (type & MB_TYPEMASK) == MB_YESNO ? g_answer : IDOK;
}

void SeenMessages::AnswerQuestions(int answer)
{
    std::lock_guard<std::mutex> g(g_lock);
    g_answer = answer;
}

std::vector<std::string> SeenMessages::Texts() const
{
    std::lock_guard<std::mutex> g(g_lock);
    return g_texts;
}

void SeenMessages::Clear()
{
    std::lock_guard<std::mutex> g(g_lock);
    g_texts.clear();
}

}  // namespace brakel_test
