// Stand-in of the media suite's media modules QPVVO.dll (video) and QPVAO.dll (audio): the
// media file dialog and play times measured by the suite's MPEG parser.
#include <windows.h>
#include <commdlg.h>
#include "Doveck.h"
#include <cstring>
#include <string>
#include <vector>

#define QPV_API extern "C" __declspec(dllexport)

// Bytes the caller's file list buffer holds; the list is cut at a whole path.
static const size_t kFileListBytes = 16384;

QPV_API int QPV_Initialize(int, int)
{
    return 1;
}
QPV_API int QPV_Terminate(void)
{
    return 1;
}

// Multi-select open dialog; the chosen paths go into buffer separated by line feeds and their
// number into count. Non-zero when files were chosen.
QPV_API int QPV_SetMediaFileDialog(char *buffer, int *count, int /*append*/)
{
    if (!buffer || !count) return 0;
    std::vector<char> names(32768, 0);
    OPENFILENAMEA ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = GetActiveWindow();
#if QPV_VIDEO
    ofn.lpstrFilter = "Video files\0*.mpg;*.mpeg;*.m2p;*.m2v;*.mpv;*.vob;*.avi;*.wmv;*.asf\0All "
                      "files (*.*)\0*.*\0";
    ofn.lpstrTitle = "Add video files";
#else
    ofn.lpstrFilter = "Audio files\0*.mp2;*.mpa;*.m2a;*.mp3;*.wav;*.wma\0All files (*.*)\0*.*\0";
    ofn.lpstrTitle = "Add audio files";
#endif
    ofn.lpstrFile = names.data();
    ofn.nMaxFile = (DWORD)names.size() - 1;
    ofn.Flags = OFN_ALLOWMULTISELECT | OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
    if (!GetOpenFileNameA(&ofn)) return 0;
    std::vector<std::string> paths;
    const char *first = names.data();
    const char *next = first + strlen(first) + 1;
    if (!*next) {
        paths.push_back(first);
    } else {
        std::string folder = first;
        if (!folder.empty() && folder.back() != '\\') folder += '\\';
        for (; *next; next += strlen(next) + 1) paths.push_back(folder + next);
    }
    std::string list;
    int n = 0;
    for (const std::string &p : paths) {
        if (list.size() + p.size() + 2 > kFileListBytes) break;
        if (n) list += '\n';
        list += p;
        ++n;
    }
    memcpy(buffer, list.c_str(), list.size() + 1);
    *count = n;
    return n > 0;
}

// The file's play time in milliseconds; non-zero when the parser found a duration.
QPV_API int QPV_GetFileTime(const char *path, int *milliseconds)
{
    if (!path || !milliseconds) return 0;
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    int ok = 0;
    void *parser = DvkCreateParser(file);
    if (parser && parser != (void *)-1) {
        DVK_MPEG_STREAM_TYPE type = DVK_MPEG_UNKNOWN;
        int64_t duration = 0;  // 100 ns
        if (DvkParseStream(parser, 0) && DvkGetStreamInfo(parser, &type, &duration) &&
            duration > 0) {
            *milliseconds = (int)(duration / 10000);
            ok = 1;
        }
        DvkCloseParser(parser);
    }
    CloseHandle(file);
    return ok;
}
