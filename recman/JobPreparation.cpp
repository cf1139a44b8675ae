/*
 * Clears the way for a recording and waits without freezing the window thread. The two waits run a
 * message loop, and the steps that close the media suite, tell the streaming server and free the
 * card use them, so the thread keeps answering messages while other programs react. Requests to
 * foreign windows are sent with a timeout, and their effect is judged afterwards by a window or an
 * answer. The mixer half looks up the speaker mute controls once, writes them on demand and puts
 * the first values back, so the lookup must come before anything is muted.
 */
#include "JobPreparation.h"
#include <mmsystem.h>
#include <cstdio>
#include <cstdint>
#include "ManagerStrings.h"

// Window procedures of this thread can run inside the wait, so a caller must expect its own state
// to have changed when it returns.
bool WaitPumping(HANDLE h, DWORD ms)
{
    DWORD start = GetTickCount();
    for (;;) {
        // The unsigned difference stays right when the tick count wraps: a start of 0xFFFFFFF0 and
        // a count of 0x10 give 0x20, that is 32 ms.
        DWORD spent = GetTickCount() - start;
        // When the time is up the object is tested once more, so one signalled while messages were
        // dispatched still counts; with ms 0 this is a plain test.
        if (spent >= ms) return WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
        DWORD r = MsgWaitForMultipleObjects(1, &h, FALSE, ms - spent, QS_ALLINPUT);
        if (r == WAIT_OBJECT_0) return true;
        // With one handle, index 1 stands for message input; a timeout or a failed wait ends here.
        if (r != WAIT_OBJECT_0 + 1) return false;
        MSG m;
        // The queue is emptied completely, because the wait wakes only for input that is new since
        // the last look, and a message left behind could sit until the next one.
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
    }
}

void SleepPumping(DWORD ms)
{
    // Unnamed and never set, so the wait below can only end by its time.
    HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    WaitPumping(never, ms);
    CloseHandle(never);
}

namespace {

// Passed through the enumeration's LPARAM: process and title go in, found comes back and stays
// null without a match.
struct PromptSearch {
    DWORD process;
    const char *title;
    HWND found;
};

BOOL CALLBACK FindPrompt(HWND w, LPARAM p)
{
    auto *s = reinterpret_cast<PromptSearch *>(p);
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    char title[128] = {};
    GetWindowTextA(w, title, sizeof title);
    // TRUE goes on to the next window, FALSE ends the enumeration at the first match. Comparing
    // the process too keeps an equally titled window of another program out.
    if (pid != s->process || lstrcmpA(title, s->title) != 0) return TRUE;
    s->found = w;
    return FALSE;
}

// Waits in steps of step ms, at most count of them, while the window exists.
void WaitWhileWindow(HWND w, DWORD step, int count)
{
    for (int i = 0; i < count && IsWindow(w); ++i) SleepPumping(step);
}

}  // namespace

bool CloseMediaSuite()
{
    HWND suite = FindWindowA("PAVILO_MAIN_CLASS", nullptr);
    if (!suite) return true;
    PromptSearch search = {0, ManagerString(IDS_MEDIA_SUITE_PROMPT), nullptr};
    GetWindowThreadProcessId(suite, &search.process);
    EnumWindows(FindPrompt, reinterpret_cast<LPARAM>(&search));
    if (search.found) {
        SetForegroundWindow(search.found);
        // The prompt gets 5 seconds (10 steps of 500 ms) to go by itself before OK is sent, then
        // up to 5 more.
        WaitWhileWindow(search.found, 500, 10);
        if (IsWindow(search.found)) {
            DWORD_PTR answer = 0;
            SendMessageTimeoutA(search.found, WM_COMMAND, IDOK, 0, SMTO_ABORTIFHUNG, 5000, &answer);
        }
        WaitWhileWindow(search.found, 1000, 5);
    }
    SetForegroundWindow(suite);
    DWORD_PTR answer = 0;
    SendMessageTimeoutA(suite, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, 5000, &answer);
    WaitWhileWindow(suite, 500, 10);
    // The window decides, not the answer to WM_CLOSE, since a suite that answered may still be
    // open.
    return !IsWindow(suite);
}

bool NotifyStreamServer()
{
    HKEY notify;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Quorvex\\Tessrik\\StreamServer\\LiveNotify", 0,
                      KEY_WRITE, &notify) != ERROR_SUCCESS)
        return false;
    DWORD all = 0xFFFFFFFF;
    for (int i = 1; i <= 8; ++i) {
        char name[16];
        snprintf(name, sizeof name, "Refresh%d", i);
        RegSetValueExA(notify, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&all), sizeof all);
    }
    RegCloseKey(notify);
    SleepPumping(1000);
    return true;
}

