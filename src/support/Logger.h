#pragma once
// The trace log: time-stamped lines in numbered files, buffered and written through, a new file after
// a fixed number of flushes, warnings and errors also shown in a message box.
#include "platform/os/Types.h"

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace postern {

enum LogLevel : int { Trace = 0, Warning = 1, Error = 2 };

class Logger {
public:
    static constexpr size_t LineBufferSize = 1048576;
    static constexpr int DefaultRotateAfterFlushes = 3600;

    Logger();
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // Opens file 0 in the module's folder (or, when that folder is not writable, the user's state
    // folder). False when the first file cannot be created; a message box has said so.
    bool Open(platform::ModuleHandle module, const char* baseName, bool flushEveryLine);
    void Write(int level, const char* text);
    void Flush();
    // Opens the next numbered file; the previous index, or -1 on failure.
    int StartNextFile();
    // Closes the file; text still in the buffer is not written.
    void Close();

    int FileIndex() const { return fileIndex_; }
    // Full path of the file being written (empty when none is open).
    std::string CurrentPath() const;
    // Name of the file with the given index (no folder).
    std::string FileName(int index) const;
    const std::string& Directory() const { return directory_; }

    // The flush counter is shared by every logger of the process and starts at 0; tests that count
    // rotations from a known state reset it.
    static void ResetFlushCounter();

private:
    void FlushLocked();
    void WriteFilled(const char* begin, const char* end);
    bool OpenPath(const std::string& path);
    void UpdateTimeText();

    std::mutex lock_;
    int fd_ = -1;
    int fileIndex_ = 0;
    int rotateAfterFlushes_ = DefaultRotateAfterFlushes;
    std::string directory_;
    std::string baseName_;
    char timeText_[32] = {};
    long long timeTextSecond_ = -1;
    std::unique_ptr<char[]> buffers_[2];
    char* spareBuffer_ = nullptr;
    char* writeStart_ = nullptr;
    char* writePos_ = nullptr;
    bool flushEveryLine_ = false;
};

// The process-wide front end: formats at most 8191 characters and writes one line when the log is
// open; does nothing otherwise. Any thread may call it.
void LogMessage(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void LogMessageV(int level, const char* format, va_list arguments) __attribute__((format(printf, 2, 0)));

// Creates and opens the process-wide logger for the module recorded at support start-up; true when it
// is (or already was) open.
bool OpenLog(const char* baseName);
void CloseLog();
// The process-wide logger, or nullptr.
Logger* GetLogger();

} // namespace postern
