/*
 * Checks that the code page is 932 and that a window can be created, then prints, without
 * asserting, whether a Unix program starts.
 */
#include <gtest/gtest.h>
#include <windows.h>
int QvSmoke();
TEST(Smoke, CodePage) { EXPECT_EQ(932, QvSmoke()); HWND w = CreateWindowA("STATIC","x",WS_OVERLAPPED,0,0,10,10,0,0,0,0); EXPECT_NE(nullptr, w); DestroyWindow(w);
  STARTUPINFOA si{}; si.cb=sizeof si; PROCESS_INFORMATION pi{}; char cmd[]="/usr/bin/touch /tmp/qv_unix_launch";
  BOOL ok = CreateProcessA(nullptr, cmd, 0,0,FALSE,0,0,0,&si,&pi); printf("unix launch %d err %lu\n", ok, GetLastError()); if(ok){WaitForSingleObject(pi.hProcess,5000);} }
