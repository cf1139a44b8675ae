// Reads a filter's setup record back through the filter mapper: the record is entered into the
// DirectShow filter category for the call only, and the mapper is asked for each of its pins'
// media types.
#pragma once
#include <windows.h>
#include <strmif.h>
#include <uuids.h>

#include <string>

#include "ComKit.h"
#include "ComServer.h"

namespace pireltest {

struct MapperView {
    HRESULT registered = E_FAIL;
    // Each pin type of the record on which the mapper listed the filter, in record order.
    int typesMatched = 0;
    int typesAsked = 0;
    // From the FilterData the mapper stored for the filter.
    DWORD merit = 0;
    DWORD pins = 0;
};

inline MapperView ReadBackThroughMapper(const FilterSetup &rec)
{
    MapperView view;
    IFilterMapper2 *mapper = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IFilterMapper2, reinterpret_cast<void **>(&mapper))))
        return view;
    REGFILTER2 rf = {};
    rf.dwVersion = 1;
    rf.dwMerit = rec.merit;
    rf.cPins = rec.pinCount;
    rf.rgPins = rec.pins;
    view.registered = mapper->RegisterFilter(*rec.clsid, rec.name, nullptr,
                                             &CLSID_LegacyAmFilterCategory, nullptr, &rf);
    for (UINT p = 0; SUCCEEDED(view.registered) && p < rec.pinCount; ++p) {
        const REGFILTERPINS &pin = rec.pins[p];
        for (UINT t = 0; t < pin.nMediaTypes; ++t) {
            ++view.typesAsked;
            GUID types[2] = {*pin.lpMediaType[t].clsMajorType, *pin.lpMediaType[t].clsMinorType};
            IEnumMoniker *found = nullptr;
            bool out = pin.bOutput != FALSE;
            HRESULT hr = mapper->EnumMatchingFilters(
                &found, 0, FALSE, 0, !out, out ? 0 : 1, out ? nullptr : types, nullptr, nullptr,
                FALSE, out, out ? 1 : 0, out ? types : nullptr, nullptr, nullptr);
            if (hr != S_OK) continue;
            IMoniker *m = nullptr;
            bool listed = false;
            while (found->Next(1, &m, nullptr) == S_OK) {
                if (!listed && qvtest::FriendlyName(m) == rec.name) {
                    listed = true;
                    IPropertyBag *bag = nullptr;
                    if (SUCCEEDED(m->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                                   reinterpret_cast<void **>(&bag)))) {
                        VARIANT v;
                        VariantInit(&v);
                        // The stored record opens with version, merit and pin count.
                        if (SUCCEEDED(bag->Read(L"FilterData", &v, nullptr)) &&
                            v.vt == (VT_ARRAY | VT_UI1) && v.parray->rgsabound[0].cElements >= 12) {
                            const DWORD *head = static_cast<const DWORD *>(v.parray->pvData);
                            view.merit = head[1];
                            view.pins = head[2];
                        }
                        VariantClear(&v);
                        bag->Release();
                    }
                }
                m->Release();
            }
            found->Release();
            if (listed) ++view.typesMatched;
        }
    }
    if (SUCCEEDED(view.registered))
        mapper->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, *rec.clsid);
    mapper->Release();
    return view;
}

}  // namespace pireltest
