#include "ManagerStrings.h"

namespace {

struct Entry {
    unsigned id;
    const char *text;
};

const Entry kStrings[] = {
    {IDS_TITLE, "Grenlo MainWindow"},
    {IDS_MEDIA_SUITE_PROMPT, "file name"},
    {IDS_PROCESSING_EXISTS,
     "Processing exist.  Wait to use monitoring function until the processing ends."},
    {IDS_RECORDING, "Recording."},
    {IDS_COULD_NOT_START, "Recording process could not start."},
    {IDS_DEVICE_FAILED, "Device failed to be initialized."},
    {IDS_START, " [ Start Recording ]"},
    {IDS_SUMMARY, "  Start Time  %02u : %02u   Duration :  %u min   Title : %s "},
    {IDS_FILE, "  Filename  -- %s"},
    {IDS_RESULT, "  Result  -- "},
    {IDS_DETAIL, "             "},
    {IDS_ERR_RECORDING, "Error occured in recording process."},
    {IDS_ERR_TIMER, "Error occured in timer object."},
    {IDS_ERR_INIT, "Error occured in initialization."},
    {IDS_ERR_FILE_NAME, "Specified file name is illegal."},
    {IDS_ERR_REC_INIT, "Error occured in recording initialization."},
    {IDS_ERR_ELAPSED, "Designated recording time had elapsed."},
    {IDS_ERR_CREATE_FILE, "Failed to create the specified file."},
    {IDS_RUNNING_SUMMARY,
     "%s\n\n  StartTime : %u : %u   \n  Duration : %u min\n  Channel : %s      "},
    {IDS_SUSPEND, "  Suspend now."},
    {IDS_HIBERNATE, "  Hibernate now"},
    {IDS_LOGOFF, "  Log off now."},
    {IDS_POWEROFF, "  Power off now."},
    {IDS_REBOOT, "  Reboot now."},
    {IDS_SHUTDOWN, "  Shutdown now."},
    {IDS_BITRATE_NOTE, "Data failed in bit rate control exists.  Process will continue."},
    {IDS_ERR_NAME_CONFIG, "File name configuration failed."},
    {IDS_VANTREL_INFO, "Create Vantrel import info."},
    {IDS_OUTPUT_FILE, "    Output file  -- %s"},
    {IDS_NO_COMPOSITE, "Composit not supported."},
    {IDS_NO_SVIDEO, "S-VIDEO not supported."},
    {IDS_NO_TUNER, "Tuner not supported."},
    {IDS_USE_VANTREL, "    Use Vantrel."},
    {IDS_NO_VANTREL_INFO, "Cannot create Vantrel import info."},
    {IDS_VANTREL_ERROR, "Vantrel exec error."},
    {IDS_BAD_DESKTOP, "    Invalid desktop for Vantrel execute."},
    {IDS_DISABLED, "    This task was disabled."},
    {IDS_RETRY_START, " [ Start Recording  -- retry %u -- ]"},
    {IDS_COUNTDOWN, "%d sec."},
    {IDS_PROGRAM_NAME, "Grenlo"},
    {IDS_PROGRAM_SHORT, "Grenlo"},
    {IDS_HESTLE_QUESTION,
     "HESTLE is used for \"HESTLE Control\".\n\nAre you sure you want to exit \"HESTLE Control\"?"},
};

const char *const kErrors[] = {
    "Recording is done.",
    "Operation not completed.",
    "System error.",
    "Operation has been completed.",
    "Invalid event handle.",
    "Function not supported.",
    "Invalid session type.",
    "Invalid session option.",
    "Invalid address.",
    "Exceeded limit.",
    "Invalid handle.",
    "Invalid stream.",
    "Invalid buffer.",
    "Invalid message.",
    "The request has been canceled.",
    "The specified event handle is currently used.",
    "Buffer initialization error.",
    "Message error.",
    "Parameter incorrect.",
    "Hardware error.",
    "Memory allocation error.",
    "Invalid event.",
    "Invalid status.",
    "The stream has been assigned already.",
    "Invalid frame type.",
    "Insufficient buffers.",
    "Timeout error.",
    "Invalid codec status.",
    "Invalid stream format.",
    "Invalid operation.",
    "Overflow error.",
    "Underflow has occurred.",
    "Session canceled.",
    "Microcode not found.",
    "Audio microcode not found.",
    "Invalid bit stream format.",
    "Reached the end of bitstream while seeking.",
    "Not enough disk space.",
    "The stream has been broken.",
    "Internal error has occurred.",
    "The buffer has not been filled.",
    "No video input.",
    "Device not found.",
    "You have a limited access to the file.",
    "Overrun error.",
    "Underrun error.",
    "Device error.",
    "The encoded data is invalid, or some parts of the data are lost.\n",
    "Event loss.",
    "Unrecoverble error.",
    "Error occured.",
    "Bit rate control failed.",
    "Few frames could not be encoded.",
    "Copy protected",
};

}  // namespace

HICON ManagerIcon(int id, int size)
{
    return static_cast<HICON>(
        LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(id), IMAGE_ICON, size, size, LR_SHARED));
}

const char *ManagerString(unsigned id)
{
    for (const Entry &e : kStrings)
        if (e.id == id) return e.text;
    return "";
}

const char *EncoderErrorText(int error)
{
    if (error < 0 || error >= static_cast<int>(sizeof kErrors / sizeof kErrors[0])) return nullptr;
    return kErrors[error];
}
