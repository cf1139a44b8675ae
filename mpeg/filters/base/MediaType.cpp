/*
 * Copies and frees AM_MEDIA_TYPE values: a copy gets its own format block and its own reference on
 * pUnk. FreeMediaType gives up what a type holds, DeleteMediaType the structure as well, and
 * CMediaType ties this to an object's lifetime.
 */
#include "MediaType.h"

#include <string.h>

// dst is overwritten without being freed, so it must not own anything on entry.
HRESULT CopyMediaType(AM_MEDIA_TYPE *dst, const AM_MEDIA_TYPE *src)
{
    *dst = *src;
    if (src->cbFormat && src->pbFormat) {
        dst->pbFormat = static_cast<BYTE *>(CoTaskMemAlloc(src->cbFormat));
        if (!dst->pbFormat) {
            dst->cbFormat = 0;
            return E_OUTOFMEMORY;
        }
        memcpy(dst->pbFormat, src->pbFormat, src->cbFormat);
    } else {
        // A size without a pointer, or a pointer without a size, is stored as no format.
        dst->pbFormat = nullptr;
        dst->cbFormat = 0;
    }
    if (dst->pUnk) dst->pUnk->AddRef();
    return S_OK;
}

void FreeMediaType(AM_MEDIA_TYPE &mt)
{
    if (mt.pbFormat) CoTaskMemFree(mt.pbFormat);
    mt.pbFormat = nullptr;
    mt.cbFormat = 0;
    if (mt.pUnk) mt.pUnk->Release();
    mt.pUnk = nullptr;
}

AM_MEDIA_TYPE *CreateMediaType(const AM_MEDIA_TYPE *src)
{
    AM_MEDIA_TYPE *mt = static_cast<AM_MEDIA_TYPE *>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (mt && FAILED(CopyMediaType(mt, src))) {
        // Only the structure is freed: a failed CopyMediaType leaves no format block and has taken
        // no reference on pUnk, so FreeMediaType would release one too many.
        CoTaskMemFree(mt);
        return nullptr;
    }
    return mt;
}

void DeleteMediaType(AM_MEDIA_TYPE *mt)
{
    if (!mt) return;
    FreeMediaType(*mt);
    CoTaskMemFree(mt);
}

CMediaType::CMediaType()
{
    memset(static_cast<AM_MEDIA_TYPE *>(this), 0, sizeof(AM_MEDIA_TYPE));
}

CMediaType::CMediaType(const GUID &major, const GUID &sub) : CMediaType()
{
    majortype = major;
    subtype = sub;
    bFixedSizeSamples = TRUE;
    lSampleSize = 1;
}

// Zeroed first, because the assignment frees whatever the fields hold.
CMediaType::CMediaType(const AM_MEDIA_TYPE &src) : CMediaType()
{
    *this = src;
}
CMediaType::CMediaType(const CMediaType &src) : CMediaType()
{
    *this = src;
}
CMediaType::~CMediaType()
{
    FreeMediaType(*this);
}

CMediaType &CMediaType::operator=(const AM_MEDIA_TYPE &src)
{
    // Freeing first would destroy the source on self-assignment.
    if (&src == this) return *this;
    FreeMediaType(*this);
    CopyMediaType(this, &src);
    return *this;
}

bool CMediaType::operator==(const AM_MEDIA_TYPE &o) const
{
    return majortype == o.majortype && subtype == o.subtype && formattype == o.formattype &&
           cbFormat == o.cbFormat && (cbFormat == 0 || memcmp(pbFormat, o.pbFormat, cbFormat) == 0);
}

bool CMediaType::SetFormat(const GUID &type, const void *p, ULONG len)
{
    if (pbFormat) CoTaskMemFree(pbFormat);
    pbFormat = len ? static_cast<BYTE *>(CoTaskMemAlloc(len)) : nullptr;
    cbFormat = pbFormat ? len : 0;
    formattype = type;
    // With a null p the block stays unfilled, and the caller must write its bytes.
    if (pbFormat && p) memcpy(pbFormat, p, len);
    return len == 0 || pbFormat;
}

void CMediaType::Clear()
{
    FreeMediaType(*this);
    memset(static_cast<AM_MEDIA_TYPE *>(this), 0, sizeof(AM_MEDIA_TYPE));
}
