/*
 * Reads and writes album files: text with a version line, then name, comment and entry count, then
 * three quoted "key = value" lines for each entry. Both readers take the first four lines through
 * one header parser, and the full reader then places the remaining lines by the number in their
 * key. Saving, with or without a file dialog, and building an album from a list of files both end
 * in the same writer, which shares the reader's length limit. The registry base path and the
 * resource module are process-wide settings handed out by reference, and dialog texts are loaded
 * from that module.
 */
#include "albumlib.h"
#include "TextHelpers.h"
#include <commdlg.h>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Bounds the count in both directions, and with it the entries that Read clears and fills and that
// Write visits.
constexpr int kMaxEntries = 260;
// Longest line kept; the writer's longest is a 14-character key, " = ", two quotes and 259
// characters. The rest of a longer line is dropped, never read as another line.
constexpr size_t kLineLimit = 1024;

// Reads one line of any length (files are read in binary mode: CR LF, LF or CR end it).
bool ReadLine(FILE *f, std::string *line)
{
    line->clear();
    int c = getc(f);
    if (c == EOF) return false;
    for (; c != EOF && c != '\n' && c != '\r'; c = getc(f))
        if (line->size() < kLineLimit) line->push_back(static_cast<char>(c));
    // A CR may stand alone or begin a CR LF pair, so one more character is read and pushed back
    // unless it is the LF. Without this, a CR-only file would lose the first character of each
    // following line.
    if (c == '\r') {
        c = getc(f);
        if (c != '\n' && c != EOF) ungetc(c, f);
    }
    return true;
}

// The text strictly between the first and the last double quote.
std::string Value(const std::string &line)
{
    // Searching from both ends keeps quotes inside the value: "a "b" c" gives a "b" c. A lone
    // quote makes first and last equal and yields an empty value.
    size_t first = line.find('"');
    if (first == std::string::npos || first == 0) return "";
    size_t last = line.rfind('"');
    if (last <= first) return "";
    return line.substr(first + 1, last - first - 1);
}

// The length of at most 259 bytes of text that splits no double-byte character.
size_t FieldLength(const char *text, size_t n)
{
    // A two-byte character that would end at 260 is left out whole, so the result may be 258. A
    // lead byte with nothing after it counts as one byte.
    size_t len = 0;
    while (len < n && text[len]) {
        size_t step =
            IsDBCSLeadByte(static_cast<BYTE>(text[len])) && len + 1 < n && text[len + 1] ? 2 : 1;
        if (len + step > 259) break;
        len += step;
    }
    return len;
}

void CopyText(char (&dst)[260], const std::string &src)
{
    size_t n = FieldLength(src.c_str(), src.size());
    memcpy(dst, src.c_str(), n);
    dst[n] = 0;
}

// True when the line starts (after blanks) with key followed by blanks and "=".
bool StartsWithKey(const std::string &line, const char *key)
{
    size_t p = line.find_first_not_of(" \t");
    size_t n = strlen(key);
    if (p == std::string::npos || line.compare(p, n, key) != 0) return false;
    // The "=" test rejects longer keys: with key "file_001", the line "file_0012 = ..." stops at
    // the 2 and fails.
    p = line.find_first_not_of(" \t", p + n);
    return p != std::string::npos && line[p] == '=';
}

// Entry field named by a line's key ("file_012" gives entry 12, field 0); false for others.
bool EntryKey(const std::string &line, int *entry, int *field)
{
    static const char *const kFields[3] = {"file_", "index_", "comment_"};
    size_t p = line.find_first_not_of(" \t");
    if (p == std::string::npos) return false;
    for (int i = 0; i < 3; ++i) {
        size_t n = strlen(kFields[i]);
        if (line.compare(p, n, kFields[i]) != 0) continue;
        const char *d = line.c_str() + p + n;
        // The digits are tested left to right, so a line that ends early stops at its terminating
        // zero and nothing past it is read.
        if (!isdigit((unsigned char)d[0]) || !isdigit((unsigned char)d[1]) ||
            !isdigit((unsigned char)d[2]))
            return false;
        char key[16];
        wsprintfA(key, "%s%.3s", kFields[i], d);
        if (!StartsWithKey(line, key)) return false;
        *entry = (d[0] - '0') * 100 + (d[1] - '0') * 10 + (d[2] - '0');
        *field = i;
        return true;
    }
    return false;
}

