// Second process of the multi-process tests: "probe H" tries to act on a client of the first
// process and exits with the number of calls that were not refused; "hold F" initialises a new
// client, writes its handle to file F and waits to be killed.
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

int main(int argc, char **argv)
{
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
