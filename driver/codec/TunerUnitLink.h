// The codec's link to the external tuner unit: each call takes the process's unit for its
// length only (the unit keeps its own lock) and answers false (audio status -1) when the unit
// is not present and powered. It keeps no state: the switch value is the front end's.
#pragma once
#include <cstdint>

namespace zorbin {

class CVorlCodec;

class CTunerUnitLink {
public:
    explicit CTunerUnitLink(CVorlCodec &codec) : codec_(codec) {}

    bool Input(uint32_t input);
    bool Tune(long channel, uint32_t bandFlags);
    bool AudioMode(uint32_t flags);
    bool Present();
    bool Switch();  // property 0x6000000 := the tuner-unit switch
    int32_t AudioStatus();

private:
    CVorlCodec &codec_;
};

}  // namespace zorbin
