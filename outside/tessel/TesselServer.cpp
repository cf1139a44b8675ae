// Tessel.dll's class table: the ring source and the growing-file splitter.
#include "ComServer.h"
#include "GrowingSplitter.h"
#include "RingSource.h"
#include "TesselFilters.h"

const ClassTemplate g_classTemplates[] = {
    {L"Tessel Ring Source", &CLSID_TesselRingSource, CRingSourceFilter::Create},
    {L"Tessel Growing File Splitter", &CLSID_TesselGrowingSplitter, CGrowingSplitterFilter::Create},
};
const int g_classTemplateCount = sizeof g_classTemplates / sizeof g_classTemplates[0];
