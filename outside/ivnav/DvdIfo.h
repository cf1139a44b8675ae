// Reader of a DVD-Video folder's information files: VIDEO_TS.IFO (title search table, menus) and
// VTS_nn_0.IFO (chapters, program chains and their cells, audio and sub-picture attributes).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct DvdTime {
    int hours = 0, minutes = 0, seconds = 0, frames = 0;
    int frameRate = 0;  // the two top bits of the frames byte: 1 = 25 fps, 3 = 30 fps
    int64_t Ms() const;
};

struct DvdChapter {
    int64_t startMs = 0;  // from the start of the title
    int64_t lengthMs = 0;
    int firstCell = 0;  // 1-based cell of the program chain
};

struct DvdStreamAttr {
    char language[3] = "";  // ISO 639 code, "" when not given
};

struct DvdTitle {
    int titleSet = 0;  // VTS number
    int vtsTitle = 0;  // title number inside the title set
    int angles = 1;
    DvdTime total;  // playback time of the title's program chain
    std::vector<DvdChapter> chapters;
    std::vector<DvdStreamAttr> audio;
    std::vector<DvdStreamAttr> subpictures;
    std::vector<std::pair<uint32_t, uint32_t>> cellSectors;  // first and last sector in the VOB set
};

struct DvdDisc {
    std::vector<DvdTitle> titles;
    bool hasFirstPlay = false;
    bool hasVmgMenu = false;  // VIDEO_TS.IFO carries a menu program chain table
    int titleSets = 0;
    // Reads folder (the VIDEO_TS folder or its parent); false with error set when it is not a
    // readable DVD-Video folder.
    bool Read(const std::string &folder, std::string *error);
    std::string videoTs;  // the folder that holds the files
};

// Milliseconds of a BCD HMSF time (frames counted at the code's rate).
DvdTime DecodeDvdTime(const uint8_t *p);
