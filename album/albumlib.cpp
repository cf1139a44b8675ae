#include "albumlib.h"
#include <commdlg.h>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kMaxEntries = 260;
constexpr int kLineLimit = 260;  // fgets buffer: at most 259 characters per read

// Reads one line of at most 259 characters; the rest of a longer line is the next line.
bool ReadLine(FILE* f, std::string* line) {
  char buf[kLineLimit];
  if (!fgets(buf, sizeof buf, f)) return false;
  size_t n = strlen(buf);
  if (n && buf[n - 1] == '\n') buf[--n] = 0;
  *line = buf;
  return true;
}

// The text strictly between the first and the last double quote.
std::string Value(const std::string& line) {
  size_t first = line.find('"');
  if (first == std::string::npos || first == 0) return "";
  size_t last = line.rfind('"');
  if (last <= first) return "";
  return line.substr(first + 1, last - first - 1);
}

void CopyText(char (&dst)[260], const std::string& src) {
  size_t n = src.size() < 259 ? src.size() : 259;
  memcpy(dst, src.c_str(), n);
  dst[n] = 0;
}

bool HasDrive(const char* p) { return p[0] && p[1] == ':'; }

std::string UnderProgramFolder(const char* path) {
  char dir[_MAX_DIR], name[_MAX_FNAME], ext[_MAX_EXT];
  _splitpath(path, nullptr, dir, name, ext);
  std::string folder = CAlbumLibrary::ProgramFolder();
  const char* d = dir[0] == '\\' ? dir + 1 : dir;
  return folder + d + name + ext;
}

// Lines 1 to 4: false when the file is refused.
bool ReadHeaderLines(FILE* f, std::string* name, std::string* comment, int* count) {
  std::string l1, l2, l3, l4;
  if (!ReadLine(f, &l1) || !ReadLine(f, &l2) || !ReadLine(f, &l3) || !ReadLine(f, &l4)) return false;
  if (l1.find("_1.00") == std::string::npos) return false;
  *name = l2.find("album") != std::string::npos ? Value(l2) : "No Album Name";
  *comment = l3.find("comment") != std::string::npos ? Value(l3) : "No Data";
  *count = 0;
  if (l4.find("number") != std::string::npos) {
    int n = atoi(Value(l4).c_str());
    *count = n < 0 ? 0 : n > kMaxEntries ? kMaxEntries : n;
  }
  return true;
}

struct KindRow {
  const char* ext;
  int kind;
  bool list;
};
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

std::string& CAlbumLibrary::BasePath() {
  static std::string base = "Software\\Quorvex";
  return base;
}

HINSTANCE& CAlbumLibrary::ResourceModule() {
  static HINSTANCE module = nullptr;
  return module;
}

std::string CAlbumLibrary::ProgramFolder() {
  char exe[MAX_PATH] = {0}, drive[_MAX_DRIVE], dir[_MAX_DIR];
  GetModuleFileNameA(nullptr, exe, MAX_PATH);
  _splitpath(exe, drive, dir, nullptr, nullptr);
  return std::string(drive) + dir;
}

bool CAlbumLibrary::GetFileKind(const char* path, FileKind* out) {
  const char* dot = strrchr(path, '.');
  const char* slash = strrchr(path, '\\');
  if (dot && (!slash || dot > slash)) {
    for (const KindRow& r : kKinds)
      if (lstrcmpiA(dot, r.ext) == 0) {
        out->kind = r.kind;
        out->cls = (!lstrcmpiA(r.ext, ".cda") || !lstrcmpiA(r.ext, ".aci")) ? 3 : 5;
        out->listFile = r.list;
        return true;
      }
  }
  *out = FileKind{1, 0, false};
  return false;
}

bool CAlbumLibrary::ResolveLongPath(const char* path, std::string* out) {
  out->clear();
  if (!path || !*path || GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) return false;
  char buf[MAX_PATH * 2] = {0};
  DWORD n = GetLongPathNameA(path, buf, sizeof buf);
  if (n == 0 || n >= sizeof buf) return false;
  *out = buf;
  return true;
}

