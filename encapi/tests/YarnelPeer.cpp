// Second process of the multi-process tests: "probe H" tries to act on a client of the first
// process and exits with the number of calls that were not refused; "hold F" initialises a new
// client, writes its handle to file F and waits to be killed; "loop ROLE MS" runs the whole client
// life over and over for MS milliseconds, as one of two programs (ROLE 0 or 1, each with its own
// callbacks), and exits with 0, or 70 when a callback of the other program or for a handle not
// held here ran, 71 when a failed initialisation left no error to read; "leave-id" takes a handle
// and exits, "leave-terminated" also initialises and terminates the client, without releasing.
#include "YarnelTestUtil.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

static void WINAPI Planted(uint32_t, uint32_t) {}
static std::vector<uint32_t> g_codes;
static void WINAPI Record(uint32_t, uint32_t code)
{
    g_codes.push_back(code);
}

// The handles this process holds now, for the callbacks' check.
static volatile LONG g_held[65];
static volatile LONG g_wrongCallbacks = 0;
static void Check(uint32_t handle, int role, int wantedRole)
{
    if (role != wantedRole || handle == 0 || handle > 64 || !g_held[handle])
        InterlockedIncrement(&g_wrongCallbacks);
}
static int g_role = 0;
static void WINAPI StatusOfRole0(uint32_t h, uint32_t)
{
    Check(h, 0, g_role);
}
static void WINAPI StatusOfRole1(uint32_t h, uint32_t)
{
    Check(h, 1, g_role);
}

static int Loop(int role, DWORD ms)
{
    g_role = role;
    EncStatusCallback mine = role ? StatusOfRole1 : StatusOfRole0;
    int silentFailures = 0;
    DWORD start = GetTickCount();
    for (unsigned n = 0; GetTickCount() - start < ms; ++n) {
        int id = 0;
        if (ENC_GET_ID(&id) != 0) continue;
        g_held[id] = 1;
        ENC_Set_Callback(id, mine, nullptr, nullptr, nullptr, nullptr);
        // Every third client asks for a board that does not exist: its initialisation fails.
        ENC_Set_Codec_Number(id, n % 3 == 0 ? 9 : 0);
        if (ENC_Initialize_Ex(id, 0, nullptr) != 0) {
            if (ENC_Get_Last_Error(id) == 0) ++silentFailures;
        } else {
            int state = 0, frames = 0;
            ENC_Get_Status(id, &state);
            ENC_Can_Record(id);
            ENC_Get_Frame_Count(id, &frames);
            ENC_Terminate(id);
        }
        ENC_RELEASE_ID(id);
        g_held[id] = 0;
    }
    if (g_wrongCallbacks) return 70;
    return silentFailures ? 71 : 0;
}

int main(int argc, char **argv)
{
    if (argc == 2 && !strcmp(argv[1], "leave-id")) {
        InstallFakeDriver();
        int id = 0;
        return ENC_GET_ID(&id) == 0 ? 0 : 52;
    }
    if (argc == 2 && !strcmp(argv[1], "leave-terminated")) {
        // A board for each peer that may run at once (boards in use are counted across them).
        InstallFakeDriver().boardFlags.assign(8, zorbin::kBoardEncoder);
        int id = 0;
        if (ENC_GET_ID(&id)) return 53;
        if (ENC_Initialize(id)) return 54;
        if (ENC_Terminate(id)) return 55;
        return 0;
    }
    if (argc == 4 && !strcmp(argv[1], "loop")) {
        InstallFakeDriver().boardFlags = {zorbin::kBoardEncoder, zorbin::kBoardEncoder};
        return Loop(atoi(argv[2]), static_cast<DWORD>(atoi(argv[3])));
    }
    if (argc < 3) return 100;
    InstallFakeDriver().boardFlags = {zorbin::kBoardEncoder, zorbin::kBoardEncoder,
                                      zorbin::kBoardEncoder, zorbin::kBoardEncoder};
    if (!strcmp(argv[1], "probe")) {
        uint32_t h = static_cast<uint32_t>(atoi(argv[2]));
        int accepted = 0, state = 0;
        accepted += ENC_Set_Callback(h, Planted, nullptr, nullptr, nullptr, nullptr) == 0;
        accepted += ENC_Set_Media(h, 2) == 0;
        accepted += ENC_Set_Codec_Number(h, 3) == 0;
        accepted += ENC_Terminate(h) == 0;
        accepted += ENC_Initialize(h) == 0;
        accepted += ENC_Init_Movie(h) == 0;
        accepted += ENC_Get_Status(h, &state) == 0;
        accepted += TUNER_SELECT_Channel(h, 3, 1, nullptr, 0) == 0;
        // Our own client works beside it, and its status callbacks run here.
        int own = 0;
        if (ENC_GET_ID(&own) || ENC_Set_Callback(own, Record, nullptr, nullptr, nullptr, nullptr) ||
            ENC_Initialize(own))
            return 50;
        ENC_Terminate(own);
        ENC_RELEASE_ID(own);
        if (g_codes != std::vector<uint32_t>{0, 1}) return 60;
        return accepted;
    }
    if (!strcmp(argv[1], "hold")) {
        int id = 0;
        if (ENC_GET_ID(&id) || ENC_Initialize(id)) return 51;
        FILE *f = fopen(argv[2], "w");
        fprintf(f, "%d\n", id);
        fclose(f);
        Sleep(60000);
        return 0;
    }
    return 101;
}
