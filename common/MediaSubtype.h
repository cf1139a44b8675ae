// Display names of DirectShow video subtypes.
#pragma once
#include <windows.h>

// The name of a video subtype, found by the GUID's first four bytes; "Unknown" when none.
const char *MediaSubtypeName(const GUID &subtype);
