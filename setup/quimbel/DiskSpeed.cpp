/*
 * Measures how fast a fixed disk writes and reads by timing unbuffered transfers of a scratch
 * file. Test checks the drive and its free room, gets a block and a file name, and then runs Pass
 * for writing, sometimes a second time with more data, and at last for reading. The read pass
 * opens the file that the write pass left, so it runs only after a successful write. Pass answers
 * its time in milliseconds, with 0 for failure; lastError and cancelled carry the reason.
 */
#include "DiskSpeed.h"
#include "QuimbelCore.h"

namespace quimbel {

namespace {
// Milliseconds of the performance counter: the tick count moves in steps of 10 to 16 ms, which
// read a fast disk's pass as 0 ms.
ULONGLONG NowMs()
{
    LARGE_INTEGER frequency, count;
    if (!QueryPerformanceFrequency(&frequency) || !QueryPerformanceCounter(&count))
        return GetTickCount();
    // Multiplying before dividing keeps the milliseconds: 25,000,000 counts at 10,000,000 per
    // second give 2500, where dividing first would give 2000.
    return static_cast<ULONGLONG>(count.QuadPart) * 1000 / frequency.QuadPart;
}
}  // namespace

DWORD DiskSpeedTester::Pass(const std::string &file, bool write, void *block, DWORD blockSize,
                            DWORD total, IPassProgress &progress)
{
    DWORD blocks = total / blockSize;
    // Without buffering the system cache does not flatter the figures, but transfers must then be
    // whole sectors from an aligned buffer. CREATE_ALWAYS empties the file, so a second write pass
    // starts from nothing.
    HANDLE h = CreateFileA(file.c_str(), write ? GENERIC_WRITE : GENERIC_READ, 0, nullptr,
                           write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_FLAG_NO_BUFFERING, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        lastError = GetLastError();
        return 0;
    }
    progress.Begin(write ? 108 : 109, 0, static_cast<int>(blocks) - 1);
    ULONGLONG start = NowMs(), end = start;
    bool ok = true;
    for (DWORD i = 0; i < blocks && ok; ++i) {
        DWORD done = 0;
        BOOL io = write ? WriteFile(h, block, blockSize, &done, nullptr)
                        : ReadFile(h, block, blockSize, &done, nullptr);
        // A call that succeeds but moves fewer bytes sets no system error, so it is recorded as a
        // full disk.
        if (!io || done != blockSize) {
            lastError = io ? ERROR_HANDLE_DISK_FULL : GetLastError();
            ok = false;
            break;
        }
        if (progress.Step(static_cast<int>(i))) {
            cancelled = true;
            ok = false;
        }
    }
    // Taken before the file is closed and the progress display ends, so neither counts as transfer
    // time.
    end = NowMs();
    // A close error is recorded only after a good pass; otherwise it would overwrite the error
    // that ended the loop.
    if (!CloseHandle(h) && ok) {
        lastError = GetLastError();
        ok = false;
    }
    progress.End();
    DWORD elapsed = static_cast<DWORD>(end - start);
    return ok ? elapsed : 0;
}

DiskSpeedTester::Result DiskSpeedTester::Test(const std::string &root, IPassProgress &progress)
{
    Result r;
    lastError = 0;
    cancelled = false;
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
    if (!GetDiskFreeSpaceA(root.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters,
                           &clusters) ||
        GetDriveTypeA(root.c_str()) != DRIVE_FIXED) {
        r.outcome = NotFixed;
        return r;
    }
    // Free space in 64 bits: the cluster counts of a large disk overflow 32-bit products. The
    // counts of the old call stop near 2 GiB; the extended call tells the real room.
    ULONGLONG freeBytes = FreeBytes(freeClusters, sectorsPerCluster, bytesPerSector);
    ULARGE_INTEGER available, totalBytes, totalFree;
    if (GetDiskFreeSpaceExA(root.c_str(), &available, &totalBytes, &totalFree))
        freeBytes = available.QuadPart;
    if (freeBytes < kTestBytes) {
        r.outcome = TooLittleRoom;
        return r;
    }
    // The block size is derived from the cluster size, and 0 means no usable size. VirtualAlloc
    // returns page-aligned memory, which unbuffered transfers rely on.
    DWORD blockSize = TestBlockSize(sectorsPerCluster * bytesPerSector);
    void *block = blockSize ? VirtualAlloc(nullptr, blockSize, MEM_COMMIT, PAGE_READWRITE) : nullptr;
    if (!block) {
        r.outcome = PreparationFailed;
        return r;
    }
    r.fileName = TestFileName(root);
    if (r.fileName.empty()) {
        VirtualFree(block, 0, MEM_RELEASE);
        r.outcome = NoFileName;
        return r;
    }
    DWORD total = kTestBytes;
    DWORD elapsed = Pass(r.fileName, true, block, blockSize, total, progress);
    // A first pass of a second or less is too short for a steady figure, so it is repeated with
    // more data if there is room. The second time replaces the first.
    if (elapsed && elapsed <= 1000 && freeBytes > kLongTestBytes) {
        total = kLongTestBytes;
        elapsed = Pass(r.fileName, true, block, blockSize, total, progress);
    }
    r.totalBytes = total;
    // Pass moves whole blocks only, so the speeds must leave out any remainder of total.
    DWORD bytes = (total / blockSize) * blockSize;
    if (!elapsed) {
        r.outcome = WriteFailed;
        r.cancelled = cancelled;
    } else {
        // Whole bytes per millisecond, rounded down: 20,971,520 bytes in 400 ms give 52,428.
        r.writeSpeed = bytes / elapsed;
        cancelled = false;
        DWORD readElapsed = Pass(r.fileName, false, block, blockSize, total, progress);
        if (!readElapsed) {
            r.outcome = ReadFailed;
            r.cancelled = cancelled;
        } else {
            r.readSpeed = bytes / readElapsed;
            r.outcome = Measured;
        }
    }
    DeleteFileA(r.fileName.c_str());
    VirtualFree(block, 0, MEM_RELEASE);
    return r;
}

}  // namespace quimbel
