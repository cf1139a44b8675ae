// AM_MEDIA_TYPE with an owned format block, and the free-standing copy and free helpers.
#pragma once
#include <windows.h>
#include <strmif.h>

HRESULT CopyMediaType(AM_MEDIA_TYPE *dst, const AM_MEDIA_TYPE *src);
void FreeMediaType(AM_MEDIA_TYPE &mt);
// CoTaskMemAlloc'd copy (for enumerators and GetCurFile callers), and its release.
AM_MEDIA_TYPE *CreateMediaType(const AM_MEDIA_TYPE *src);
void DeleteMediaType(AM_MEDIA_TYPE *mt);

class CMediaType : public AM_MEDIA_TYPE {
public:
    CMediaType();
    CMediaType(const GUID &major, const GUID &sub);
    CMediaType(const AM_MEDIA_TYPE &src);
    CMediaType(const CMediaType &src);
    CMediaType &operator=(const AM_MEDIA_TYPE &src);
    CMediaType &operator=(const CMediaType &src)
    {
        return *this = static_cast<const AM_MEDIA_TYPE &>(src);
    }
    ~CMediaType();
    // Same major type, subtype and format (type and bytes).
    bool operator==(const AM_MEDIA_TYPE &other) const;
    // Copies len bytes into a new format block; false when out of memory.
    bool SetFormat(const GUID &formatType, const void *p, ULONG len);
    void Clear();
};
