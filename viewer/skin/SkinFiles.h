// The skin on Windows: BMP pictures from the skin folder or the module's resources, the search
// for the description file, and the window region cut by the key colour.
#pragma once
#include "SkinModel.h"
#include <windows.h>
#include <string>

class CMemoryBitmap;

namespace skin {

// Pictures as device-independent sections (LoadImage); handles are HBITMAPs.
class WinPictureLoader : public SkinPictureLoader {
public:
    explicit WinPictureLoader(HINSTANCE module) : module_(module) {}
    SkinPicture LoadFile(const std::string &path) override;
    SkinPicture LoadResource(uint32_t id) override;
    void Release(SkinPicture &picture) override;
    void SetModule(void *module) override { module_ = static_cast<HINSTANCE>(module); }

private:
    HINSTANCE module_;
};

// The description file of skin `name` under "<appFolder>Skin\": the skin's own file, its
// default.pvs, then those of Default, Woody, White and the first other folder. Empty when none.
std::string FindSkinFile(const std::string &appFolder, const std::string &name);

// Region of the pixels of a 32-bit picture that differ from key; null when none do. Built in one
// call from the list of runs; above kMaxRegionRects runs, from one span per row instead.
const size_t kMaxRegionRects = 20000;
HRGN BuildColourRegion(const CMemoryBitmap &picture, COLORREF key);

}  // namespace skin
