/*
 * Finds and loads a skin from disk and turns its bitmaps into handles and window regions.
 * CSkin::Load resets the skin, picks a file through FindSkinFile, feeds it byte by byte to the
 * parser, or completes the built-in skin when no file opens, and prepares the pictures in both
 * cases. WinPictureLoader creates bitmap handles that must go back through Release.
 * BuildColourRegion works separately, on a finished 32-bit picture.
 */
#include "SkinFiles.h"

#include "MemoryBitmap.h"
#include "PanelMath.h"

#include <algorithm>
#include <vector>

namespace skin {

namespace {

// Takes over the bitmap: it either ends up in the returned picture or is deleted when its size
// can't be read. A null handle gives an empty picture.
SkinPicture FromHandle(HBITMAP bitmap)
{
    SkinPicture p;
    BITMAP info;
    if (!bitmap || !GetObjectA(bitmap, sizeof info, &info)) {
        if (bitmap) DeleteObject(bitmap);
        return p;
    }
    p.handle = bitmap;
    p.width = info.bmWidth;
    p.height = info.bmHeight < 0 ? -info.bmHeight : info.bmHeight;
    return p;
}

// Looks only at the directory entry, so a file that exists but can't be opened still counts as
// found; Load then falls back to the built-in skin.
bool FileFound(const std::string &path)
{
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(path.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return false;
    FindClose(find);
    return true;
}

// Buffered bytes of an open file, 1024 at a time.
class FileSource : public SkinByteSource {
public:
    // The handle is borrowed: Load keeps it open until parsing is done and closes it itself.
    explicit FileSource(HANDLE file) : file_(file) {}
    int Next() override
    {
        // Both start at 0, so the first call already reads. A read error and the end of the file
        // both give -1, which no data byte can equal because the buffer is unsigned: 0xFF comes
        // back as 255.
        if (pos_ == size_) {
            DWORD got = 0;
            if (!ReadFile(file_, buffer_, sizeof buffer_, &got, nullptr) || got == 0) return -1;
            pos_ = 0;
            size_ = got;
        }
        return buffer_[pos_++];
    }

private:
    HANDLE file_;
    unsigned char buffer_[1024];
    DWORD pos_ = 0, size_ = 0;
};

}  // namespace

SkinPicture WinPictureLoader::LoadFile(const std::string &path)
{
    if (path.size() > kMaxSkinText) return SkinPicture();
    return FromHandle(static_cast<HBITMAP>(LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0,
                                                      LR_LOADFROMFILE | LR_CREATEDIBSECTION)));
}

SkinPicture WinPictureLoader::LoadResource(uint32_t id)
{
    if (!id) return SkinPicture();
    return FromHandle(static_cast<HBITMAP>(
        LoadImageA(module_, MAKEINTRESOURCEA(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
}

// Clearing the picture makes a second Release harmless. The bitmap must not be selected into a
// device context at this point, or DeleteObject fails.
void WinPictureLoader::Release(SkinPicture &picture)
{
    if (picture.handle) DeleteObject(static_cast<HBITMAP>(picture.handle));
    picture = SkinPicture();
}

// appFolder must end in a backslash, since "Skin\" is appended directly. The candidates are in
// order of preference: the named skin's own file, its default.pvs, then three stock folders.
std::string FindSkinFile(const std::string &appFolder, const std::string &name)
{
    std::string skins = appFolder + "Skin\\";
    const std::string candidates[] = {
        skins + name + "\\" + name + ".pvs", skins + name + "\\default.pvs",
        skins + "Default\\default.pvs", skins + "Woody\\default.pvs", skins + "White\\default.pvs"};
    for (const std::string &c : candidates)
        if (c.size() <= kMaxSkinText && FileFound(c)) return c;
    // Last resort: the first subfolder the search returns, provided it holds a default.pvs. With
    // no subfolder `found` stays empty and so does the result.
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((skins + "*.*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return std::string();
    std::string found;
    do {
        std::string n = data.cFileName;
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && n != "." && n != "..") {
            found = skins + n + "\\default.pvs";
            break;
        }
    } while (FindNextFileA(find, &data));
    FindClose(find);
    return found.size() <= kMaxSkinText && FileFound(found) ? found : std::string();
}

// Returns false when the built-in skin is used; the skin is complete and its pictures are prepared
// then too.
bool CSkin::Load(const std::string &appFolder, const std::string &name)
{
    Reset(GetSysColor(COLOR_BTNTEXT), GetSysColor(COLOR_BTNFACE));
    std::string path = FindSkinFile(appFolder, name);
    HANDLE file = path.empty() ? INVALID_HANDLE_VALUE
                               : CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                             OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        CompleteBuiltIn();
        PreparePictures();
        return false;
    }
    FileSource source(file);
    // The second argument is the skin's folder without a trailing backslash:
    // "C:\App\Skin\Blue\default.pvs" gives "C:\App\Skin\Blue".
    ParseFile(source, path.substr(0, path.find_last_of('\\')));
    CloseHandle(file);
    PreparePictures();
    return true;
}

// The caller owns the returned region. Null means the picture is not 32-bit, has no pixel bits,
// consists of key colour only, or the region could not be created.
HRGN BuildColourRegion(const CMemoryBitmap &picture, COLORREF key)
{
    if (picture.BitsPerPixel() != 32 || !picture.Bits()) return nullptr;
    const uint32_t *pixels = static_cast<const uint32_t *>(picture.Bits());
    // Stride() counts bytes and the scan counts pixels: 400 bytes per row are 100 pixels.
    int32_t width = picture.Width(), height = picture.Height(), stride = picture.Stride() / 4;
    std::vector<IntRect> rects =
        ColourRegionRects(pixels, width, height, stride, key, kMaxRegionRects);
    // A picture of very many runs (a hostile skin) is shaped coarsely: per row, from its first
    // to its last pixel that differs from the key.
    if (rects.size() > kMaxRegionRects)
        rects = ColourRegionSpans(pixels, width, height, stride, key);
    if (rects.empty()) return nullptr;
    // One region from the whole list in one call: a union per rectangle costs minutes on a
    // picture of many runs.
    std::vector<char> buffer(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
    // The buffer is a header followed directly by the rectangles. nRgnSize covers the rectangles
    // alone, while ExtCreateRegion is given the size of the whole buffer.
    auto *data = reinterpret_cast<RGNDATA *>(buffer.data());
    data->rdh.dwSize = sizeof(RGNDATAHEADER);
    data->rdh.iType = RDH_RECTANGLES;
    data->rdh.nCount = DWORD(rects.size());
    data->rdh.nRgnSize = DWORD(rects.size() * sizeof(RECT));
    // Starts inside out so that the first rectangle sets all four sides: in a 100 x 50 picture,
    // {100, 50, 0, 0} and a rectangle {10, 5, 20, 8} give exactly {10, 5, 20, 8}.
    RECT bounds = {width, height, 0, 0};
    RECT *out = reinterpret_cast<RECT *>(data->Buffer);
    for (size_t i = 0; i < rects.size(); ++i) {
        const IntRect &r = rects[i];
        out[i] = RECT{r.left, r.top, r.right, r.bottom};
        bounds.left = std::min<LONG>(bounds.left, r.left);
        bounds.top = std::min<LONG>(bounds.top, r.top);
        bounds.right = std::max<LONG>(bounds.right, r.right);
        bounds.bottom = std::max<LONG>(bounds.bottom, r.bottom);
    }
    data->rdh.rcBound = bounds;
    return ExtCreateRegion(nullptr, DWORD(buffer.size()), data);
}

}  // namespace skin