bool HasDrive(const char *p)
{
    return p[0] && p[1] == ':';
}

std::string UnderProgramFolder(const char *path)
{
    char dir[_MAX_DIR], name[_MAX_FNAME], ext[_MAX_EXT];
    // The drive is dropped and one leading backslash skipped, because the program folder already
    // ends in one: "D:\music\a.mp3" becomes that folder plus "music\a.mp3".
    _splitpath(path, nullptr, dir, name, ext);
    std::string folder = CAlbumLibrary::ProgramFolder();
    const char *d = dir[0] == '\\' ? dir + 1 : dir;
    return folder + d + name + ext;
}

// Lines 1 to 4: false when the file is refused.
bool ReadHeaderLines(FILE *f, std::string *name, std::string *comment, int *count)
{
    std::string l1, l2, l3, l4;
    // A file with fewer than four lines is refused, even if its version line is right.
    if (!ReadLine(f, &l1) || !ReadLine(f, &l2) || !ReadLine(f, &l3) || !ReadLine(f, &l4))
        return false;
    if (l1.find("_1.00") == std::string::npos) return false;
    *name = StartsWithKey(l2, "album") ? Value(l2) : "No Album Name";
    *comment = StartsWithKey(l3, "comment") ? Value(l3) : "No Data";
    *count = 0;
    if (StartsWithKey(l4, "number")) {
        // Text that is no number gives 0, "-3" gives 0 and "999" gives 260.
        int n = atoi(Value(l4).c_str());
        *count = n < 0 ? 0 : n > kMaxEntries ? kMaxEntries : n;
    }
    return true;
}

// kind is 1 for video and 2 for audio, as CreateFromFiles compares it; 0 matches neither. list
// marks files that hold an album themselves.
struct KindRow {
    const char *ext;
    int kind;
    bool list;
};
// The size equals the number of rows and has to change with them: a larger size would leave rows
// whose ext is null for GetFileKind to compare.
const KindRow kKinds[40] = {
    {".cda", 0, false}, {".aal", 2, true},   {".val", 1, true},   {".aci", 0, true},
    {".wav", 2, false}, {".mid", 2, false},  {".midi", 2, false}, {".rmi", 2, false},
    {".mp3", 2, false}, {".mp2", 2, false},  {".mp1", 2, false},  {".m3u", 2, false},
    {".mpa", 2, false}, {".m2a", 2, false},  {".au", 2, false},   {".snd", 2, false},
    {".aif", 2, false}, {".aifc", 2, false}, {".aiff", 2, false}, {".wma", 2, false},
    {".wax", 2, false}, {".avi", 1, false},  {".mov", 1, false},  {".qt", 1, false},
    {".ivf", 1, false}, {".mpv", 1, false},  {".mpg", 1, false},  {".mpeg", 1, false},
    {".mpe", 1, false}, {".m1v", 1, false},  {".mpv2", 1, false}, {".mp2v", 1, false},
    {".wmv", 1, false}, {".wvx", 1, false},  {".asf", 1, false},  {".asx", 1, false},
    {".wm", 1, false},  {".m2v", 1, false},  {".m2p", 1, false},  {".vob", 1, false},
};

}  // namespace

std::string &CAlbumLibrary::BasePath()
{
    // Callers get a reference, so an assignment through it changes the path for the whole process.
    static std::string base = "Software\\Quorvex";
    return base;
}

HINSTANCE &CAlbumLibrary::ResourceModule()
{
    static HINSTANCE module = nullptr;
    return module;
}

std::string CAlbumLibrary::ProgramFolder()
{
    char exe[MAX_PATH] = {0}, drive[_MAX_DRIVE], dir[_MAX_DIR];
    // The null module means the running program, even when this code sits in a DLL.
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    _splitpath(exe, drive, dir, nullptr, nullptr);
    return std::string(drive) + dir;
}

