/*
 * Raises EC_COMPLETE straight from EndOfStream: samples are dropped on arrival, so there is no
 * queue to empty and no clock to wait for.
 */
#include "NullRenderer.h"

#include <evcode.h>

#include <new>

#include "PirelGuids.h"

CUnknown *CNullRendererFilter::Create(IUnknown *outer, HRESULT *hr)
{
    return new (std::nothrow) CNullRendererFilter(outer, hr);
}

CNullRendererFilter::CNullRendererFilter(IUnknown *outer, HRESULT *hr)
    : CRendererBaseFilter("Null Renderer Filter", outer, CLSID_QuorvexNullRenderer, hr)
{}

HRESULT CNullRendererFilter::EndOfStream()
{
    NotifyEvent(EC_COMPLETE, S_OK, LONG_PTR(AsFilter()));
    return S_OK;
}
