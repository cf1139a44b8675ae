/*
 * Holds one current input and one current channel for the whole module in atomics, and maps an
 * input and channel to a tone frequency.
 */
#include "KovCapture.h"
#include <atomic>

namespace {
std::atomic<int> g_input{kKovInputTuner};
std::atomic<int> g_channel{1};
}  // namespace

int KovInput()
{
    return g_input;
}
int KovChannel()
{
    return g_channel;
}
void KovSetInput(int input)
{
    g_input = input;
}
void KovSetChannel(int channel)
{
    g_channel = channel;
}

double KovToneHz(int input, int channel)
{
    switch (input) {
    case kKovInputComposite: return 1000.0;
    case kKovInputSVideo: return 1500.0;
    // Channel 1 gives 3012 Hz.
    default: return 3000.0 + 12.0 * channel;
    }
}
