#include "FileChain.h"
#include "PathText.h"
#include <cstdio>
#include <cstring>
#include <vector>

std::string PartName(const char *name, int part)
{
    if (part < 0) return name;
    char buffer[MAX_PATH + 8];
    snprintf(buffer, sizeof buffer, "%s.%03d", name, part);
    return buffer;
}

bool PathExists(const std::string &path)
{
    // Attributes, not an open: a part locked by another program still exists.
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

namespace {
int PartCount(const char *written)
{
    int parts = -1;
    while (PathExists(PartName(written, parts))) ++parts;
    return parts;
}
}  // namespace

void FinalNameFor(const char *written, const char *media, char *finalName)
{
    char folder[MAX_PATH] = {};
    const char *slash = LastBackslash(written);
    if (slash) lstrcpynA(folder, written, int(slash - written + 2));
    const char *mediaSlash = LastBackslash(media);
    const char *file = mediaSlash ? mediaSlash + 1 : media;
    snprintf(finalName, MAX_PATH, "%s%s", folder, file);
}

bool MoveWithRetries(const std::string &from, const std::string &to)
{
    for (int attempt = 0; attempt < 9; ++attempt) {
        if (MoveFileA(from.c_str(), to.c_str())) return true;
        if (GetLastError() != ERROR_SHARING_VIOLATION && GetLastError() != ERROR_ACCESS_DENIED)
            return false;
        Sleep(100);
    }
    return false;
}

bool MoveChain(const char *written, const char *target, char *kept)
{
    lstrcpynA(kept, written, MAX_PATH);
    int parts = PartCount(written);
    // parts: the number of numbered parts (the first missing index); -1 when nothing was written,
    // and nothing moves then.
    if (parts < 0) return false;
    // Refuse when any name the chain would take exists, or a stale next part would join it.
    for (int i = -1; i <= parts; ++i)
        if (PathExists(PartName(target, i))) return false;
    for (int i = -1; i < parts; ++i) {
        if (MoveWithRetries(PartName(written, i), PartName(target, i))) continue;
        // Put back what was moved so the recording stays one chain under its old name.
        for (int j = i - 1; j >= -1; --j)
            MoveFileA(PartName(target, j).c_str(), PartName(written, j).c_str());
        return false;
    }
    return true;
}

bool ChainIsEmpty(const char *written)
{
    int parts = PartCount(written);
    if (parts < 0) return false;
    for (int i = -1; i < parts; ++i) {
        WIN32_FILE_ATTRIBUTE_DATA a;
        if (!GetFileAttributesExA(PartName(written, i).c_str(), GetFileExInfoStandard, &a) ||
            a.nFileSizeLow || a.nFileSizeHigh)
            return false;
    }
    return true;
}

bool HoldsSequenceHeader(const char *file)
{
    HANDLE f = CreateFileA(file, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    std::vector<unsigned char> head(262144);
    DWORD got = 0;
    if (!ReadFile(f, head.data(), DWORD(head.size()), &got, nullptr)) got = 0;
    CloseHandle(f);
    for (DWORD i = 0; i + 3 < got; ++i)
        if (head[i] == 0 && head[i + 1] == 0 && head[i + 2] == 1 && head[i + 3] == 0xB3)
            return true;
    return false;
}

void RemoveChain(const char *written)
{
    int parts = PartCount(written);
    for (int i = -1; i < parts; ++i) DeleteFileA(PartName(written, i).c_str());
}

FileHold HoldOf(const char *path)
{
    // Read access that denies writers: it fails with a sharing violation exactly when another
    // program has the file open for writing. A read-only attribute does not matter here.
    HANDLE f = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f != INVALID_HANDLE_VALUE) {
        CloseHandle(f);
        return FileHold::kFree;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION ? FileHold::kWritten : FileHold::kUnreadable;
}
