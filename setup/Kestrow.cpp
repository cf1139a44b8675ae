// Channel-table converter: no window, run once by the installation.
#include "ChannelTable.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    return KestrowMain();
}
