// Opening a board's kernel device: the real driver ("\\.\Kov72%02d") or, when the environment
// variable KOV72_SIMULATOR is set, the simulated card.
#pragma once
#include "Kov72Device.h"
#include <memory>

namespace zorbin {

using DevicePtr = std::unique_ptr<kov72::IDevice>;

// Board index from 0; empty when the device does not open.
DevicePtr OpenBoardDevice(unsigned index, bool ntFamily);

}  // namespace zorbin
