/*
 * Runs an OLE drag of media rows and turns a drop on a tree category into a move. BeginItemDrag
 * creates a data object, a drop source and a drop target, hands control to DoDragDrop and gives up
 * its references when that modal call returns. The data object offers one private global-memory
 * format. The target asks for that format but does not read the block: the owner window moves its
 * own selected rows. Lifetimes rest on COM reference counts that start at 1 for the creator.
 */
#include "PlayListDrag.h"
#include "MediaLibraryWnd.h"
#include "TextHelpers.h"
#include <commctrl.h>
#include <cstring>

UINT PlayListClipboardFormat()
{
    // Windows returns the same id for the same name throughout the session, so source and target
    // agree on it. Zero means that registration failed; it is not kept as a result, so the next
    // call tries again.
    static UINT format = 0;
    if (!format) format = RegisterClipboardFormatA("cfHalyardPlayList");
    return format;
}

namespace {

FORMATETC PlayListFormat()
{
    // An lindex of -1 asks for the content as a whole, and TYMED_HGLOBAL says that it travels in a
    // global memory block.
    FORMATETC f = {(CLIPFORMAT)PlayListClipboardFormat(), nullptr, DVASPECT_CONTENT, -1,
                   TYMED_HGLOBAL};
    return f;
}

// The IUnknown of a heap object that answers IUnknown and I (under iid) and deletes itself at
// its last Release.
template <class I> class CRefCounted : public I {
public:
    explicit CRefCounted(REFIID iid) : iid_(iid) {}
    // Virtual so that "delete this" in Release also runs the derived destructor, which may free an
    // array or a storage medium.
    virtual ~CRefCounted() = default;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override
    {
        if (!out) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, iid_)) {
            *out = static_cast<I *>(this);
            // The pointer handed out counts as a new reference, which the caller must release.
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs_); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The new count is kept in a local because refs_ no longer exists once the object has
        // deleted itself.
        LONG r = InterlockedDecrement(&refs_);
        if (r == 0) delete this;
        return r;
    }

private:
    // A reference, not a copy: the IID passed in must outlive the object, as the IID constants
    // given by the derived classes do.
    const IID &iid_;
    LONG refs_ = 1;
};

// Walks its own copy of the format array, so it depends neither on the caller's array nor on the
// enumerator it was cloned from.
class CPlayListFormatEnum final : public CRefCounted<IEnumFORMATETC> {
public:
    // Allocates at least one element even for a count of 0. In the body the parameter hides the
    // member of the same name, hence this->formats.
    CPlayListFormatEnum(const FORMATETC *formats, ULONG count, ULONG position)
        : CRefCounted(IID_IEnumFORMATETC), position(position), formats(new FORMATETC[count ? count : 1]), count(count)
    {
        memcpy(this->formats, formats, count * sizeof(FORMATETC));
    }
    ~CPlayListFormatEnum() override { delete[] formats; }

    HRESULT STDMETHODCALLTYPE Next(ULONG asked, FORMATETC *out, ULONG *fetched) override
    {
        // fetched may be null only when exactly one element is asked for; with more, the caller
        // could not tell how many arrived.
        if (!out || (!fetched && asked != 1)) return E_INVALIDARG;
        ULONG n = 0;
        while (n < asked && position < count) out[n++] = formats[position++];
        if (fetched) *fetched = n;
        // A short read still delivers what is left: with one format, Next(3) from the start copies
        // 1, reports 1 and returns S_FALSE.
        return n == asked ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG n) override
    {
        if (position + n > count) {
            position = count;
            return S_FALSE;
        }
        position += n;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Reset() override
    {
        position = 0;
        return S_OK;
    }
    // The clone continues from the current position, not from the start, and moves independently
    // afterwards.
    HRESULT STDMETHODCALLTYPE Clone(IEnumFORMATETC **out) override
    {
        if (!out) return E_POINTER;
        *out = new CPlayListFormatEnum(formats, count, position);
        return S_OK;
    }

private:
    ULONG position;
    FORMATETC *formats;
    ULONG count;
};

// Carries no rows, only the place of the store: root key and path are fixed at construction, and
// each successful GetData builds a fresh block from them.
class CPlayListDataObject final : public CRefCounted<IDataObject> {
public:
    CPlayListDataObject(HKEY root, const char *path)
        : CRefCounted(IID_IDataObject), rootKey((DWORD)(ULONG_PTR)root)
    {
        memset(storePath, 0, sizeof storePath);
        CopyText(storePath, sizeof storePath, path);
    }

