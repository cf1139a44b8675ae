// The simulated receiver of the remote control. No HID receiver exists under Wine: with the
// environment variable VELT_SIMULATOR set (and not "0") the manager's HID access comes from here.
// "1" gives the defaults; otherwise a list "key=value;...":
//   pipe     name of the pipe that carries the input reports (TamselVelt): \\.\pipe\<pipe>
//   pages    usage page of each HID interface in enumeration order ("12"); every interface has
//            the receiver's vendor and product id, so "1,12" puts a keyboard collection first
//   vendor   vendor id of the interfaces (the build's receiver vendor id)
//   product  product id of the interfaces (0x0401)
//   length   input report length (8)
//   maker    manufacturer string of the interfaces ("Quorvex")
//   name     product string of the interfaces ("Oskel-1", a receiver the setup library knows)
//   fault    readfail (every read refused at once with a passing error) or readgone (refused
//            with "device not connected")
// A report is one message on the pipe; VeltReportFeed serves the pipe.
#pragma once
#include <windows.h>
#include <string>
#include <vector>

// Reads refused so far by the readfail/readgone faults (counts every refused call).
LONG VeltSimRefusedReads();
// Forgets the parsed setting so that the next access reads VELT_SIMULATOR again.
void VeltSimReset();

// The other end: serves \\.\pipe\<name> to any number of readers and writes reports to all.
class VeltReportFeed {
public:
    explicit VeltReportFeed(const std::string &pipeName);
    ~VeltReportFeed();
    VeltReportFeed(const VeltReportFeed &) = delete;
    VeltReportFeed &operator=(const VeltReportFeed &) = delete;
    // Waits until at least one reader is connected.
    bool WaitForReader(DWORD timeoutMs);
    // One report of length bytes (report id 0, the button code in byte 5) to every reader;
    // the number of readers it reached.
    int SendButton(BYTE code, DWORD length = 8);
    int SendReport(const std::vector<BYTE> &report);
    // Drops every reader (as an unplugged receiver).
    void DisconnectAll();
    int Readers();

private:
    static DWORD WINAPI AcceptThread(void *self);
    HANDLE NewInstance();
    std::string path;
    HANDLE stop;
    HANDLE thread;
    HANDLE waiting;  // the instance made by the constructor, until the accept thread takes it
    HANDLE connected;  // manual reset: set while a reader is connected
    // Guards readers.
    CRITICAL_SECTION readersLock;
    std::vector<HANDLE> readers;
};
