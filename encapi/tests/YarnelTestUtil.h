// Shared set-up of the interface tests: the simulated card and a client table of this test run.
#pragma once
#include "EncApi.h"
#include "FakeDriver.h"
#include <string>

// Names of this run's table objects; the peer process gets them on its command line.
std::string TestTableName();
// Opens the library object on the run's table and installs a fresh simulated card.
FakeDriver &InstallFakeDriver();

// Waits up to 15 s for the client to be idle again (state 3); returns the state seen last.
int WaitIdle(uint32_t h);