    HRESULT STDMETHODCALLTYPE GetData(FORMATETC *format, STGMEDIUM *medium) override
    {
        if (!format || !medium) return E_INVALIDARG;
        memset(medium, 0, sizeof *medium);
        if (QueryGetData(format) != S_OK) return STG_E_MEDIUMFULL;
        // 4 bytes of key, 256 of path and 1 extra byte make the 261 of kPlayListBlockSize. The
        // copies below fill the first 260; the last byte stays 0 through GMEM_ZEROINIT.
        HGLOBAL block =
            GlobalAlloc(GMEM_DDESHARE | GMEM_MOVEABLE | GMEM_ZEROINIT, 260 + extraBytes);
        if (!block) return E_OUTOFMEMORY;
        BYTE *p = static_cast<BYTE *>(GlobalLock(block));
        memcpy(p, &rootKey, 4);
        memcpy(p + 4, storePath, sizeof storePath);
        GlobalUnlock(block);
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = block;
        // A null pUnkForRelease passes ownership of the block to the receiver, whose
        // ReleaseStgMedium frees it.
        medium->pUnkForRelease = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC *, STGMEDIUM *) override
    {
        return DATA_E_FORMATETC;
    }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC *f) override
    {
        // tymed is a set of bits, so a caller that lists several media matches as long as global
        // memory is among them.
        if (f && f->cfFormat == PlayListClipboardFormat() && f->dwAspect == DVASPECT_CONTENT &&
            (f->tymed & TYMED_HGLOBAL))
            return S_OK;
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC *, FORMATETC *out) override
    {
        if (out) out->ptd = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC *, STGMEDIUM *, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC **out) override
    {
        if (!out) return E_POINTER;
        if (direction == DATADIR_GET) {
            FORMATETC f = PlayListFormat();
            *out = new CPlayListFormatEnum(&f, 1, 0);
            return S_OK;
        }
        *out = nullptr;
        return OLE_S_USEREG;
    }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC *, DWORD, IAdviseSink *, DWORD *) override
    {
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA **) override
    {
        return OLE_E_ADVISENOTSUPPORTED;
    }

private:
    // The root key cut to 32 bits, which is enough for predefined keys such as HKEY_CURRENT_USER.
    // A handle from opening a key would mean nothing to another process.
    DWORD rootKey;
    char storePath[256];
    DWORD extraBytes = 1;
};

class CPlayListDropSource final : public CRefCounted<IDropSource> {
public:
    CPlayListDropSource() : CRefCounted(IID_IDropSource) {}
    HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escape, DWORD keys) override
    {
        // Escape is tested first, so it cancels whatever the buttons do. Either button keeps the
        // drag alive; the drop comes once both are up.
        if (escape) return DRAGDROP_S_CANCEL;
        if (!(keys & (MK_LBUTTON | MK_RBUTTON))) return DRAGDROP_S_DROP;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }
};

