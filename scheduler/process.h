// The scheduler process: command line, forwarding to a running scheduler, the window-message
// table other programs use, and the resident loop.
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>

namespace halvik {

struct SchedulerCommand {
    bool test = false, list = false, add = false, guideUrl = false;
    std::string file;
    bool hasId = false;
    int id = -1;
    bool capture = false, halyard = false, overlay = false, mute = false, halvor = false;
};

#pragma pack(push, 1)
struct SchedulerCommandWire {  // 36 bytes
    uint8_t test, list, add, guideUrl;
    uint8_t reserved1[16];
    uint8_t hasId;
    uint8_t reserved2[3];
    int32_t id;
    uint8_t capture, halyard, overlay, mute, halvor;
    uint8_t reserved3[3];
};
struct PowerActionRequest {  // 8 bytes
    int32_t action;
    int32_t seconds;
};
#pragma pack(pop)
static_assert(sizeof(SchedulerCommandWire) == 36, "SchedulerCommandWire");
static_assert(sizeof(PowerActionRequest) == 8, "PowerActionRequest");

void ParseCommandLine(const char *text, SchedulerCommand *command);
SchedulerCommandWire ToWire(const SchedulerCommand &command);

// A text record of WM_COPYDATA 1 or 4: at most cbData bytes, up to the first zero.
std::string CopyDataText(const COPYDATASTRUCT *data);
// Requests that act (jobs, power actions) are filtered to the suite's own programs: the
// sender names one of its windows in wParam, and that window's process runs a program from the
// scheduler's or the card software's folder. A filter against naive senders, not proof: the
// sender chooses what wParam names.
bool SenderIsSuiteProgram(HWND senderWindow);

// The scheduler window's WM_COPYDATA table: 0 test acknowledgement, 1 iEPG file, 3 job,
// 4 log line, 301 power request. Jobs and power requests only from the suite's programs.
LRESULT HandleSchedulerCopyData(HWND window, WPARAM wParam, const COPYDATASTRUCT *data);

// The account test job's acknowledgement (WM_COPYDATA 0 with 1) to the running scheduler.
void ClearTestAcknowledgement();
bool TestAcknowledged();

// Result file of an item: "%s%04u%02u%02u-%02u%02u.par" in the result folder, [RESULT] KOVCODE.
bool WriteResultFile(const SYSTEMTIME &start, int code);

}  // namespace halvik
