// The entry points of a stand-in COM server whose filters are also entered in device or
// compressor categories, where the system device enumerator lists them by friendly name.
#pragma once
#include "ComServer.h"

struct CategoryEntry {
    const GUID *category;
    const CLSID *clsid;
    const char *name;
};

// Defined by each server beside its class table.
extern const CategoryEntry g_categoryEntries[];
extern const int g_categoryEntryCount;
