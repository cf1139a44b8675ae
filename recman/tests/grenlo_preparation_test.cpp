// What the manager does around a recording: the media suite closed (its file-name prompt
// answered first), the viewer asked for the card or asked to exit, the speakers muted and
// restored.
#include <gtest/gtest.h>
#include <windows.h>
#include <mmsystem.h>
#include <atomic>
#include <string>
#include <thread>
#include <vector>
#include "JobPreparation.h"
#include "TestKit.h"

namespace {

// The order in which the stand-in windows saw what the manager sent them.
std::vector<std::string> g_seen;
// What ViewerProc returns to the request; each case sets it before its viewer thread starts.
LONG_PTR g_answer202 = 0;

// Notes the close and then really destroys the window, so that a later search by class finds
// nothing.
LRESULT CALLBACK SuiteProc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    if (m == WM_CLOSE) {
        g_seen.push_back("suite closed");
        DestroyWindow(w);
        return 0;
    }
    return DefWindowProcA(w, m, wp, lp);
}

// Only the OK command closes the prompt. The low word of wp is the control's id; the high word,
// the notification code, is not looked at.
LRESULT CALLBACK PromptProc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    if (m == WM_COMMAND && LOWORD(wp) == IDOK) {
        g_seen.push_back("prompt ok");
        DestroyWindow(w);
        return 0;
    }
    return DefWindowProcA(w, m, wp, lp);
}

LRESULT CALLBACK ViewerProc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    // The message is tested first because lp points to a COPYDATASTRUCT only for WM_COPYDATA.
    if (m == WM_COPYDATA && ((const COPYDATASTRUCT *)lp)->dwData == 202) {
        g_seen.push_back("asked for the card");
        return g_answer202;
    }
    return DefWindowProcA(w, m, wp, lp);
}

// Top-level windows made and served by a thread of their own, as another program's would be.
struct WindowsThread {
    std::atomic<bool> ready{false}, stop{false};
    std::vector<HWND> windows;
    std::thread thread;
    explicit WindowsThread(std::vector<std::pair<const char *, const char *>> classAndTitle)
    {
        thread = std::thread([this, classAndTitle] {
            // The windows have to be made on this thread: Windows delivers their messages to the
            // thread that created them, and the loop below serves that thread.
            for (auto &ct : classAndTitle)
                windows.push_back(CreateWindowExA(0, ct.first, ct.second, WS_OVERLAPPED, 0, 0, 80,
                                                  60, nullptr, nullptr, nullptr, nullptr));
            // Set only after the last window exists, so once the constructor returns all of them
            // can be found.
            ready = true;
            while (!stop) {
                MSG msg;
                while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
                // Sleeps until a message comes, but for 20 ms at most, so that a stop is noticed
                // even when no message arrives.
                MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
            }
            // A window may already have been destroyed by its own procedure, hence the check. This
            // is done here and not in the destructor because only the creating thread can destroy
            // a window.
            for (HWND w : windows)
                if (IsWindow(w)) DestroyWindow(w);
        });
        while (!ready) Sleep(5);
    }
    ~WindowsThread()
    {
        stop = true;
        thread.join();
    }
};

TEST(MediaSuite, PromptAnsweredThenTheSuiteClosed)
{
    EXPECT_TRUE(CloseMediaSuite());  // nothing runs: nothing to do
    qvtest::RegisterWindowClass("PAVILO_MAIN_CLASS", SuiteProc);
    qvtest::RegisterWindowClass("QvTestPrompt", PromptProc);
    // The list is shared by the tests, so each one starts by emptying it.
    g_seen.clear();
    WindowsThread suite({{"PAVILO_MAIN_CLASS", "PAVILO"}, {"QvTestPrompt", "file name"}});
    EXPECT_TRUE(CloseMediaSuite());
    // The order counts: the prompt is answered before the suite gets its close message.
    EXPECT_EQ((std::vector<std::string>{"prompt ok", "suite closed"}), g_seen);
    EXPECT_EQ(nullptr, FindWindowA("PAVILO_MAIN_CLASS", nullptr));
}