class CPlayListDropTarget final : public CRefCounted<IDropTarget> {
public:
    CPlayListDropTarget(HWND tree, CMediaLibraryWnd *owner)
        : CRefCounted(IID_IDropTarget), tree(tree), owner(owner), format(PlayListFormat())
    {
        // A tymed of 0 marks the medium as empty; the destructor relies on this to know whether
        // there is something to release.
        memset(&medium, 0, sizeof medium);
    }
    ~CPlayListDropTarget() override
    {
        if (medium.tymed) ReleaseStgMedium(&medium);
    }

    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject *data, DWORD, POINTL pt, DWORD *effect) override
    {
        if (!effect) return E_INVALIDARG;
        *effect = DROPEFFECT_NONE;
        if (data && data->QueryGetData(&format) == S_OK) {
            STGMEDIUM probe;
            // Fetches the data once and discards it, so that a move is offered here only if the
            // source can really deliver the format.
            if (SUCCEEDED(data->GetData(&format, &probe))) {
                ReleaseStgMedium(&probe);
                *effect = HitTest(pt);
            }
        }
        accept = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL pt, DWORD *effect) override
    {
        if (!effect) return E_INVALIDARG;
        *effect = accept ? HitTest(pt) : DROPEFFECT_NONE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DragLeave() override
    {
        accept = false;
        TreeView_SelectDropTarget(tree, nullptr);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Drop(IDataObject *data, DWORD, POINTL pt, DWORD *effect) override
    {
        if (!effect) return E_INVALIDARG;
        if (!accept) {
            *effect = DROPEFFECT_NONE;
            return S_OK;
        }
        TreeView_SelectDropTarget(tree, nullptr);
        if (!data || FAILED(data->GetData(&format, &medium))) {
            // After a failed fetch the contents of medium are not to be relied on; clearing it
            // keeps the destructor from releasing them.
            memset(&medium, 0, sizeof medium);
            return S_OK;
        }
        // OLE reports screen coordinates, while the owner is given a point in the tree's client
        // area.
        POINT p = {pt.x, pt.y};
        ScreenToClient(tree, &p);
        owner->MoveSelectedToCategory(p);
        ReleaseStgMedium(&medium);
        // The block was released just above; without clearing, the destructor would release it a
        // second time.
        memset(&medium, 0, sizeof medium);
        *effect = DROPEFFECT_MOVE;
        return S_OK;
    }

private:
    // Returns the effect for a screen position and, as a side effect, moves the tree's drop
    // highlight to the item there or removes it.
    DWORD HitTest(POINTL screen)
    {
        TVHITTESTINFO hit = {};
        hit.pt.x = screen.x;
        hit.pt.y = screen.y;
        ScreenToClient(tree, &hit.pt);
        HTREEITEM item = TreeView_HitTest(tree, &hit);
        HTREEITEM shown = TreeView_GetSelection(tree);
        // Empty space is no target, nor is the category now selected in the tree. The root item is
        // the exception: it is accepted even while selected.
        if (!item || (item == shown && item != owner->RootItem())) {
            TreeView_SelectDropTarget(tree, nullptr);
            return DROPEFFECT_NONE;
        }
        TreeView_SelectDropTarget(tree, item);
        return DROPEFFECT_MOVE;
    }

    HWND tree;
    CMediaLibraryWnd *owner;
    bool accept = false;
    FORMATETC format;
    STGMEDIUM medium;
};

}  // namespace

IDataObject *CreatePlayListDataObject(HKEY root, const char *storePath)
{
    return new CPlayListDataObject(root, storePath);
}

IDropSource *CreatePlayListDropSource()
{
    return new CPlayListDropSource;
}

IDropTarget *CreatePlayListDropTarget(HWND tree, CMediaLibraryWnd *owner)
{
    return new CPlayListDropTarget(tree, owner);
}

IDropTarget *RegisterPlayListDropTarget(HWND tree, CMediaLibraryWnd *owner)
{
    PlayListClipboardFormat();
    IDropTarget *target = CreatePlayListDropTarget(tree, owner);
    // On success OLE holds a reference of its own beside the caller's. On failure the caller's is
    // the only one, so the Release below destroys the target.
    if (FAILED(RegisterDragDrop(tree, target))) {
        target->Release();
        return nullptr;
    }
    return target;
}

void BeginItemDrag(CMediaLibraryWnd *owner)
{
    owner->CommitEdits();
    IDropTarget *target = RegisterPlayListDropTarget(owner->Tree(), owner);
    IDropSource *source = CreatePlayListDropSource();
    IDataObject *data = CreatePlayListDataObject(HKEY_CURRENT_USER, kStorePathBelow);
    DWORD effect = DROPEFFECT_NONE;
    // The effect is not looked at afterwards, because the move has already been carried out inside
    // the target's Drop.
    DoDragDrop(data, source, DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK, &effect);
    data->Release();
    source->Release();
    // Without a registered target the drag still runs, but there is nothing to revoke. Otherwise
    // RevokeDragDrop drops OLE's reference and Release drops ours, so the tree accepts drops only
    // during this drag.
    if (target) {
        RevokeDragDrop(owner->Tree());
        target->Release();
    }
}
