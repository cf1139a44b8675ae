// The power action after the last job goes through the power seam: the right call per action,
// its log line, and the privilege around it.
#include <gtest/gtest.h>
#include "ManagerTexts.h"
#include <string>
#include <vector>
#include "MainFrame.h"
#include "PowerSeam.h"
#include "TestKit.h"

namespace {

// Writes each call down as a short text, so that a test can compare order and arguments in one
// list while the machine keeps running.
class RecordingSeam : public IPowerSeam {
public:
    std::vector<std::string> calls;
    bool powerFails = false;
    bool SetSystemPower(bool suspend) override
    {
        calls.push_back(suspend ? "suspend" : "hibernate");
        // The error code is set just before the failing return, so the caller can fetch it with
        // GetLastError.
        if (powerFails) SetLastError(ERROR_NOT_SUPPORTED);
        return !powerFails;
    }
    bool EndSession(UINT flags) override
    {
        calls.push_back("end " + std::to_string(flags));
        return true;
    }
    void EnableShutdownPrivilege(bool enable) override
    {
        calls.push_back(enable ? "privilege on" : "privilege off");
    }
};

// Puts the seam in place for one scope. It must be declared after the seam object: it is then
// destroyed first, and the pointer is taken back while the object still lives.
struct SeamScope {
    explicit SeamScope(IPowerSeam *s) { SetPowerSeam(s); }
    ~SeamScope() { SetPowerSeam(nullptr); }
};

}  // namespace

TEST(PowerAction, EachActionThroughTheSeam)
{
    // The number after "end" is the flags value in decimal, as EndSession above writes it down.
    struct Case {
        int action;
        const char *call;
        unsigned line;
    } cases[] = {
        {0, "hibernate", IDS_HIBERNATE}, {1, "suspend", IDS_SUSPEND},
        {2, "end 2", IDS_REBOOT},     // EWX_REBOOT
        {3, "end 1", IDS_SHUTDOWN},   // EWX_SHUTDOWN
        {4, "end 8", IDS_POWEROFF},  // EWX_POWEROFF
        {5, "end 0", IDS_LOGOFF},    // EWX_LOGOFF
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.action);
        RecordingSeam seam;
        SeamScope scope(&seam);
        std::string dir = qvtest::FreshDirWindows("power");
        CRecordingLog log(dir);
        log.Open();
        EXPECT_TRUE(CarryOutPowerAction(log, c.action, true));
        log.Close();
        ASSERT_EQ(3u, seam.calls.size());
        EXPECT_EQ("privilege on", seam.calls[0]);
        EXPECT_EQ(c.call, seam.calls[1]);
        EXPECT_EQ("privilege off", seam.calls[2]);
        std::string text = qvtest::ReadFileText(dir + "GRENLORC.LOG");
        // The comparison takes in everything after the 14 characters of the stamp, so the action's
        // line must be the only entry.
        EXPECT_EQ(Text(c.line) + "\r\n", text.substr(14));
    }
}

TEST(PowerAction, FailureIsLoggedAndUnknownActionsDoNothing)
{
    RecordingSeam seam;
    seam.powerFails = true;
    SeamScope scope(&seam);
    std::string dir = qvtest::FreshDirWindows("power_fail");
    CRecordingLog log(dir);
    log.Open();
    EXPECT_FALSE(CarryOutPowerAction(log, 1, true));
    EXPECT_FALSE(CarryOutPowerAction(log, 6, true));
    EXPECT_FALSE(CarryOutPowerAction(log, -1, false));
    log.Close();
    // The list ends with the failed call, and the actions 6 and -1 add nothing to it, not even a
    // change of the privilege.
    EXPECT_EQ((std::vector<std::string>{"privilege on", "suspend"}), seam.calls);
    std::string text = qvtest::ReadFileText(dir + "GRENLORC.LOG");
    // The line of the action is logged although it fails, and a result entry is logged too.
    EXPECT_NE(std::string::npos, text.find(Text(IDS_SUSPEND) + "\r\n"));
    EXPECT_NE(std::string::npos, text.find(Text(IDS_RESULT))) << text;
}
