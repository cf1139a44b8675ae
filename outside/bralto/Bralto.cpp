// Stand-in for the graphics-board utility library. The boards come from the environment
// variable BRALTO_BOARDS: "id:kind,id:kind,..." (hexadecimal ids, decimal kinds); none when it
// is unset. Each call is appended to the file BRALTO_LOG names, when set.
#include "Bralto.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
// A board is addressed by its position in the list, not by its id, and open lasts from one call to
// the next.
struct Board {
    DWORD id, kind;
    bool open;
};
std::vector<Board> boards;
bool loaded;

void LoadBoards()
{
    if (loaded) return;
    // Set before the variable is read, so an unset or unusable list is not tried again and later
    // changes to it have no effect.
    loaded = true;
    char text[1024];
    DWORD n = GetEnvironmentVariableA("BRALTO_BOARDS", text, sizeof text);
    // A result of at least the buffer size means the text did not fit, and nothing in the buffer
    // may be used.
    if (n == 0 || n >= sizeof text) return;
    for (char *item = std::strtok(text, ","); item; item = std::strtok(nullptr, ",")) {
        // The id ends at the colon, and a missing kind counts as 1: "1a:3,2b" gives board 0x1a of
        // kind 3 and board 0x2b of kind 1.
        char *colon = std::strchr(item, ':');
        Board b{static_cast<DWORD>(std::strtoul(item, nullptr, 16)),
                colon ? static_cast<DWORD>(std::strtoul(colon + 1, nullptr, 10)) : 1, false};
        boards.push_back(b);
    }
}

void Log(int command, const BraltoRequest *r)
{
    char path[MAX_PATH];
    DWORD n = GetEnvironmentVariableA("BRALTO_LOG", path, sizeof path);
    if (n == 0 || n >= sizeof path || !r) return;
    // Opened and closed for each call, so every line is in the file as soon as the call returns.
    if (FILE *f = std::fopen(path, "a")) {
        std::fprintf(f, "%d %lu %lu %lu %lu %lu\n", command, r->flag, r->command, r->mode,
                     r->board, r->action);
        std::fclose(f);
    }
}
}  // namespace

extern "C" int WINAPI Bralto(int command, BraltoRequest *request, int replySize, void *reply)
{
    LoadBoards();
    // Logged before any check, so refused requests appear too, except a null one, which has no
    // fields to write.
    Log(command, request);
    if (!request || request->board >= boards.size()) return 0;
    Board &b = boards[request->board];
    switch (command) {
    case kBraltoQueryBoard: {
        if (request->flag != 0 || request->mode != 2) return 0;
        // The size is checked before anything is written, so a short reply buffer is left
        // untouched.
        if (!reply || replySize < static_cast<int>(sizeof(BraltoBoardReply))) return 0;
        BraltoBoardReply r{};
        r.boardId = b.id;
        r.kind = b.kind;
        r.capabilities = b.open ? 3 : 1;
        std::snprintf(r.name, sizeof r.name, "Tarrow board %lu", request->board);
        std::memcpy(reply, &r, sizeof r);
        return 1;
    }
    case kBraltoOpenClose:
        if (request->flag != 1 || request->mode != 1) return 0;
        // Opening an open board or closing a closed one succeeds and changes nothing.
        if (request->action == 1) b.open = true;
        else if (request->action == 2) b.open = false;
        else return 0;
        return 1;
    }
    return 0;
}
