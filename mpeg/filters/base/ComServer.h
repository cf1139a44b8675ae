// In-process server: the class table each DLL defines, and the work behind its four
// COM entry points.
#pragma once
#include <strmif.h>

#include "ComBase.h"

// A filter's setup record: what the filter mapper would be told of it. Registration enters
// none of them (each filter's setup hook answers with no record); they describe the filters.
struct FilterSetup {
    const CLSID *clsid;
    const wchar_t *name;
    DWORD merit;
    UINT pinCount;
    const REGFILTERPINS *pins;
};

struct ClassTemplate {
    const wchar_t *name;
    const CLSID *clsid;
    // Makes a new object aggregated by outer; a failing *hr makes the factory delete it.
    CUnknown *(*create)(IUnknown *outer, HRESULT *hr);
    const FilterSetup *setup = nullptr;  // none for property pages
};

// Defined by each server.
extern const ClassTemplate g_classTemplates[];
extern const int g_classTemplateCount;

HRESULT ServerGetClassObject(REFCLSID clsid, REFIID iid, void **out);
HRESULT ServerCanUnloadNow();
// Writes HKCR\CLSID\{...} for every row and runs each filter's setup hook (which enters
// nothing into the filter mapper); unregistering walks the rows backwards.
HRESULT ServerRegister(HMODULE module, bool on);
// The server DLL's own module (ServerModule.cpp, compiled into each server).
HMODULE ServerModule();
