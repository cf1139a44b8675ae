/* Public interface of the MPEG audio decoder core (Solvane.dll).
 *
 * Decodes MPEG-1 audio layers I, II and III and MPEG-2 low-sampling-frequency layers I, II and
 * III (ISO/IEC 11172-3, 13818-3; not the intensity stereo of the latter) into interleaved 16-bit
 * stereo PCM (mono streams are written to both channels).
 *
 * Calling convention: every export is __stdcall, exported by the ordinal given beside it.
 *
 * Decoding: the caller stages compressed bytes and calls SolvaneDecode (ordinal 7, or 6: the
 * two are the same decoder) with the address of its read pointer, the end of the staged
 * bytes, the address of its output write pointer and the output limit. The core decodes the
 * whole frames it finds in the staged bytes while the output has room for a frame's PCM,
 * advances the read pointer over the bytes it consumed (a trailing partial frame stays
 * unconsumed) and the write pointer over the PCM it wrote. Bytes that cannot start a frame
 * are skipped while the core searches for the next frame header.
 *
 * Result: 1 when bytes were consumed or PCM written; 0 with *status 0 when nothing could be
 * done (more bytes or more output room needed); 0 with *status non-zero on an error (a frame
 * whose contents cannot be decoded); the frame is then consumed. *detail receives the last
 * frame's sampling rate in Hz.
 */
#ifndef SOLVANE_H
#define SOLVANE_H

#include <stdint.h>

#if defined(_WIN32)
#define SOLVANEAPI __stdcall
#else
#define SOLVANEAPI
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SolvaneDecoder SolvaneDecoder;

enum {
    SOLVANE_ORD_CREATE = 1,
    SOLVANE_ORD_DESTROY = 2,
    SOLVANE_ORD_RESET = 3,
    SOLVANE_ORD_DECODE_HELD = 6,
    SOLVANE_ORD_DECODE = 7
};

/* Error codes left in *status. */
enum {
    SOLVANE_ERR_NONE = 0,
    SOLVANE_ERR_FRAME = 1,   /* frame header valid, its contents not decodable */
    SOLVANE_ERR_ARGUMENT = 2 /* null or inconsistent pointers */
};

SolvaneDecoder *SOLVANEAPI SolvaneCreate(void);      /* @1 */
void SOLVANEAPI SolvaneDestroy(SolvaneDecoder *dec); /* @2 */
void SOLVANEAPI SolvaneReset(SolvaneDecoder *dec);   /* @3 */
int32_t SOLVANEAPI SolvaneDecodeHeld(SolvaneDecoder *dec, const uint8_t **read, const uint8_t *end,
                                     int32_t *status, uint8_t **write, uint8_t *limit,
                                     int32_t *detail); /* @6 */
int32_t SOLVANEAPI SolvaneDecode(SolvaneDecoder *dec, const uint8_t **read, const uint8_t *end,
                                 int32_t *status, uint8_t **write, uint8_t *limit,
                                 int32_t *detail); /* @7 */

#ifdef __cplusplus
}
#endif

#endif
