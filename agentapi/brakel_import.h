// The recording utility library's exports as this module imports them from Brakel.dll, and its
// parameter-file helpers linked from its core.
#pragma once
#ifdef BRAKEL_BUILD
#undef BRAKEL_BUILD
#endif
#include "brakel.h"
#include "channeltable.h"
#include "inifile.h"
#include "paramfile.h"