TEST(ViewerRelease, AViewerWithoutItsReleaseEventIsAskedToExit)
{
    qvtest::RegisterWindowClass("Halyard_VideoWindowClass", ViewerProc);
    // Without the event the viewer gets no question and the exit callback runs. With it the
    // question is sent, and the answer 0 leads neither to an exit request nor to a signalled
    // event.
    struct Case {
        bool releaseEvent;
        LONG_PTR answer;
        bool exitAsked, released;
    } cases[] = {
        {false, 0, true, false},  // cannot give the card up on request: it exits
        {true, 0, false, false},  // does not hold the card: left alone
    };
    for (const Case &c : cases) {
        // A manual-reset event stays signalled until it is reset, so a signal given during the
        // request would still be seen by the check below.
        HANDLE release = c.releaseEvent
                             ? CreateEventA(nullptr, TRUE, FALSE, "HALYARD_EVENT_RELEASE_HW")
                             : nullptr;
        g_answer202 = c.answer;
        g_seen.clear();
        bool exitAsked = false;
        {
            // The inner block joins the viewer's thread before g_seen is read, so the list is no
            // longer being written then.
            WindowsThread viewer(std::vector<std::pair<const char *, const char *>>{{"Halyard_VideoWindowClass", ""}});
            RequestViewerReleaseCard(nullptr, [&] { exitAsked = true; });
        }
        EXPECT_EQ(c.exitAsked, exitAsked) << c.releaseEvent;
        // One comparison serves both cases: with the event the list must be exactly this one
        // question, without it the list must differ.
        EXPECT_EQ(c.releaseEvent, g_seen == std::vector<std::string>{"asked for the card"});
        if (release) {
            // A timeout of 0 only looks at the state and does not wait.
            EXPECT_EQ(c.released, WaitForSingleObject(release, 0) == WAIT_OBJECT_0);
            CloseHandle(release);
        }
    }
    // No viewer: nothing is asked.
    bool exitAsked = false;
    RequestViewerReleaseCard(nullptr, [&] { exitAsked = true; });
    EXPECT_FALSE(exitAsked);
}

// The first speaker mute control's value, or -1 when there is none.
int SpeakerMuteValue()
{
    for (UINT m = 0; m < mixerGetNumDevs(); ++m) {
        MIXERLINEA line = {};
        line.cbStruct = sizeof line;
        line.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
        // With MIXER_OBJECTF_MIXER the calls take a device number in place of a handle, so no
        // mixer has to be opened or closed.
        HMIXEROBJ object = (HMIXEROBJ)(UINT_PTR)m;
        if (mixerGetLineInfoA(object, &line, MIXER_OBJECTF_MIXER | MIXER_GETLINEINFOF_COMPONENTTYPE))
            continue;
        MIXERCONTROLA control = {};
        control.cbStruct = sizeof control;
        // Asks for a single control by its type, so the answer fits in the one MIXERCONTROLA.
        MIXERLINECONTROLSA lc = {sizeof lc, line.dwLineID, {MIXERCONTROL_CONTROLTYPE_MUTE}, 1,
                                 sizeof control, &control};
        if (mixerGetLineControlsA(object, &lc, MIXER_OBJECTF_MIXER | MIXER_GETLINECONTROLSF_ONEBYTYPE))
            continue;
        MIXERCONTROLDETAILS_BOOLEAN value[8] = {};
        MIXERCONTROLDETAILS d = {};
        d.cbStruct = sizeof d;
        d.dwControlID = control.dwControlID;
        // One channel means that the control is read as a whole, and only value[0] is filled.
        d.cChannels = 1;
        d.cbDetails = sizeof value[0];
        d.paDetails = value;
        if (mixerGetControlDetailsA(object, &d, MIXER_OBJECTF_MIXER | MIXER_GETCONTROLDETAILSF_VALUE))
            continue;
        return value[0].fValue ? 1 : 0;
    }
    return -1;
}

TEST(Speakers, MutedForTheJobAndRestoredAfter)
{
    const int before = SpeakerMuteValue();
    if (before < 0) GTEST_SKIP() << "no speaker mute control in this prefix";
    // The opposite of the present state is set, so that the change can be seen whether the
    // speakers were muted or not.
    const bool target = before == 0;
    {
        CSpeakerMute speakers;
        EXPECT_GE(speakers.Set(target), 1);
        EXPECT_EQ(target ? 1 : 0, SpeakerMuteValue());
        speakers.Restore();
        EXPECT_EQ(before, SpeakerMuteValue());
        // Set again after a Restore and left that way, so that only the destructor can bring the
        // former state back.
        speakers.Set(target);
    }  // an object that goes restores too
    EXPECT_EQ(before, SpeakerMuteValue());
}

}  // namespace