bool CAlbumLibrary::GetFileKind(const char *path, FileKind *out)
{
    const char *dot = strrchr(path, '.');
    const char *slash = FindLastOf(path, "\\");
    // The dot must come after the last backslash; in "C:\a.b\song" it belongs to the folder, and
    // the file has no extension.
    if (dot && (!slash || dot > slash)) {
        for (const KindRow &r : kKinds)
            if (lstrcmpiA(dot, r.ext) == 0) {
                out->kind = r.kind;
                out->cls = (!lstrcmpiA(r.ext, ".cda") || !lstrcmpiA(r.ext, ".aci")) ? 3 : 5;
                out->listFile = r.list;
                return true;
            }
    }
    *out = FileKind{1, 0, false};
    // The result is filled in here too, so a caller that ignores the return value still reads
    // defined fields.
    return false;
}

bool CAlbumLibrary::ResolveLongPath(const char *path, std::string *out)
{
    // Cleared first, so every failure leaves an empty string. The path has to exist, as a file or
    // a folder.
    out->clear();
    if (!path || !*path || GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) return false;
    char buf[MAX_PATH * 2] = {0};
    DWORD n = GetLongPathNameA(path, buf, sizeof buf);
    // When the buffer is too small, the call returns the size it needs, which is caught here along
    // with 0 for failure.
    if (n == 0 || n >= sizeof buf) return false;
    *out = buf;
    return true;
}

int CAlbumLibrary::ReadHeader(const char *path, PVA_ALBUM_HEADER *h)
{
    if (!path || !*path) return 0;
    FILE *f = fopen(path, "rb");
    if (!f) return 0;
    // Set before the header is judged: a refused file changes h->path but leaves name, comment and
    // count as they were.
    CopyText(h->path, path);
    std::string name, comment;
    int count = 0;
    bool ok = ReadHeaderLines(f, &name, &comment, &count);
    fclose(f);
    if (!ok) return 0;
    CopyText(h->name, name);
    CopyText(h->comment, comment);
    h->count = count;
    return 1;
}

int CAlbumLibrary::Read(const char *path, PVA_ALBUM *album)
{
    if (!path || !*path) return 0;
    FILE *f = fopen(path, "rb");
    // Second try: the same folders and name below the program folder. Up to the header check the
    // album is untouched, so a return of 0 leaves the caller's data intact.
    if (!f) f = fopen(UnderProgramFolder(path).c_str(), "rb");
    if (!f) return 0;
    std::string name, comment;
    int count = 0;
    if (!ReadHeaderLines(f, &name, &comment, &count)) {
        fclose(f);
        return 0;
    }
    CopyText(album->name, name);
    CopyText(album->comment, comment);
    album->count = count;
    // Every field of the entries in use is terminated, also those no line fills.
    memset(album->entries, 0, sizeof album->entries[0] * count);
    std::string line;
    // Reads at most three lines per counted entry, and unknown lines use up that allowance as
    // well. Lines may come in any order, since the key's number picks the entry; a repeated key
    // overwrites the earlier value.
    for (int i = 0; i < 3 * count && ReadLine(f, &line); ++i) {
        int d, field;
        // The key can name entries up to 999, so the number is checked against count before it is
        // used as an index.
        if (!EntryKey(line, &d, &field) || d >= count) continue;
        PVA_ALBUM_ENTRY &e = album->entries[d];
        std::string v = Value(line);
        if (field == 0)
            CopyText(e.path,
                     !v.empty() && !HasDrive(v.c_str()) ? UnderProgramFolder(v.c_str()) : v);
        else
            CopyText(field == 1 ? e.index : e.comment, v);
    }
    fclose(f);
    return 1;
}

int CAlbumLibrary::Write(const char *path, const PVA_ALBUM *a)
{
    if (!path || !*path) return 0;
    int count = a->count < 0 ? 0 : a->count > kMaxEntries ? kMaxEntries : a->count;
    // The whole text first: a field that would not read back (a line end in it) writes nothing.
    std::string text = "_1.00\r\n";
    // Appends one line and returns false if the field holds a line end. Only the part that would
    // be written is searched.
    auto line = [&text](const char *key, const char *field) {
        size_t n = FieldLength(field, 260);
        if (memchr(field, '\r', n) || memchr(field, '\n', n)) return false;
        text.append(key).append(" = \"").append(field, n).append("\"\r\n");
        return true;
    };
    char number[16];
    wsprintfA(number, "%d", count);
    bool ok = line("album", a->name) && line("comment", a->comment) && line("number", number);
    for (int i = 0; ok && i < count; ++i) {
        const PVA_ALBUM_ENTRY &e = a->entries[i];
        char key[3][16];
        wsprintfA(key[0], "file_%03d", i);
        wsprintfA(key[1], "index_%03d", i);
        wsprintfA(key[2], "comment_%03d", i);
        ok = line(key[0], e.path) && line(key[1], e.index) && line(key[2], e.comment);
    }
    // Leaves before fopen, whose "wb" mode would empty an existing file.
    if (!ok) return 0;
    FILE *f = fopen(path, "wb");
    if (!f) return 0;
    ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose stands first so that it runs even after a short write; it also reports data that
    // failed to reach the file on the final flush.
    ok = fclose(f) == 0 && ok;
    return ok ? 1 : 0;
}

