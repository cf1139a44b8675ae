// Declarations of the ordinal exports for the library's own tests, which link the core.
#pragma once
#include "ZorbinInterface.h"
#include <windows.h>

namespace zorbin {
// A forward declaration is enough because sessions appear below only as pointers; the tests pass
// them on without needing the class layout.
class CVorlSession;
}

extern "C" {
using Sess = zorbin::CVorlSession;
using zorbin::BufferDescriptor;
using zorbin::CompletionObject;
using zorbin::RequestBlock;
// With C linkage the parameter types are not part of the symbol. Two swapped parameters of equal
// size would still link, so each line has to follow its definition exactly, WINAPI included, since
// that decides who clears the stack.
int32_t WINAPI DrvAttach();
int32_t WINAPI DrvDetach();
// The out block is a DrvBoardCount of 8 bytes, whose header reads {7, 1, 8}.
int32_t WINAPI DrvGetBoardCount(uint32_t, zorbin::DrvBoardCount *);
// Board numbers in the DrvBoardInfo block count from 1, not 0.
int32_t WINAPI DrvGetBoardInfo(uint32_t, uint32_t, zorbin::DrvBoardInfo *);
int32_t WINAPI DrvOpenSession(uint32_t, uint32_t, Sess **);
int32_t WINAPI DrvCloseSession(Sess *, uint32_t);
// While an attach is pending, the completion object's result is 1 and its slot field holds the
// pending-attach record.
int32_t WINAPI DrvAttachBoard(Sess *, uint32_t, uint32_t, CompletionObject *);
int32_t WINAPI DrvDetachBoard(Sess *);
int32_t WINAPI DrvStart(Sess *, uint32_t, uint32_t, uint32_t);
int32_t WINAPI DrvStop(Sess *, uint32_t);
int32_t WINAPI DrvCreateCompletion(Sess *, uint32_t, CompletionObject **);
int32_t WINAPI DrvFreeCompletion(Sess *, CompletionObject *);
int32_t WINAPI DrvCancelCompletion(Sess *, CompletionObject *);
// A request block is 564 bytes, 40 of them ahead of its data area.
int32_t WINAPI DrvCreateRequest(Sess *, uint32_t, RequestBlock **, CompletionObject *);
int32_t WINAPI DrvFreeRequest(Sess *, RequestBlock *);
int32_t WINAPI DrvSubmitRequest(Sess *, RequestBlock *, CompletionObject *);
int32_t WINAPI DrvGetLastRequestSerial(Sess *, uint32_t *);
int32_t WINAPI DrvQueueRequest(Sess *, RequestBlock *);
int32_t WINAPI DrvPostRequest(Sess *, RequestBlock *, RequestBlock **, CompletionObject *);
// For wait kinds other than attach, the completion object's slot is the caller's out slot, so the
// variable behind the RequestBlock pointer has to outlive a wait that is still pending.
int32_t WINAPI DrvGetCompletedRequest(Sess *, uint32_t, RequestBlock **, CompletionObject *);
int32_t WINAPI DrvCancelRequest(Sess *, uint32_t, uint32_t);
int32_t WINAPI DrvStreamControl(Sess *, uint32_t, uint32_t, uint32_t);
int32_t WINAPI DrvReadStream(Sess *, uint32_t, BufferDescriptor *);
int32_t WINAPI DrvReleaseData(Sess *, uint32_t, void **, CompletionObject *);
// The settings blocks travel as void pointers, so the compiler checks neither their type nor their
// size.
int32_t WINAPI DrvSetVideoEncodeParams(Sess *, void *);
int32_t WINAPI DrvGetVideoSettings(Sess *, void *);
int32_t WINAPI DrvSetEncodeFrameParams(Sess *, void *);
int32_t WINAPI DrvSetStreamFormat(Sess *, uint32_t, void *);
int32_t WINAPI DrvSetAudioSettings(Sess *, void *);
int32_t WINAPI DrvDataControl(Sess *, BufferDescriptor *);
int32_t WINAPI DrvSetMicrocodeFile(Sess *, const char *);
int32_t WINAPI DrvGetVideoEncodeParams(Sess *, void *);
int32_t WINAPI DrvReserved91(Sess *, uint32_t, uint32_t, uint32_t);
// Counter records are 16 bytes each and carry a selector from 1 to 4.
int32_t WINAPI DrvGetCounters(Sess *, zorbin::DrvCounterRecord *, uint32_t, uint32_t *, uint32_t *);
int32_t WINAPI DrvInitBufferDescriptor(Sess *, uint32_t, BufferDescriptor *);
int32_t WINAPI DrvGetData(Sess *, uint32_t, void **, CompletionObject *);
int32_t WINAPI TunerSetOverlayPause(Sess *, uint32_t);
int32_t WINAPI DrvWriteRegister(Sess *, uint32_t, const uint8_t *, uint32_t *);
int32_t WINAPI DrvReadRegisters(Sess *, uint32_t, uint32_t, uint32_t, uint32_t *, uint32_t *);
int32_t WINAPI DrvGetEncoderRegisters(Sess *, uint32_t, uint32_t, uint32_t);
int32_t WINAPI DrvGetStreamInfo(Sess *, uint32_t, void *);
int32_t WINAPI DrvGetStreamStatus(Sess *, uint32_t, uint32_t *);
int32_t WINAPI DrvGetAudioLevels(Sess *, int16_t *, int16_t *);
int32_t WINAPI DrvDetectVideoInput(Sess *, void *);
int32_t WINAPI DrvSetCodecBuffer(Sess *, uint32_t, uint32_t *, uint32_t *);
int32_t WINAPI DrvGetCodecBuffer(Sess *, uint32_t, uint32_t *, uint32_t *);
int32_t WINAPI DrvSetStreamEvent(Sess *, uint32_t, int32_t);
// From here on the exports take no session, only plain numbers and, in the last one, an out
// pointer.
int32_t WINAPI DrvReserved29(uint32_t, uint32_t, uint32_t);
int32_t WINAPI DrvReserved44(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
int32_t WINAPI DrvReserved74(uint32_t, uint32_t);
int32_t WINAPI DrvReserved104(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
int32_t WINAPI TunerSetVideoConfirmInfo(uint32_t, uint32_t, uint32_t);
int32_t WINAPI DrvGetDefaultPictureParams(uint32_t, uint32_t *);
}
