// Drag and drop of media library rows onto a category of the tree (OLE, private format).
#pragma once
#include <windows.h>
#include <ole2.h>

class CMediaLibraryWnd;

// "cfHalyardPlayList", registered on first use.
UINT PlayListClipboardFormat();
// The 261-byte block of the format: root key value, store path below "Software\Quorvex\", 0.
enum { kPlayListBlockSize = 261 };

// A data object offering the one private format; reference count 1.
IDataObject *CreatePlayListDataObject(HKEY root, const char *storePath);
IDropSource *CreatePlayListDropSource();
// The tree's drop target for one drag of the library's own rows; reference count 1.
IDropTarget *CreatePlayListDropTarget(HWND tree, CMediaLibraryWnd *owner);
// Registers a drop target on the tree; null (nothing registered) on failure.
IDropTarget *RegisterPlayListDropTarget(HWND tree, CMediaLibraryWnd *owner);

// Runs one drag of the selected rows (modal until the drop or cancel).
void BeginItemDrag(CMediaLibraryWnd *owner);
