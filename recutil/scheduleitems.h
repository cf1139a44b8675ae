// Schedule item records shared with the recording jobs.
#pragma once
#include "brakel.h"
#include <string>

namespace brakel {
constexpr int kScheduleVersion = 7536643;
int ReadItemSummary(const char *paramFile, ScheduleItemSummary *summary);
// Runs the account page until an account (and with needPassword a password) is given; false when
// the user declined to try again.
bool AskSchedulerAccount(std::string *account, std::string *password, bool needPassword);
}  // namespace brakel
