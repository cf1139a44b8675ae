// The manager's command line and the start command it becomes.
#pragma once
#include <cstdint>
#include <string>

#pragma pack(push, 1)
// WM_COPYDATA dwData 3, 164 bytes, little-endian.
struct ManagerStartCommand {
    int32_t jobId;
    int32_t input;      // 0 composite, 1 S-Video, 2 tuner
    int32_t band;       // 0 none, 1 TV, 2 CATV, 4 FM
    uint32_t channel;   // 0 = keep the current channel
    int32_t audioMode;  // 1 main, 2 sub, 3 mix, 4 mono
    uint8_t overlay;
    uint8_t capture;
    uint8_t mute;
    uint8_t reserved23;
    uint8_t dvdvr;
    uint8_t disabled;
    uint8_t reserved26[130];
    uint32_t reserved156;
    uint8_t viewer;
    uint8_t reserved161[3];
};
#pragma pack(pop)
static_assert(sizeof(ManagerStartCommand) == 164, "ManagerStartCommand is 164 bytes");

class CManagerCommandLineInfo {
public:
    int32_t jobId = -1;
    bool mediaSuite = false;
    bool overlay = false;
    bool mute = false;
    bool capture = false;
    bool sVideo = false;
    bool composite = false;
    uint32_t channel = 0;
    int32_t band = 1;
    int32_t audioMode = 1;
    bool extendedMenu = false;
    bool dvdvr = false;
    bool disabled = false;
    bool viewer = false;
    std::string fileName;  // the first plain parameter
    bool empty = true;     // no parameter at all

    // One parameter: a switch without its leading '/' or '-' (isFlag), or a plain parameter.
    void ParseParam(const char *param, bool isFlag);
    // The whole command line after the program name (quotes group words).
    void Parse(const char *arguments);
    // The record the command line asks for.
    ManagerStartCommand StartCommand() const;
    // The parameters for the media suite's program.
    std::string MediaSuiteParameters() const;
};

// The arguments part of a full command line (after the program name).
const char *SkipProgramName(const char *commandLine);