int CAlbumLibrary::ReadHeader(const char* path, PVA_ALBUM_HEADER* h) {
  if (!path || !*path) return 0;
  FILE* f = fopen(path, "r");
  if (!f) return 0;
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

int CAlbumLibrary::Read(const char* path, PVA_ALBUM* album) {
  if (!path || !*path) return 0;
  FILE* f = fopen(path, "r");
  if (!f) f = fopen(UnderProgramFolder(path).c_str(), "r");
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
  for (int slot = 0; slot < count; ++slot) {
    std::string lines[3];
    bool placed[3] = {false, false, false};
    for (std::string& l : lines)
      if (!ReadLine(f, &l)) l.clear();
    for (int d = 0; d < kMaxEntries && !(placed[0] && placed[1] && placed[2]); ++d) {
      char kf[16], ki[16], kc[16];
      wsprintfA(kf, "file_%03d", d);
      wsprintfA(ki, "index_%03d", d);
      wsprintfA(kc, "comment_%03d", d);
      PVA_ALBUM_ENTRY& e = album->entries[d];
      for (int i = 0; i < 3; ++i) {
        if (placed[i]) continue;
        if (lines[i].find(kf) != std::string::npos) {
          std::string p = Value(lines[i]);
          CopyText(e.path, !p.empty() && !HasDrive(p.c_str()) ? UnderProgramFolder(p.c_str()) : p);
        } else if (lines[i].find(ki) != std::string::npos) {
          CopyText(e.index, Value(lines[i]));
        } else if (lines[i].find(kc) != std::string::npos) {
          CopyText(e.comment, Value(lines[i]));
        } else {
          continue;
        }
        placed[i] = true;
      }
    }
  }
  fclose(f);
  return 1;
}

int CAlbumLibrary::Write(const char* path, const PVA_ALBUM* a) {
  if (!path || !*path) return 0;
  FILE* f = fopen(path, "w");
  if (!f) return 0;
  int count = a->count < 0 ? 0 : a->count > kMaxEntries ? kMaxEntries : a->count;
  fprintf(f, "_1.00\n");
  fprintf(f, "%s = \"%.259s\"\n", "album", a->name);
  fprintf(f, "%s = \"%.259s\"\n", "comment", a->comment);
  fprintf(f, "%s = \"%d\"\n", "number", count);
  for (int i = 0; i < count; ++i) {
    const PVA_ALBUM_ENTRY& e = a->entries[i];
    fprintf(f, "%s_%03d = \"%.259s\"\n", "file", i, e.path);
    fprintf(f, "%s_%03d = \"%.259s\"\n", "index", i, e.index);
    fprintf(f, "%s_%03d = \"%.259s\"\n", "comment", i, e.comment);
  }
  bool ok = !ferror(f);
  ok = fclose(f) == 0 && ok;
  return ok ? 1 : 0;
}

static std::string LoadResString(UINT id) {
  char buf[512] = {0};
  if (!LoadStringA(CAlbumLibrary::ResourceModule(), id, buf, sizeof buf)) return "";
  return buf;
}

int CAlbumLibrary::SaveAs(char* path, const char* albumName, BOOL video, const PVA_ALBUM* album) {
  if (!path) return 0;
  if (!*path || (albumName && *albumName)) {
    char file[MAX_PATH] = {0}, folder[MAX_PATH] = {0};
    if (*path) {
      char drive[_MAX_DRIVE], dir[_MAX_DIR];
      _splitpath(path, drive, dir, nullptr, nullptr);
      wsprintfA(folder, "%s%s", drive, dir);
    } else {
      lstrcpynA(folder, ProgramFolder().c_str(), MAX_PATH);
      if (albumName && *albumName) wsprintfA(file, "%.200s%s", albumName, video ? ".val" : ".aal");
    }
    std::string filter = LoadResString(video ? 1 : 2), title = LoadResString(52);
    std::vector<char> f(filter.begin(), filter.end());
    f.push_back(0);
    f.push_back(0);
    for (char& c : f)
      if (c == '|') c = 0;
    OPENFILENAMEA ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.lpstrFilter = filter.empty() ? nullptr : f.data();
    ofn.lpstrFile = file;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrInitialDir = folder;
    ofn.lpstrTitle = title.empty() ? nullptr : title.c_str();
    ofn.lpstrDefExt = video ? "val" : "aal";
    ofn.Flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    if (!GetSaveFileNameA(&ofn)) {
      *path = 0;
      return 0;
    }
    lstrcpynA(path, file, MAX_PATH);
  }
  return Write(path, album);
}

int CAlbumLibrary::CreateFromFiles(const char* path, const char (*files)[260], BOOL video) {
  PVA_ALBUM* a = new (std::nothrow) PVA_ALBUM;
  if (!a) return 0;
  memset(a, 0, sizeof *a);
  for (int i = 0; files && i < 99; ++i) {
    char row[261] = {0};
    memcpy(row, files[i], 260);
    std::string longPath;
    if (!ResolveLongPath(row, &longPath)) break;
    FileKind k;
    if (!GetFileKind(longPath.c_str(), &k) || k.listFile || k.kind != (video ? 1 : 2)) continue;
    CopyText(a->entries[a->count++].path, longPath);
  }
  int r = Write(path, a);
  delete a;
  return r;
}
