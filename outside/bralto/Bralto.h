// The graphics-board utility library "Bralto.dll": one entry point "Bralto".
#pragma once
#include <windows.h>

enum : int {
    kBraltoQueryBoard = 8,  // reply: BraltoBoardReply; answers 1 while the board index exists
    kBraltoOpenClose = 12,  // no reply; opens (action 1) or closes (2) the board of that index
};

struct BraltoRequest {
    DWORD flag;     // 0 query, 1 open and close
    DWORD command;  // as the call's command
    DWORD mode;     // 2 query, 1 open and close
    DWORD board;    // board index, from 0
    DWORD action;   // open and close: 1 open, 2 close
};

struct BraltoBoardReply {
    DWORD boardId;
    DWORD kind;
    DWORD capabilities;
    char name[112];
};
static_assert(sizeof(BraltoBoardReply) == 124, "BraltoBoardReply");

typedef int(WINAPI *BraltoFn)(int command, BraltoRequest *request, int replySize, void *reply);
