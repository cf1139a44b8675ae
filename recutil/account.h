// The account under which schedule jobs run, kept under the settings section "Scheduler".
#pragma once
#include <string>

namespace brakel {
// The password is kept with the platform's per-user data protection ("uaps", REG_BINARY);
// a value stored in the earlier form (every byte increased by one) is still read.
bool ReadSchedulerAccount(std::string *account, std::string *password);
bool WriteSchedulerAccount(const std::string &account, const std::string &password);
}  // namespace brakel
