// The manager's texts by string id (English table).
#pragma once

#include <windows.h>

// An icon of the manager's resources at size by size pixels (shared; not to be destroyed).
HICON ManagerIcon(int id, int size);

// The text of a string id; "" for an id without text.
const char *ManagerString(unsigned id);
// The text of an encoder error number (0..53), nullptr for a number without text.
const char *EncoderErrorText(int error);

enum ManagerStringId : unsigned {
    IDS_TITLE = 128,
    IDS_MEDIA_SUITE_PROMPT = 500,  // the title of the media suite's file-name prompt
    IDS_CANCELED = 848,
    IDS_RECORDING_DONE = 867,
    IDS_NO_CARD = 866,
    IDS_PROCESSING_EXISTS = 61207,
    IDS_RECORDING = 61210,
    IDS_COULD_NOT_START = 61216,
    IDS_DEVICE_FAILED = 61217,
    IDS_START = 61231,
    IDS_SUMMARY = 61232,
    IDS_FILE = 61233,
    IDS_RESULT = 61234,
    IDS_DETAIL = 61235,
    IDS_ERR_RECORDING = 61236,
    IDS_ERR_TIMER = 61237,
    IDS_ERR_INIT = 61238,
    IDS_ERR_FILE_NAME = 61239,
    IDS_ERR_REC_INIT = 61240,
    IDS_ERR_ELAPSED = 61241,
    IDS_ERR_CREATE_FILE = 61242,
    IDS_RUNNING_SUMMARY = 61243,
    IDS_SUSPEND = 61254,
    IDS_HIBERNATE = 61255,
    IDS_LOGOFF = 61256,
    IDS_POWEROFF = 61257,
    IDS_REBOOT = 61258,
    IDS_SHUTDOWN = 61259,
    IDS_BITRATE_NOTE = 61260,
    IDS_ERR_NAME_CONFIG = 61261,
    IDS_VANTREL_INFO = 61262,
    IDS_OUTPUT_FILE = 61266,
    IDS_NO_COMPOSITE = 61267,
    IDS_NO_SVIDEO = 61268,
    IDS_NO_TUNER = 61269,
    IDS_USE_VANTREL = 61273,
    IDS_NO_VANTREL_INFO = 61274,
    IDS_VANTREL_ERROR = 61275,
    IDS_BAD_DESKTOP = 61278,
    IDS_DISABLED = 61279,
    IDS_RETRY_START = 61280,
    IDS_HESTLE_QUESTION = 61281,
    IDS_COUNTDOWN = 61220,
    IDS_PROGRAM_NAME = 61276,
    IDS_PROGRAM_SHORT = 61277,
};
