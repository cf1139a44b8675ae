// The picture settings stored by the video parameter sheet, applied to the card without a
// dialog (BRAKEL_ParameterDialog with flag 0x10000000).
#pragma once

namespace brakel {

// Overlay brightness, contrast and saturation from the recorder key's base values.
void ApplyStoredOverlayParams(int client);
// The input's picture controls, volume and decoder-chip values from the recorder key of the
// card's current input (the base key when it has none).
void ApplyStoredInputParams(int client);

}  // namespace brakel
