// The card device interface: one object per capture mode through which the viewer reaches the
// card's encoder and tuner functions and the recording utility library. Every operation takes
// 32-bit arguments (values or pointers) and returns a 32-bit result; an implementation that
// does not serve a slot answers its family's default:
//   ENC_ / TUNER_ and slots 74-76: 1 (failure), except ENC_Can_Overlay_Window: 0 (overlay possible);
//   BRAKEL_: 0; DVDVR_KovCheckParam / DVDVR_KovCreateInfo: -1;
//   DVDVR_KovCheckModule: the thread's last error, or ERROR_MOD_NOT_FOUND when that is 0.
#pragma once
#include "EncApi.h"
#include <windows.h>

#define CARD_PARAMS_0
// Named parameter lists by argument count, for the overrides that pass their arguments on. The
// names have to match those in the FORWARD_TAIL macros of CardDevice.cpp: an operation listed with
// 2 is declared with a and b and forwarded as id, a, b.
#define CARD_PARAMS_1 INT_PTR a
#define CARD_PARAMS_2 INT_PTR a, INT_PTR b
#define CARD_PARAMS_3 INT_PTR a, INT_PTR b, INT_PTR c
#define CARD_PARAMS_4 INT_PTR a, INT_PTR b, INT_PTR c, INT_PTR d
#define CARD_PARAMS_5 INT_PTR a, INT_PTR b, INT_PTR c, INT_PTR d, INT_PTR e
#define CARD_PARAMS_6 INT_PTR a, INT_PTR b, INT_PTR c, INT_PTR d, INT_PTR e, INT_PTR f
#define CARD_PARAMS_7 INT_PTR a, INT_PTR b, INT_PTR c, INT_PTR d, INT_PTR e, INT_PTR f, INT_PTR g
#define CARD_PARAMS_8                                                                              \
    INT_PTR a, INT_PTR b, INT_PTR c, INT_PTR d, INT_PTR e, INT_PTR f, INT_PTR g, INT_PTR h
#define CARD_TYPES_0
// The same lists without names, for default implementations that ignore their arguments. A listed
// operation with nine arguments would need a new entry here, in CARD_PARAMS and in FORWARD_TAIL.
#define CARD_TYPES_1 INT_PTR
#define CARD_TYPES_2 INT_PTR, INT_PTR
#define CARD_TYPES_3 INT_PTR, INT_PTR, INT_PTR
#define CARD_TYPES_4 INT_PTR, INT_PTR, INT_PTR, INT_PTR
#define CARD_TYPES_5 INT_PTR, INT_PTR, INT_PTR, INT_PTR, INT_PTR
#define CARD_TYPES_6 INT_PTR, INT_PTR, INT_PTR, INT_PTR, INT_PTR, INT_PTR
#define CARD_TYPES_7 INT_PTR, INT_PTR, INT_PTR, INT_PTR, INT_PTR, INT_PTR, INT_PTR
#define CARD_TYPES_8 INT_PTR, INT_PTR, INT_PTR, INT_PTR, INT_PTR, INT_PTR, INT_PTR, INT_PTR

// The encoder-API operations forwarded with the client id first: X(name, argument count).
#define CARD_ID_FIRST_OPS(X)                                                                       \
    CARD_ID_FIRST_OPS_HEAD(X) X(ENC_Can_Overlay_Window, 3) CARD_ID_FIRST_OPS_TAIL(X)
