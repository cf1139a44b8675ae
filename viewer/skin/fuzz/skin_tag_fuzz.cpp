// libFuzzer target: any bytes as a skin description, read and interpreted.
#include "SkinModel.h"

#include <cstddef>
#include <cstdint>

namespace {

// Opens no file: the result follows from the path's length, so a given input repeats exactly.
// Length 10 gives 70 x 130, a multiple of 3 gives a picture without a handle.
class SizedLoader : public skin::SkinPictureLoader {
public:
    skin::SkinPicture LoadFile(const std::string &path) override
    {
        skin::SkinPicture p;
        if (path.size() % 3 == 0) return p;
        // A real allocation, so that AddressSanitizer can report a handle released twice.
        p.handle = new int(1);
        p.width = int32_t(path.size() * 7 % 300);
        p.height = int32_t(path.size() * 13 % 200);
        return p;
    }
    skin::SkinPicture LoadResource(uint32_t) override { return skin::SkinPicture(); }
    void Release(skin::SkinPicture &p) override
    {
        delete static_cast<int *>(p.handle);
        p = skin::SkinPicture();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    SizedLoader loader;
    skin::CSkin model(loader);
    skin::SkinMemorySource source(data, size);
    model.ParseFile(source, "C:\\Skin\\F");
    return 0;
}
