#include "support/Logger.h"

#include "platform/os/FileSystem.h"
#include "platform/os/Module.h"
#include "platform/window/MessageBox.h"
#include "support/SupportStartup.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace postern {

namespace {

// Fixed texts of the log.
constexpr const char* FileNamePattern = "%s_%d.log";
constexpr const char* LinePattern = "[%s] %s\n"; // four characters of its own
constexpr const char* ClosingLinePattern = "log continues in %s\n";
constexpr const char* OpeningLinePattern = "log file %s\n";
constexpr const char* CannotCreateText = "The log file could not be created.";
constexpr const char* CannotCreateCaption = "Postern";
constexpr const char* WarningCaption = "Postern warning";
constexpr const char* ErrorCaption = "Postern error";

// Shared by every Logger, as the design has it; only touched inside Flush, under the lock of the
// instance that flushes.
int flushCounter = 0;

std::atomic<Logger*> processLogger{nullptr};

} // namespace

Logger::Logger() {
    for (auto& buffer : buffers_)
        buffer = std::make_unique<char[]>(LineBufferSize);
    spareBuffer_ = buffers_[1].get();
    writeStart_ = writePos_ = buffers_[0].get();
}

Logger::~Logger() {
    Close();
}

std::string Logger::FileName(int index) const {
    char name[platform::MaxPath * 2];
    std::snprintf(name, sizeof name, FileNamePattern, baseName_.c_str(), index);
    return name;
}

std::string Logger::CurrentPath() const {
    return fd_ >= 0 ? directory_ + FileName(fileIndex_ - 1) : std::string();
}

bool Logger::Open(platform::ModuleHandle module, const char* baseName, bool flushEveryLine) {
    flushEveryLine_ = flushEveryLine;
    std::string moduleFile = platform::GetModuleFileName(module);
    size_t slash = moduleFile.find_last_of('/');
    std::string moduleName = slash == std::string::npos ? moduleFile : moduleFile.substr(slash + 1);
    if (baseName && *baseName) {
        baseName_ = baseName;
    } else {
        size_t dot = moduleName.find('.');
        baseName_ = dot == std::string::npos ? moduleName : moduleName.substr(0, dot);
    }
    directory_ = platform::DirectoryOf(moduleFile);
    // A system-wide install cannot write beside the library, and a folder someone else can write into
    // could hold a planted file: the log then goes to the user's state folder.
    if (!platform::IsDirectoryWritable(directory_) || !platform::IsOwnPrivateFolder(directory_)) {
        std::string state = platform::UserStateDirectory();
        if (!state.empty())
            directory_ = state;
    }
    spareBuffer_ = buffers_[1].get();
    writeStart_ = writePos_ = buffers_[0].get();
    return StartNextFile() >= 0;
}

bool Logger::OpenPath(const std::string& path) {
    // Append: a restart keeps the previous run's lines instead of wiping them.
    // Never through a link, never into someone else's file.
    fd_ = platform::OpenOwnFile(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    return fd_ >= 0;
}

int Logger::StartNextFile() {
    std::string name = FileName(fileIndex_);
    std::string path = directory_ + name;
    if (fileIndex_ == 0) {
        if (!OpenPath(path)) {
            platform::MessageBox(platform::WindowHandle::None, CannotCreateText, CannotCreateCaption,
                                 platform::MB_OK);
            return -1;
        }
    } else {
        char line[platform::MaxPath * 2 + 32];
        int n = std::snprintf(line, sizeof line, ClosingLinePattern, name.c_str());
        if (fd_ >= 0) {
            WriteFilled(line, line + std::min<int>(n, sizeof line - 1));
            close(fd_);
            fd_ = -1;
        }
        if (!OpenPath(path)) {
            platform::MessageBox(platform::WindowHandle::None, CannotCreateText, CannotCreateCaption,
                                 platform::MB_OK);
            // The log cannot be continued, and the design ends the process rather than lose it silently.
            std::_Exit(-1);
        }
        n = std::snprintf(line, sizeof line, OpeningLinePattern, name.c_str());
        WriteFilled(line, line + std::min<int>(n, sizeof line - 1));
    }
    return fileIndex_++;
}

void Logger::UpdateTimeText() {
    // localtime_r is by far the dearest step of a line; the text only changes once a second.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    if (now.tv_sec == timeTextSecond_)
        return;
    timeTextSecond_ = now.tv_sec;
    std::tm local{};
    time_t seconds = now.tv_sec;
    localtime_r(&seconds, &local);
    std::snprintf(timeText_, sizeof timeText_, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
}

void Logger::Write(int level, const char* text) {
    {
        std::lock_guard guard(lock_);
        size_t length = std::strlen(text);
        if (static_cast<size_t>(writePos_ - writeStart_) + length + 20 >= LineBufferSize)
            FlushLocked();
        UpdateTimeText();
        size_t room = LineBufferSize - static_cast<size_t>(writePos_ - writeStart_);
        int n = std::snprintf(writePos_, room, LinePattern, timeText_, text);
        if (n > 0)
            writePos_ += std::min(static_cast<size_t>(n), room - 1);
        if (flushEveryLine_)
            FlushLocked();
    }
    // Not under the lock: a box may run a message loop of its own (the GTK display's does), and a
    // line logged from inside it, on this thread or another, must find the lock free.
    int kind = level & 0xFF;
    if (kind == Warning)
        platform::MessageBox(platform::WindowHandle::None, text, WarningCaption, platform::MB_ICONWARNING);
    else if (kind >= Error)
        platform::MessageBox(platform::WindowHandle::None, text, ErrorCaption, platform::MB_ICONERROR);
}

void Logger::Flush() {
    std::lock_guard guard(lock_);
    FlushLocked();
}

void Logger::FlushLocked() {
    int count = flushCounter++;
    if (count >= rotateAfterFlushes_) {
        StartNextFile();
        flushCounter = 0;
    }
    char* filledStart = writeStart_;
    char* filledEnd = writePos_;
    writeStart_ = writePos_ = spareBuffer_;
    spareBuffer_ = filledStart;
    WriteFilled(filledStart, filledEnd);
}

void Logger::WriteFilled(const char* begin, const char* end) {
    // Write errors are ignored: the log never stops the library.
    while (fd_ >= 0 && begin < end) {
        ssize_t n = write(fd_, begin, static_cast<size_t>(end - begin));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        begin += n;
    }
}

void Logger::ResetFlushCounter() {
    flushCounter = 0;
}

void Logger::Close() {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
}

void LogMessageV(int level, const char* format, va_list arguments) {
    Logger* logger = processLogger.load(std::memory_order_acquire);
    if (!logger)
        return;
    char text[8192];
    std::vsnprintf(text, sizeof text, format, arguments);
    logger->Write(level, text);
}

void LogMessage(int level, const char* format, ...) {
    if (!processLogger.load(std::memory_order_acquire))
        return;
    va_list arguments;
    va_start(arguments, format);
    LogMessageV(level, format, arguments);
    va_end(arguments);
}

bool OpenLog(const char* baseName) {
    if (processLogger.load())
        return true;
    auto logger = std::make_unique<Logger>();
    if (!logger->Open(SupportModule(), baseName, true))
        return false;
    processLogger.store(logger.release(), std::memory_order_release);
    return true;
}

void CloseLog() {
    Logger* logger = processLogger.exchange(nullptr);
    if (logger) {
        logger->Close();
        delete logger;
    }
}

Logger* GetLogger() {
    return processLogger.load(std::memory_order_acquire);
}

} // namespace postern
