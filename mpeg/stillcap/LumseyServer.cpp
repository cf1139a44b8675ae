// Lumsey's class table: the still-capture filter.
#include "ComServer.h"
#include "StillCaptureFilter.h"

const ClassTemplate g_classTemplates[] = {
    {L"Quorvex Still Picture Filter", &CLSID_QuorvexStillCapture, CStillCaptureFilter::Create},
};
const int g_classTemplateCount = 1;