// In CardInterface the order of the entries fixes the virtual slots. Open and Close hold 0 and 1,
// these two take 2 and 3, and ENC_Can_Overlay_Window takes 4.
#define CARD_ID_FIRST_OPS_HEAD(X) X(ENC_Set_Audio_Parameter, 1) X(ENC_Get_Audio_Parameter, 1)
// These entries fill slots 5 to 55. Inserting, removing or reordering one moves the slots behind
// it, so everything that calls through the interface has to be rebuilt with it. The count must
// also match the library's function: the call is built from it, and the compiler cannot check it
// against the library.
#define CARD_ID_FIRST_OPS_TAIL(X)                                                                  \
    X(ENC_Show_Overlay_Window, 1) X(                                                               \
        ENC_Resize_Overlay_Window, 2) X(ENC_Move_Overlay_Window, 2) X(ENC_Get_Overlay_Window, 1)   \
        X(ENC_Get_Last_Error, 0) X(ENC_Init_Movie, 0) X(ENC_Record_Movie, 1) X(ENC_Stop, 0) X(     \
            ENC_Get_Audio_Encode_Parameter, 1) X(ENC_Set_Audio_Encode_Parameter, 1)                \
            X(ENC_Get_Audio_Format, 1) X(ENC_Set_Audio_Format, 1) X(ENC_Set_VideoCD_Mode, 1) X(    \
                ENC_Get_Video_Encode_Parameter_Ex, 1) X(ENC_Set_Video_Encode_Parameter_Ex,         \
                                                        1) X(ENC_Get_Media, 1) X(ENC_Set_Media, 1) \
                X(ENC_Set_Record_Time, 2) X(ENC_Get_Movie_File, 2) X(ENC_Set_Movie_File, 2) X(     \
                    ENC_Set_Callback, 5) X(ENC_Get_BSS_Parameter, 1) X(ENC_Set_BSS_Parameter, 1)   \
                    X(TUNER_SELECT_Channel, 4) X(TUNER_SET_OverlayFrameDisp, 2)                    \
                        X(TUNER_SET_OverlayUpdateTime, 2) X(TUNER_SET_OverlayFrameSize, 2)         \
                            X(TUNER_GET_ChannelCount, 2) X(TUNER_SET_ChannelParam, 3) X(           \
                                TUNER_GET_Overlay_Frame, 1) X(ENC_Can_Initialize, 0)               \
                                X(ENC_Set_Codec_Number, 1) X(ENC_Get_Codec_Config, 1)              \
                                    X(ENC_Initialize, 0) X(ENC_Terminate, 0) X(ENC_Can_Record, 0)  \
                                        X(ENC_Get_Record_Time, 2) X(ENC_Get_Video_Parameter, 1) X( \
                                            ENC_Get_Video_Encode_Parameter, 1)                     \
                                            X(ENC_Get_Status, 1) X(ENC_Get_Overlay_Parameter, 1)   \
                                                X(ENC_Set_Overlay_Parameter,                       \
                                                  1) X(ENC_Get_VideoCD_Mode, 1) X(ENC_Get_Time, 1) \
                                                    X(ENC_Create_Overlay_Window,                   \
                                                      6) X(ENC_Destroy_Overlay_Window, 0)          \
                                                        X(ENC_Get_Monitor_Status, 1)               \
                                                            X(ENC_Stop_Monitor, 0)                 \
                                                                X(ENC_Start_Monitor, 0)            \
                                                                    X(ENC_Set_Video_Parameter, 1)  \
                                                                        X(ENC_Get_Frame_Count, 1)
// Slots 58 to 73. The list is separate because ENC_GET_ID and ENC_RELEASE_ID, which are not given
// the client id in front, sit between the two at 56 and 57.
#define CARD_ID_FIRST_OPS_2(X)                                                                     \
    X(TUNER_GET_AudioMode, 1)                                                                      \
    X(TUNER_SET_AudioMode, 1) X(TUNER_SET_Overlay_Pause, 1) X(TUNER_ATTACH_Overlay, 2)             \
        X(TUNER_DETACH_Overlay, 2) X(ENC_Start_AudioMonitor, 0) X(ENC_Stop_AudioMonitor, 0)        \
            X(ENC_Get_Audio_Encode_Volume, 1) X(ENC_Set_Audio_Encode_Volume, 1)                    \
                X(ENC_Set_Split_Mode, 2) X(ENC_Set_Video_Parameter_Ex, 2)                          \
                    X(ENC_Get_Video_Parameter_Ex, 2) X(ENC_Get_Video_Parameter_Range_Ex, 2)        \
                        X(ENC_Get_Video_Input_Source_Ex, 3) X(ENC_Set_MN673794_Parameter, 8)       \
                            X(ENC_Get_MN673794_Parameter, 1)

