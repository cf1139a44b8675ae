#include "MuxOutput.h"
#include "MuxErrors.h"
#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t kSlack = 5120 + 2048;  // the largest pack running over the end, and alignment

// Parses one conversion after '%' at *p: flags, width, the conversion letter.
bool ParseConversion(const char *&p, char *letter, std::string *conversion)
{
    const char *start = p - 1;
    while (*p && std::strchr("-+ 0#", *p)) ++p;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
        ++p;
        if (++digits > 3) return false;
    }
    if (!*p) return false;
    *letter = *p++;
    conversion->assign(start, p);
    return true;
}

uint32_t ErrorOf(MuxIo io)
{
    switch (io) {
    case MuxIo::Ok: return MuxError::Ok;
    case MuxIo::DiskFull: return MuxError::DiskFull;
    case MuxIo::AccessDenied: return MuxError::AccessDenied;
    default: return MuxError::Failed;
    }
}

}  // namespace

bool MuxValidNameFormat(const char *format)
{
    int seen = 0;  // 0 none, 1 the base name, 2 the counter
    for (const char *p = format; *p;) {
        if (*p++ != '%') continue;
        if (*p == '%') {
            ++p;
            continue;
        }
        char letter;
        std::string conversion;
        if (!ParseConversion(p, &letter, &conversion)) return false;
        if (seen == 0 && letter == 's' && conversion == "%s")
            seen = 1;
        else if (seen == 1 && std::strchr("diuxXo", letter) &&
                 conversion.find('#') == std::string::npos)
            seen = 2;
        else
            return false;
    }
    return seen == 2;
}

std::string MuxFormatName(const char *format, const std::string &base, int counter)
{
    std::string out;
    for (const char *p = format; *p;) {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        ++p;
        if (*p == '%') {
            out += '%';
            ++p;
            continue;
        }
        char letter;
        std::string conversion;
        ParseConversion(p, &letter, &conversion);
        if (letter == 's') {
            out += base;
        } else {
            char buf[64];
            std::snprintf(buf, sizeof buf,
                          (conversion.substr(0, conversion.size() - 1) + "ll" + letter).c_str(),
                          static_cast<long long>(counter));
            out += buf;
        }
    }
    return out;
}

CMuxOutput::CMuxOutput() = default;
CMuxOutput::~CMuxOutput() = default;

uint32_t CMuxOutput::Open(IMuxFileSystem *fs, const char *baseName, const char *nameFormat,
                          uint32_t splitSize, const MuxCallbackBlock *callback, uint32_t unit)
{
    try {
        memory_.resize(kRingSize + kSlack);
        if (callback) scratch_.resize(callback->unitSize ? callback->unitSize : 0x10000);
    } catch (const std::bad_alloc &) {
        return MuxError::NoMemory;
    }
    // Every page is touched once here, so that the first pass of a recording does not fault.
    std::memset(memory_.data(), 0, memory_.size());
    uintptr_t a = reinterpret_cast<uintptr_t>(memory_.data());
    ring_ = memory_.data() + ((2048 - a % 2048) % 2048);
    unit_ = unit;
    if (callback) {
        callback_ = *callback;
        hasCallback_ = true;
        return MuxError::Ok;
    }
    fs_ = fs;
    base_ = baseName ? baseName : "";
    hasFormat_ = nameFormat != nullptr;
    if (hasFormat_) format_ = nameFormat;
    splitSize_ = splitSize / 0x10000 * 0x10000ull;
    std::unique_ptr<IMuxFile> f;
    if (OpenNext(&f)) return MuxError::Failed;  // the file cannot be created
    file_ = std::move(f);
    return MuxError::Ok;
}

uint32_t CMuxOutput::OpenNext(std::unique_ptr<IMuxFile> *file)
{
    // The base name is the caller's choice and is replaced; a counter file never replaces a file
    // that this recording did not write.
    const std::string name = counter_ < 0 ? base_ : MuxFormatName(format_.c_str(), base_, counter_);
    MuxIo io = fs_->Create(name, counter_ >= 0, file);
    if (io != MuxIo::Ok) return ErrorOf(io);
    ++counter_;
    files_.push_back(name);
    return MuxError::Ok;
}

uint8_t *CMuxOutput::Allocate(uint32_t n)
{
    if (Free() <= n) {
        WriteUnits(false);
        if (Free() <= n) return nullptr;
    }
    uint8_t *p = At(alloc_);
    lastStart_ = alloc_;
    packStarts_.push_back(alloc_);
    if (alloc_ % kRingSize + n > kRingSize) overrunEnd_ = alloc_ + n;
    alloc_ += n;
    return p;
}

uint32_t CMuxOutput::Commit(uint64_t upTo)
{
    if (upTo < committed_ || upTo > alloc_) return MuxError::BadArgument;
    // A pack that ran over the ring end lies in the slack: move its tail to the ring start.
    if (overrunEnd_ > committed_ && overrunEnd_ <= upTo)
        std::memcpy(ring_, ring_ + kRingSize, size_t(overrunEnd_ % kRingSize));
    committed_ = upTo;
    return WriteUnits(false);
}

