/*
 * Sets up interface tests: one table name per process, the library opened on it once, a new
 * simulated card per call.
 */
#include "YarnelTestUtil.h"
#include "ClientTable.h"
#include <cstdlib>

std::string TestTableName()
{
    static std::string name;
    if (name.empty()) {
        // The name is cached, so the variable must be set before the first call.
        const char *given = std::getenv("YARNEL_TEST_TABLE");
        name = given ? given : "YARNEL_TEST_" + std::to_string(GetCurrentProcessId());
    }
    return name;
}

FakeDriver &InstallFakeDriver()
{
    static bool opened = false;
    if (!opened) {
        App().Open((TestTableName() + ".MTX").c_str(), (TestTableName() + ".FMP").c_str());
        opened = true;
    }
    static FakeDriver *current = nullptr;
    FakeDriver *fresh = new FakeDriver;
    SetDriverLink(fresh);
    // The previous card is kept: threads of an ended test may still look at it.
    current = fresh;
    return *current;
}

int WaitIdle(uint32_t h)
{
    int state = 0;
    // 300 polls 50 ms apart make the 15 s; on timeout the caller gets a state other than 3.
    for (int i = 0; i < 300; ++i) {
        ENC_Get_Status(h, &state);
        if (state == 3) break;
        Sleep(50);
    }
    return state;
}
