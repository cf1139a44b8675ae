// The album editing command: an album file edited with the album library's editor, a missing
// one created only when the user says so.
#pragma once
#include <windows.h>
#include <functional>
#include <string>

enum class AlbumEditResult { Edited, Declined, NoResources };

struct AlbumEditHooks {
    // The question for a missing album: true to create it.
    std::function<bool(const char *question)> askCreate;
    // A message for the user (string id, text).
    std::function<void(unsigned id, const char *text)> show;
};

// The resource library's language code for a primary language id ("EN" when none matches).
const char *MediaSuiteLanguageCode(LANGID primary);

// Edits the album at path (a ".val" file is a video album, anything else an audio album).
// An existing file is opened as it is, never created again.
AlbumEditResult EditAlbum(const std::string &path, HWND parent, const AlbumEditHooks &hooks);
