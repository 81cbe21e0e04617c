#pragma once
// The small file object the application uses for its own files, opened with the design's flag word.
// Every failure is a 0 or empty result, never an exception.
#include <cstdint>
#include <memory>

namespace postern {

namespace FileStreamFlags {
constexpr uint32_t AccessRead = 0x0;
constexpr uint32_t AccessWrite = 0x1;
constexpr uint32_t AccessReadWrite = 0x2;
constexpr uint32_t AccessMask = 0x3;
constexpr uint32_t ShareNone = 0x10;
constexpr uint32_t ShareRead = 0x20;
constexpr uint32_t ShareWrite = 0x30;
constexpr uint32_t ShareReadWrite = 0x40;
constexpr uint32_t ShareMask = 0x70;
constexpr uint32_t NoInherit = 0x80;
constexpr uint32_t Create = 0x1000;
constexpr uint32_t KeepExisting = 0x2000;
constexpr uint32_t Text = 0x4000;
constexpr uint32_t Binary = 0x8000;
constexpr uint32_t NoBuffering = 0x10000;
constexpr uint32_t WriteThrough = 0x20000;
constexpr uint32_t RandomAccess = 0x40000;
constexpr uint32_t SequentialScan = 0x80000;
} // namespace FileStreamFlags

class FileStream {
public:
    FileStream() = default;
    virtual ~FileStream();
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    virtual bool Open(const char* path, uint32_t flags);
    // The close result (1 success, 0 failure); the stream is closed afterwards.
    virtual int Close();
    virtual uint32_t Read(void* buffer, uint32_t count);
    virtual uint32_t Write(const void* buffer, uint32_t count);
    // New position, or -1 on failure (origin 0 begin, 1 current, 2 end).
    virtual int64_t Seek(int64_t offset, int origin);
    virtual int64_t Position();
    virtual int64_t Length();
    virtual int SetLength(int64_t length);
    virtual int Flush();
    // Exclusive byte-range lock without waiting, as the design's lock is.
    virtual int Lock(int64_t offset, int64_t length);
    virtual int Unlock(int64_t offset, int64_t length);

    bool IsOpen() const { return handle_ >= 0; }

private:
    int handle_ = -1;
    bool closeOnDelete_ = false;
};

// A new stream opened in one step, or nullptr.
std::unique_ptr<FileStream> OpenFileStream(const char* path, uint32_t flags);

} // namespace postern
