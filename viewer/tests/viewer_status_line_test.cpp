// Status lines to a requester: cut to their bound, and never waiting on a hung requester.
#include "StatusLine.h"
#include "TestKit.h"
#include <gtest/gtest.h>

#include <string>

namespace {

// Holds the raw bytes of the last message, terminator included, so its size is the text length
// plus one.
std::string Received;
DWORD ReceivedCode = 0;

LRESULT CALLBACK RequesterProc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    if (m == WM_COPYDATA) {
        auto *cds = reinterpret_cast<const COPYDATASTRUCT *>(lp);
        ReceivedCode = DWORD(cds->dwData);
        // Copied at once, because the sender's data is valid only while WM_COPYDATA is being
        // handled.
        Received.assign(static_cast<const char *>(cds->lpData), cds->cbData);
        return 1;
    }
    return DefWindowProcA(w, m, wp, lp);
}

HWND MakeRequester()
{
    return qvtest::MakeMessageWindow("StatusLineRequester", RequesterProc);
}

struct HungThread {
    HWND window = nullptr;
    HANDLE made = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
};

DWORD WINAPI HungRequester(void *p)
{
    auto *h = static_cast<HungThread *>(p);
    // Made on this thread, so messages sent to the window wait until this thread handles them.
    h->window = MakeRequester();
    SetEvent(h->made);
    WaitForSingleObject(h->release, 20000);  // never pumps its messages meanwhile
    DestroyWindow(h->window);
    return 0;
}

TEST(StatusLine, BoundedAndNeverHangs)
{
    HWND requester = MakeRequester();
    ASSERT_TRUE(requester);
    std::string longText(5000, 'x');
    // The window belongs to the calling thread, so a sent message reaches RequesterProc without a
    // message loop.
    EXPECT_TRUE(SendStatusLine(requester, nullptr, longText.c_str(), 2000));
    EXPECT_EQ(4u, ReceivedCode);
    ASSERT_EQ(kMaxStatusLine + 1, Received.size());
    EXPECT_EQ('\0', Received.back());
    EXPECT_TRUE(SendStatusLine(requester, nullptr, "Recording started", 2000));
    EXPECT_STREQ("Recording started", Received.c_str());
    EXPECT_FALSE(SendStatusLine(nullptr, nullptr, "x", 100));
    DestroyWindow(requester);

    HungThread hung;
    HANDLE thread = CreateThread(nullptr, 0, HungRequester, &hung, 0, nullptr);
    // hung.window may be read only after this event.
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(hung.made, 5000));
    DWORD start = GetTickCount();
    EXPECT_FALSE(SendStatusLine(hung.window, nullptr, "to a hung requester", 300));
    // Unsigned subtraction stays right when the tick count wraps; 3000 ms leaves slack over the
    // 300 ms timeout.
    EXPECT_LT(GetTickCount() - start, 3000u) << "the sender gave up";
    SetEvent(hung.release);
    // The thread uses hung, which lives on this stack, so it is awaited before the scope ends.
    WaitForSingleObject(thread, 10000);
    CloseHandle(thread);
}

}  // namespace