uint32_t CMuxOutput::WriteUnits(bool all)
{
    while (committed_ > written_ && (all || committed_ - written_ >= unit_)) {
        uint32_t n = uint32_t(committed_ - written_ < unit_ ? committed_ - written_ : unit_);
        const uint32_t off = uint32_t(written_ % kRingSize);
        const uint8_t *p = ring_ + off;
        if (off + n > kRingSize) {
            // Only callback units that do not divide the ring wrap; files write whole 64 KiB units.
            if (scratch_.size() < n) scratch_.resize(n);
            std::memcpy(scratch_.data(), p, kRingSize - off);
            std::memcpy(scratch_.data() + (kRingSize - off), ring_, n - (kRingSize - off));
            p = scratch_.data();
        }
        uint32_t err = WriteRange(p, n);
        written_ += n;
        while (packStarts_.size() > 1 && packStarts_[1] <= written_) packStarts_.pop_front();
        if (err) return err;
    }
    return error_;
}

uint32_t CMuxOutput::Fail(uint32_t err)
{
    if (!error_) error_ = err;
    return err;
}

void CMuxOutput::CutBack(uint64_t end)
{
    if (!file_) return;
    uint64_t start = fileStart_;
    for (uint64_t s : packStarts_)
        if (s <= end && s > start) start = s;
    if (start < end) file_->CutTo(start - fileStart_);
}

uint32_t CMuxOutput::WriteRange(const uint8_t *p, uint32_t n)
{
    if (error_) {
        // After a failure the rest is discarded, so that what was written stays one valid stream.
        bytesWritten_ += n;
        return error_;
    }
    if (hasCallback_) {
        const uint32_t unit = callback_.unitSize ? callback_.unitSize : 0x10000;
        for (uint32_t done = 0; done < n; done += unit)
            callback_.callback(p + done, n - done < unit ? n - done : unit, callback_.user);
        bytesWritten_ += n;
        return MuxError::Ok;
    }
    return WriteFile(p, n);
}

uint32_t CMuxOutput::WriteFile(const uint8_t *p, uint32_t n)
{
    if (hasFormat_ && splitSize_) {
        // A part ends at the first pack start at or after its split size, so that every part
        // starts with a pack whatever the pack size. The packs starting in [written_,
        // written_ + n) are all still listed.
        const uint64_t limit = fileStart_ + splitSize_;
        for (uint64_t s : packStarts_) {
            if (s < written_ || s < limit) continue;
            if (s >= written_ + n) break;
            const uint32_t k = uint32_t(s - written_);
            uint32_t err = k ? WritePiece(p, k, written_) : MuxError::Ok;
            if (!err) err = NextPart(s);
            return err ? err : WritePiece(p + k, n - k, s);
        }
    }
    return WritePiece(p, n, written_);
}

uint32_t CMuxOutput::NextPart(uint64_t pos)
{
    // When the next file cannot be made the current one goes on.
    std::unique_ptr<IMuxFile> next;
    if (OpenNext(&next) != MuxError::Ok) return MuxError::Ok;
    MuxIo closed = file_->Close();
    file_ = std::move(next);
    fileStart_ = pos;
    return closed == MuxIo::Ok ? MuxError::Ok : Fail(ErrorOf(closed));
}

uint32_t CMuxOutput::WritePiece(const uint8_t *p, uint32_t n, uint64_t pos)
{
    if (!file_) return Fail(MuxError::Failed);
    uint32_t done = 0;
    MuxIo io = file_->Write(p, n, &done);
    if (io == MuxIo::Ok && done == n) {
        bytesWritten_ += n;
        return MuxError::Ok;
    }
    uint32_t err = io == MuxIo::Ok ? MuxError::ShortWrite : ErrorOf(io);
    if (hasFormat_ && done == 0) {
        // Retry once in the next file; on success it becomes current.
        std::unique_ptr<IMuxFile> next;
        uint32_t openErr = OpenNext(&next);
        if (openErr) {
            CutBack(pos);
            return Fail(err);
        }
        uint32_t done2 = 0;
        MuxIo io2 = next->Write(p, n, &done2);
        if (io2 == MuxIo::Ok && done2 == n) {
            file_->Close();
            file_ = std::move(next);
            fileStart_ = pos;
            bytesWritten_ += n;
            return MuxError::Ok;
        }
        next->Close();
        next.reset();
        fs_->Remove(files_.back());
        files_.pop_back();
        CutBack(pos);
        return Fail(io2 == MuxIo::Ok ? MuxError::ShortWrite : ErrorOf(io2));
    }
    CutBack(pos + done);
    return Fail(err);
}

uint32_t CMuxOutput::Close()
{
    if (closed_) return error_;
    closed_ = true;
    if (!ring_) return error_;
    WriteUnits(false);
    if (file_ && !error_ && committed_ > written_) {
        MuxIo io = file_->EndUnbuffered();
        if (io != MuxIo::Ok) {
            CutBack(written_);
            Fail(ErrorOf(io));
        }
    }
    WriteUnits(true);
    if (file_) {
        MuxIo io = file_->Close();
        if (io != MuxIo::Ok) Fail(ErrorOf(io));
        file_.reset();
    }
    return error_;
}
