// Schedule item records shared with the recording jobs.
#pragma once
#include "brakel.h"
#include <string>

namespace brakel {
constexpr int kScheduleVersion = 7536643;
int ReadItemSummary(const char *paramFile, ScheduleItemSummary *summary);
// Runs the account page when an account (or password) is missing; false when the user declined.
// The page itself comes with the schedule sheets; until then it reports declined.
bool AskSchedulerAccount(std::string *account, std::string *password);
}  // namespace brakel
