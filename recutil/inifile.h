// Small private-profile helpers: every value is decimal text; a null value deletes the key.
#pragma once
#include <windows.h>
#include <string>
#include <cstdint>

namespace brakel {

std::string IniGetString(const char *file, const char *section, const char *key,
                         const char *def = "", size_t maxChars = 1023);
// Leading signed decimal number; def when the key is missing or holds no number.
int IniGetInt(const char *file, const char *section, const char *key, int def);
// Leading unsigned decimal number (bit rates, sampling rates).
uint32_t IniGetUInt(const char *file, const char *section, const char *key, uint32_t def);
// False, nothing written, for a value holding a CR or LF, or when the write fails.
bool IniSetString(const char *file, const char *section, const char *key, const char *value);
void IniSetInt(const char *file, const char *section, const char *key, int value);
void IniSetUInt(const char *file, const char *section, const char *key, uint32_t value);
void IniFlush(const char *file);

}  // namespace brakel
