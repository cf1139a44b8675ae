// Reservations: an AgentProgram as a schedule parameter file and item record, the program list
// built from the schedule items of the next seven days, the station aliases.
#pragma once
#include <ctime>
#include <string>
#include "brakel_import.h"
#include "module.h"

namespace zelmot {

// Long name (as in the station list) for a short name, empty when the table has none.
std::string LongNameOf(const std::string &shortName);
// The station to reserve: the name itself when listed, else the listed long name of its
// alias; empty when neither is listed (the reservation is refused).
std::string ResolveStation(const std::string &name);
// The name when it is in the station list, else the first default station.
std::string ListStation(const std::string &name);
// Equal names, or listed is a long name whose short name equals given.
bool StationsMatch(const std::string &listed, const std::string &given);

// True when the card has a TV preset channel of that name (compared without case).
bool HasPresetChannel(const std::string &station);

// Fills block (account and password: caller's 1024-byte buffers) and writes the parameter
// file for the program. 0 when the program's end has passed; start and end are cut to minutes.
int WriteReservation(AgentProgram *program, const char *paramFile, bool withTemplate,
                     ScheduleItemBlock *block);
// Replaces the module's program list with the reservations of the next seven days.
void BuildProgramList();

// Time helpers between seconds since 1970 (UTC) and local SYSTEMTIME.
SYSTEMTIME LocalOf(time_t t);
time_t TimeOfLocal(const SYSTEMTIME &local);

}  // namespace zelmot
