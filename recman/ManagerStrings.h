// The manager's texts by string id (English table).
#pragma once

#include <windows.h>
#include <string>

// Dialog template id of the program in the system's language (English when that has none).
const DLGTEMPLATE *ManagerDialogTemplate(unsigned id);
// An icon of the manager's resources at size by size pixels (shared; not to be destroyed).
HICON ManagerIcon(int id, int size);

// The texts exist in an English and a Japanese table with the same ids; the system's language
// chooses (Japanese for a Japanese user interface). A text the Japanese table lacks comes from
// the English one. Texts are in the system's ANSI code page.
// The text of a string id; "" for an id without text.
const char *ManagerString(unsigned id);
// The text of an encoder error number (0..53), nullptr for a number without text.
const char *EncoderErrorText(int error);
// The same in a chosen table (japanese false: English), for the tests of both.
const char *ManagerStringIn(unsigned id, bool japanese);
const char *EncoderErrorTextIn(int error, bool japanese);
// True when the Japanese table is chosen.
bool ManagerTextsJapanese();
// A control label or list item of the manager's dialogs: the English text, or the Japanese one
// (UTF-8 here) in the ANSI code page when the Japanese table is chosen.
std::string UiLabel(const char *english, const char *japaneseUtf8);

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
    IDS_ASK_STOP = 61209,
    IDS_ASK_EXTEND = 61211,
    IDS_SPLASH_SEARCH = 61225,
    IDS_SPLASH_INITIALIZE = 61226,
    IDS_SPLASH_PRESET = 61227,
    IDS_SPLASH_WINDOW = 61228,
    IDS_SPLASH_OVERLAY = 61229,
    IDS_SPLASH_POSITION = 61230,
    IDS_INFO_FONT = 61244,
    IDS_INFO_STATION = 61245,
    IDS_INFO_CHANNEL = 61246,
    IDS_INFO_INPUT = 61247,
    IDS_INFO_START = 61248,
    IDS_INFO_DURATION = 61249,
    IDS_INFO_EXTENSION = 61250,
    IDS_INFO_FILE = 61251,
    IDS_INFO_ALBUM = 61252,
    IDS_INFO_NO_ALBUM = 61253,
    IDS_TIP_DETAILS = 32785,
    IDS_TIP_EXTEND = 32786,
    IDS_TIP_STOP = 32787,
    IDS_TIP_PLAY = 32789,
    IDS_NO_PRESET = 32794,
    IDS_NO_CHANNELS = 61204,
    IDS_INVALID_ENVIRONMENT = 61206,
    IDS_NO_LIBRARY = 61219,
    IDS_ENTER_URL = 61221,
    IDS_NO_EXTENSION = 61222,
    IDS_NO_URL = 61224,
    IDS_SIZE_720 = 61270,  // "Size  %u x %u (&7)": the monitor's size items
    IDS_SIZE_640 = 61271,
    IDS_SIZE_352 = 61272,
    IDS_INPUT_COMPOSITE = 61263,
    IDS_INPUT_SVIDEO = 61264,
    IDS_INPUT_TUNER = 61265,
};