// A missing text gives an empty string, which SaveAs passes to the dialog as null.
static std::string LoadResString(UINT id)
{
    char buf[512] = {0};
    if (!LoadStringA(CAlbumLibrary::ResourceModule(), id, buf, sizeof buf)) return "";
    return buf;
}

int CAlbumLibrary::SaveAs(char *path, const char *albumName, BOOL video, const PVA_ALBUM *album)
{
    if (!path) return 0;
    // With a path and no album name, the file is written at once without a dialog. With both, the
    // dialog opens in the path's folder with no name proposed; without a path, it opens in the
    // program folder and proposes the album name. path must have room for MAX_PATH characters.
    if (!*path || (albumName && *albumName)) {
        char file[MAX_PATH] = {0}, folder[MAX_PATH] = {0};
        if (*path) {
            char drive[_MAX_DRIVE], dir[_MAX_DIR];
            _splitpath(path, drive, dir, nullptr, nullptr);
            wsprintfA(folder, "%s%s", drive, dir);
        } else {
            lstrcpynA(folder, ProgramFolder().c_str(), MAX_PATH);
            if (albumName && *albumName)
                wsprintfA(file, "%.200s%s", albumName, video ? ".val" : ".aal");
        }
        std::string filter = LoadResString(video ? 1 : 2), title = LoadResString(52);
        std::vector<char> f(filter.begin(), filter.end());
        // The dialog expects the filter list to end in two zero bytes, and its parts to be
        // separated by one.
        f.push_back(0);
        f.push_back(0);
        for (char &c : f)
            if (c == '|') c = 0;
        OPENFILENAMEA ofn = {};
        ofn.lStructSize = sizeof ofn;
        ofn.lpstrFilter = filter.empty() ? nullptr : f.data();
        ofn.lpstrFile = file;
        ofn.nMaxFile = MAX_PATH;
        ofn.lpstrInitialDir = folder;
        ofn.lpstrTitle = title.empty() ? nullptr : title.c_str();
        // Added by the dialog when the user types a name without extension.
        ofn.lpstrDefExt = video ? "val" : "aal";
        ofn.Flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
        if (!GetSaveFileNameA(&ofn)) {
            *path = 0;
            // Cancelling empties path, whereas a failed write also returns 0 but keeps the chosen
            // path, so a caller can tell the two apart.
            return 0;
        }
        lstrcpynA(path, file, MAX_PATH);
    }
    return Write(path, album);
}

int CAlbumLibrary::CreateFromFiles(const char *path, const char (*files)[260], BOOL video)
{
    PVA_ALBUM *a = new (std::nothrow) PVA_ALBUM;
    if (!a) return 0;
    // CopyText below fills only path, so index and comment rely on this clearing to be empty
    // strings.
    memset(a, 0, sizeof *a);
    for (int i = 0; files && i < 99; ++i) {
        // One byte longer than a source row, so a row that uses all 260 bytes is still terminated.
        char row[261] = {0};
        memcpy(row, files[i], 260);
        std::string longPath;
        // The first row that is empty or names nothing on disk ends the list, while a file of the
        // wrong kind or an album file is only skipped.
        if (!ResolveLongPath(row, &longPath)) break;
        FileKind k;
        if (!GetFileKind(longPath.c_str(), &k) || k.listFile || k.kind != (video ? 1 : 2)) continue;
        CopyText(a->entries[a->count++].path, longPath);
    }
    // Runs even when no file was accepted or files is null, which writes an album with count 0.
    int r = Write(path, a);
    delete a;
    return r;
}
