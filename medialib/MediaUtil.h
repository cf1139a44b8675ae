// Helpers of the media library: extensions, paths, rectangles in the registry, list controls.
#pragma once
#include <windows.h>
#include <commctrl.h>
#include <cstddef>
#include "ControlHelpers.h"  // the list-view helpers

extern HINSTANCE MLibInstance;  // the module that holds the library's resources

// The text after the last "." (empty when there is none) equals ext, case ignored.
bool MLibHasExtension(const char *path, const char *ext);
// mp2, mpeg, mpg, mpv, mpa, m2p, m2v or m2a.
bool IsMpegFile(const char *path);
// name = text after the last backslash (the whole path without one); folder = text before it.
// Either may be null; each needs strlen(path) + 1 bytes.
void MLibSplitPath(const char *path, char *folder, char *name);
// Field n (from 1) of text split at delimiter, at most size - 1 bytes; null when there are
// fewer fields.
const char *GetField(const char *text, char delimiter, int n, char *buffer, size_t size);

// "%d,%d,%d,%d" of left, top, right, bottom as REG_SZ under root\path.
bool SetRegRect(HKEY root, const char *path, const char *value, const RECT &rect);
// Missing or empty: false, rect untouched; else rect zeroed and each present field parsed.
bool GetRegRect(HKEY root, const char *path, const char *value, RECT *rect);
// Parses the text form of GetRegRect.
void ParseRectText(const char *text, RECT *rect);

// The library string (up to 4095 characters) or an empty text.
void LoadLibString(UINT id, char *buffer, int size);