// The card device interface, operations in slot order (slot 0 Open ... slot 90).
class CardInterface {
public:
    // Here 1 means success, the reverse of the ENC_ operations, where 1 is the failure answer.
    virtual int Open() { return 1; }
    virtual int Close() { return 0; }
// Produces a virtual function that ignores its arguments and answers 1, so a device class
// overrides just the operations it can serve.
#define CARD_DEFAULT_OP(name, n)                                                                   \
    virtual int name(CARD_TYPES_##n)                                                               \
    {                                                                                              \
        return 1;                                                                                  \
    }
    CARD_ID_FIRST_OPS_HEAD(CARD_DEFAULT_OP)
    // The one exception: a device that cannot ask the card does not stand in the overlay's way.
    virtual int ENC_Can_Overlay_Window(INT_PTR, INT_PTR, INT_PTR)
    {
        return 0;
    }
    CARD_ID_FIRST_OPS_TAIL(CARD_DEFAULT_OP)
    virtual int ENC_GET_ID(INT_PTR)
    {
        return 1;
    }
    virtual int ENC_RELEASE_ID(INT_PTR)
    {
        return 1;
    }
    CARD_ID_FIRST_OPS_2(CARD_DEFAULT_OP)
#undef CARD_DEFAULT_OP
    virtual int GetInternalTunerDisabled(INT_PTR)
    {
        // None of the device classes below overrides this slot or the next two, so slots 74 to 76
        // answer 1 in the live mode as well.
        return 1;
    }
    virtual int SetInternalTunerDisabled(INT_PTR)
    {
        return 1;
    }
    virtual int HasInternalTunerSwitch(INT_PTR)
    {
        return 1;
    }
    // From this slot, 77, up to BRAKEL_InitValue at 87 the default changes from 1 to 0. A caller
    // therefore cannot use one failure test for both families.
    virtual int BRAKEL_SerializeTunerInfo(INT_PTR, INT_PTR)
    {
        return 0;
    }
    virtual int BRAKEL_SetTunerParam(INT_PTR, INT_PTR)
    {
        return 0;
    }
    virtual int BRAKEL_MultiScreenOff(INT_PTR)
    {
        return 0;
    }
    virtual int BRAKEL_TunerSettingDialog(INT_PTR, INT_PTR)
    {
        return 0;
    }
    virtual int BRAKEL_TimerRecordingDialog(INT_PTR, INT_PTR, INT_PTR)
    {
        return 0;
    }
    virtual int BRAKEL_StillPictureDialog(INT_PTR, INT_PTR)
    {
        return 0;
    }
    virtual int BRAKEL_GetTunerInfoAt(INT_PTR, INT_PTR, INT_PTR, INT_PTR)
    {
        return 0;
    }
    virtual int BRAKEL_GetTunerInfo(INT_PTR, INT_PTR, INT_PTR, INT_PTR)
    {
        return 0;
    }
    virtual int BRAKEL_GetTunerInfoCount(INT_PTR, INT_PTR)
    {
        return 0;
    }
    virtual int BRAKEL_MultiScreen(INT_PTR, INT_PTR, INT_PTR, INT_PTR, INT_PTR, INT_PTR, INT_PTR)
    {
        return 0;
    }
    virtual int BRAKEL_InitValue(INT_PTR, INT_PTR, INT_PTR)
    {
        return 0;
    }
    // Not a constant like its neighbours: the answer depends on the thread's last error, so a call
    // made in between can change it.
    virtual int DVDVR_KovCheckModule();
    virtual int DVDVR_KovCheckParam(INT_PTR, INT_PTR, INT_PTR, INT_PTR, INT_PTR, INT_PTR)
    {
        // In this slot and the last one, 90, an unavailable operation is told by -1, since neither
        // 0 nor 1 is the default of this family.
        return -1;
    }
    virtual int DVDVR_KovCreateInfo(INT_PTR, INT_PTR)
    {
        return -1;
    }

    // Both handles are set by CCardApiDevice alone and are null while it is closed. A null
    // apiModule makes the ENC_ and TUNER_ operations fail; a null utilModule with a valid
    // apiModule is a normal state.
    HMODULE apiModule = nullptr;
    HMODULE utilModule = nullptr;
    // The encoder client id, owned by the card plug-in and only copied here. CCardApiDevice reads
    // it again before each call that needs it; CNoCardDevice reads it at the first Open. The last
    // Close sets it to 0.
    int encId = 0;
    // Number of Open calls not yet closed. Each device object has its own count, so opening one
    // does not open another.
    int openCount = 0;
    int codecNumber = 0;
    // Filled together with codecNumber by one plug-in call, which takes the count first and the
    // number second. Close leaves both as they are.
    int codecCount = 0;
    // Zeroed at each first Open. Only CCardApiDevice then asks the card to fill it; in
    // CNoCardDevice it stays zero.
    Codec_Config codecConfig{};
    // CNoCardDevice sets 0; CCardApiDevice presets 3 and lets the card overwrite it. The value is
    // not cleared at Close.
    int inputSources = 0;

protected:
    // Protected and not virtual: a device cannot be deleted through a CardInterface pointer, which
    // suits objects with static lifetime, and the destructor takes no slot.
    ~CardInterface() = default;
};

// File playback and the second card plug-in: nothing to serve.
class CDefaultCardDevice : public CardInterface {
public:
    int Open() override { return 1; }  // nothing to count
    int Close() override { return 0; }
};

// DVD mode: Open and Close count and read the card plug-in's id and board numbers.
class CNoCardDevice : public CardInterface {
public:
    // Returns 1 even when the plug-in offers neither query.
    int Open() override;
    int Close() override;
};

// The card's live mode: the encoder API and the recording utility library of the card software,
// with the encoder client id of the card plug-in.
class CCardApiDevice : public CardInterface {
public:
    // Returns 0 when the card's folder is not registered or the encoder library does not load.
    // Each successful call needs one Close.
    int Open() override;
    // Unloads the libraries at the last Close, after which the forwarded operations answer their
    // defaults again.
    int Close() override;
// Declares the forwarded operations from the same lists as the defaults. Because of override, an
// operation whose count differs from the base declaration does not compile.
#define CARD_API_OP(name, n) int name(CARD_PARAMS_##n) override;
    CARD_ID_FIRST_OPS(CARD_API_OP)
    CARD_ID_FIRST_OPS_2(CARD_API_OP)
#undef CARD_API_OP
    int ENC_GET_ID(INT_PTR a) override;
    // Releases the id the caller passes; encId is neither used nor changed.
    int ENC_RELEASE_ID(INT_PTR a) override;
    int BRAKEL_SerializeTunerInfo(INT_PTR a, INT_PTR b) override;
    // The parameters leave out the client id even though the library function takes one; the
    // implementation inserts it. The same holds for the dialogs, BRAKEL_MultiScreen and
    // DVDVR_KovCreateInfo.
    int BRAKEL_SetTunerParam(INT_PTR a, INT_PTR b) override;
    int BRAKEL_MultiScreenOff(INT_PTR a) override;
    int BRAKEL_TunerSettingDialog(INT_PTR a, INT_PTR b) override;
    int BRAKEL_TimerRecordingDialog(INT_PTR a, INT_PTR b, INT_PTR c) override;
    int BRAKEL_StillPictureDialog(INT_PTR a, INT_PTR b) override;
    int BRAKEL_GetTunerInfoAt(INT_PTR a, INT_PTR b, INT_PTR c, INT_PTR d) override;
    int BRAKEL_GetTunerInfo(INT_PTR a, INT_PTR b, INT_PTR c, INT_PTR d) override;
    int BRAKEL_GetTunerInfoCount(INT_PTR a, INT_PTR b) override;
    int BRAKEL_MultiScreen(INT_PTR a, INT_PTR b, INT_PTR c, INT_PTR d, INT_PTR e, INT_PTR f,
                           INT_PTR g) override;
    int BRAKEL_InitValue(INT_PTR a, INT_PTR b, INT_PTR c) override;
    int DVDVR_KovCheckModule() override;
    int DVDVR_KovCheckParam(INT_PTR a, INT_PTR b, INT_PTR c, INT_PTR d, INT_PTR e,
                            INT_PTR f) override;
    int DVDVR_KovCreateInfo(INT_PTR a, INT_PTR b) override;

private:
    // Refreshes encId from the card plug-in; false when it holds no client.
    bool RefreshId();
    // Looks the function up at each call and caches nothing, so no pointer can outlive the
    // library. Null when the encoder library is not loaded or lacks the name.
    void *Api(const char *name) const;
    // The same lookup in the utility library, which can be absent while the encoder library is
    // loaded.
    void *Util(const char *name) const;
};

extern CDefaultCardDevice DefaultCardDevice;
extern CNoCardDevice NoCardDevice;
extern CCardApiDevice CardApiDevice;
// The device that calls are sent through. Assigning it neither opens nor closes anything, so a
// change of mode has to pair Close on the old device with Open on the new one.
extern CardInterface *CurrentDevice;
