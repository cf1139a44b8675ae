// The settings dialog, the reception areas and the input picture copy.
#pragma once
#include <string>
#include <vector>

namespace zelmot {

struct AreaRow {
    std::string station, prefecture, area;
};
const std::vector<AreaRow> &AreaTable();  // in the ANSI code page

// CHANNEL.DAT beside this module: the TV band's Prefecture and Receive texts; 1 after the
// band tag matched, 0 otherwise (also for a band other than 0).
int ReadChannelTableArea(int band, char *prefecture, int prefectureSize, char *area, int areaSize);
// The stations of an area that the card has presets for, in table order, each once.
std::vector<std::string> StationsOfArea(const std::string &prefecture, const std::string &area,
                                        const std::vector<std::string> &presets);
// The area the card's channel table names, or the best guess from its presets.
bool DeriveArea(const std::vector<std::string> &presets, std::string *prefecture, std::string *area);
std::vector<std::string> PresetNames();

// Runs dialog 4000; 1 when closed with OK and the standard quality or the folder changed.
int RunSettingsDialog();
void ShowAccountWarning();
void CopyInputPictureValues();

}  // namespace zelmot