void RequestViewerReleaseCard(HWND sender, const std::function<void()> &closeViewer)
{
    HWND viewer = FindWindowA("Halyard_VideoWindowClass", nullptr);
    if (!viewer) return;
    HANDLE release = OpenEventA(EVENT_MODIFY_STATE, FALSE, "HALYARD_EVENT_RELEASE_HW");
    if (!release) {
        // A viewer that cannot give the card up on request ends instead.
        if (closeViewer) closeViewer();
        return;
    }
    int32_t zero = 0;
    COPYDATASTRUCT cds = {202, sizeof zero, &zero};
    DWORD_PTR answer = 0;
    SendMessageTimeoutA(viewer, WM_COPYDATA, reinterpret_cast<WPARAM>(sender),
                        reinterpret_cast<LPARAM>(&cds), SMTO_ABORTIFHUNG, 10000, &answer);
    // The answer stays 0 when the send times out, so a viewer that does not reply costs no 8
    // seconds.
    if (answer) {
        SetEvent(release);
        SleepPumping(8000);
    }
    CloseHandle(release);
}

namespace {

bool WriteMute(UINT mixer, DWORD control, DWORD channels, LONG value)
{
    MIXERCONTROLDETAILS_BOOLEAN values[8];
    // Keeps the loop inside the 8 values; a count of 1 sets all channels of the control alike.
    if (channels < 1 || channels > 8) channels = 1;
    for (DWORD i = 0; i < channels; ++i) values[i].fValue = value;
    MIXERCONTROLDETAILS d = {};
    d.cbStruct = sizeof d;
    d.dwControlID = control;
    d.cChannels = channels;
    d.cbDetails = sizeof values[0];
    d.paDetails = values;
    return mixerSetControlDetails(reinterpret_cast<HMIXEROBJ>(static_cast<UINT_PTR>(mixer)), &d,
                                  MIXER_OBJECTF_MIXER | MIXER_SETCONTROLDETAILSF_VALUE) ==
           MMSYSERR_NOERROR;
}

}  // namespace

int CSpeakerMute::Set(bool mute)
{
    // The lookup runs only while nothing is remembered. A second call with another value therefore
    // keeps the values from before the first one, which Restore needs.
    if (count_ == 0) {
        const UINT mixers = mixerGetNumDevs();
        for (UINT m = 0; m < mixers && count_ < 2; ++m) {
            MIXERCAPSA caps = {};
            if (mixerGetDevCapsA(m, &caps, sizeof caps) != MMSYSERR_NOERROR) continue;
            HMIXEROBJ object = reinterpret_cast<HMIXEROBJ>(static_cast<UINT_PTR>(m));
            for (DWORD dest = 0; dest < caps.cDestinations && count_ < 2; ++dest) {
                MIXERLINEA line = {};
                line.cbStruct = sizeof line;
                line.dwDestination = dest;
                if (mixerGetLineInfoA(object, &line, MIXER_OBJECTF_MIXER |
                                                         MIXER_GETLINEINFOF_DESTINATION) !=
                        MMSYSERR_NOERROR ||
                    line.dwComponentType != MIXERLINE_COMPONENTTYPE_DST_SPEAKERS)
                    continue;
                MIXERCONTROLA control = {};
                control.cbStruct = sizeof control;
                MIXERLINECONTROLSA lc = {};
                lc.cbStruct = sizeof lc;
                lc.dwLineID = line.dwLineID;
                lc.dwControlType = MIXERCONTROL_CONTROLTYPE_MUTE;
                lc.cControls = 1;
                lc.cbmxctrl = sizeof control;
                lc.pamxctrl = &control;
                if (mixerGetLineControlsA(object, &lc, MIXER_OBJECTF_MIXER |
                                                           MIXER_GETLINECONTROLSF_ONEBYTYPE) !=
                    MMSYSERR_NOERROR)
                    continue;
                Control &c = controls_[count_];
                c.mixer = m;
                c.control = control.dwControlID;
                // A uniform control takes one value for all channels, any other one value per
                // channel of its line.
                c.channels = (control.fdwControl & MIXERCONTROL_CONTROLF_UNIFORM) ? 1 : line.cChannels;
                if (c.channels < 1 || c.channels > 8) c.channels = 1;
                MIXERCONTROLDETAILS_BOOLEAN now[8] = {};
                MIXERCONTROLDETAILS d = {};
                d.cbStruct = sizeof d;
                d.dwControlID = c.control;
                d.cChannels = c.channels;
                d.cbDetails = sizeof now[0];
                d.paDetails = now;
                // The slot counts only after its value was read; on failure count_ stays and the
                // next control found reuses the slot, so Restore writes no value that was not
                // read.
                if (mixerGetControlDetailsA(object, &d, MIXER_OBJECTF_MIXER |
                                                            MIXER_GETCONTROLDETAILSF_VALUE) !=
                    MMSYSERR_NOERROR)
                    continue;
                // The first channel's value stands for the whole control, as WriteMute writes one
                // value to every channel.
                c.value = now[0].fValue;
                ++count_;
            }
        }
    }
    int set = 0;
    for (int i = 0; i < count_; ++i)
        if (WriteMute(controls_[i].mixer, controls_[i].control, controls_[i].channels, mute ? 1 : 0))
            ++set;
    return set;
}

void CSpeakerMute::Restore()
{
    for (int i = 0; i < count_; ++i)
        WriteMute(controls_[i].mixer, controls_[i].control, controls_[i].channels, controls_[i].value);
    // Makes a repeated call, such as the destructor's after an explicit one, write nothing, and
    // lets the next Set look the controls up afresh.
    count_ = 0;
}
