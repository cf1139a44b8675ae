// Lumsey's class table: the still-capture filter.
#include "ComServer.h"
#include "StillCaptureFilter.h"

#include <uuids.h>

namespace {

// The same five subtypes are tested in SourceKind; one listed only here would be registered for
// the filter and then refused when a pin connects.
const REGPINTYPES kStillIn[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_YUY2},
                                {&MEDIATYPE_Video, &MEDIASUBTYPE_UYVY},
                                {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB24},
                                {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB565},
                                {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB555}};
const REGFILTERPINS kStillPins[] = {{const_cast<LPWSTR>(L"Still Capture Input Pin"), FALSE, FALSE,
                                     FALSE, FALSE, &GUID_NULL, L"Still Capture Output Pin",
                                     UINT(sizeof kStillIn / sizeof kStillIn[0]), kStillIn}};
const FilterSetup kStillSetup = {&CLSID_QuorvexStillCapture, L"Quorvex Still Capture Filter",
                                 MERIT_UNLIKELY, 1, kStillPins};

}  // namespace

const ClassTemplate g_classTemplates[] = {
    {L"Quorvex Still Picture Filter", &CLSID_QuorvexStillCapture, CStillCaptureFilter::Create,
     &kStillSetup},
};
// Written by hand, not derived from the array, so it has to grow with g_classTemplates or a new
// row goes uncounted.
const int g_classTemplateCount = 1;
