// Album files (".aal" audio, ".val" video) and the process-wide album library state.
#pragma once
#include "mirrow.h"
#include <string>

class CAlbumLibrary {
public:
    virtual ~CAlbumLibrary() = default;

    struct FileKind {
        int kind;       // 1 video, 2 audio, 0 neither
        int cls;        // 3 for ".cda" and ".aci", 5 otherwise, 0 when not found
        bool listFile;  // album and list files
    };
    // False (kind 1, class 0) for an extension not in the table.
    static bool GetFileKind(const char *path, FileKind *out);
    static bool ResolveLongPath(const char *path, std::string *out);
    static int ReadHeader(const char *path, PVA_ALBUM_HEADER *header);
    static int Read(const char *path, PVA_ALBUM *album);
    static int Write(const char *path, const PVA_ALBUM *album);
    static int SaveAs(char *path, const char *albumName, BOOL video, const PVA_ALBUM *album);
    static int CreateFromFiles(const char *path, const char (*files)[260], BOOL video);

    // Registry base path ("Software\Quorvex" plus the sub-keys of PvA_Initialize).
    static std::string &BasePath();
    static HINSTANCE &ResourceModule();
    static std::string ProgramFolder();  // drive and folder of the running program
};
