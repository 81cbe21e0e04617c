// postern-image: inspects and converts pictures exactly as the library decodes and writes them, the
// system's own format included, for skin authors.
#include "platform/os/FileSystem.h"
#include "res/ImageFile.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

// These match the exit statuses promised in UsageText.
constexpr int ExitDone = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;

constexpr const char* UsageText =
    "usage: postern-image info FILE\n"
    "       postern-image convert IN OUT [--format bmp|png|jpeg|tga|zqj]\n"
    "       postern-image dump IN\n"
    "\n"
    "info     prints WIDTHxHEIGHT FORMAT (png, jpeg, bmp, tga or zqj).\n"
    "convert  decodes IN and writes OUT in the format given, or else the one of OUT's extension\n"
    "         (.bmp, .png, .jpg/.jpeg, .tga, .zqj). JPEG drops the alpha channel.\n"
    "dump     writes the decoded picture to standard output as raw bytes B, G, R, A per pixel, rows\n"
    "         top-down, width x 4 bytes per row.\n"
    "exit status: 0 done, 1 not an image or not written, 2 bad usage\n";

// A null problem, which happens when no command was given, prints only the usage. Every path
// through here exits with ExitUsage.
int Usage(const char* problem) {
    if (problem)
        std::fprintf(stderr, "postern-image: %s\n", problem);
    std::fputs(UsageText, stderr);
    return ExitUsage;
}

struct FormatName {
    const char* name;
    int code;
};
// The code for the system's own format: any code that is not one of the others.
constexpr int ZqjCode = 18;
// Both "jpeg" and "jpg" map to the same code, so an output named pic.jpg resolves as well as
// pic.jpeg.
constexpr FormatName Formats[] = {{"bmp", postern::ImageFileBmp},   {"png", postern::ImageFilePng},
                                  {"jpeg", postern::ImageFileJpeg}, {"jpg", postern::ImageFileJpeg},
                                  {"tga", postern::ImageFileTga},   {"zqj", ZqjCode}};

// Matching ignores case, so "PNG" or an output named pic.JPG finds png. Returns -1 when no name
// matches.
int FormatCode(const std::string& name) {
    for (const FormatName& format : Formats)
        if (strcasecmp(format.name, name.c_str()) == 0)
            return format.code;
    return -1;
}

// Reads and decodes a file; on failure says why on standard error.
std::unique_ptr<postern::PixelBuffer> Load(const char* path, postern::ImageFormat* format = nullptr) {
    std::string bytes;
    if (!postern::platform::ReadWholeFile(path, bytes)) {
        std::fprintf(stderr, "postern-image: cannot read %s\n", path);
        return nullptr;
    }
    // The format is judged from the file's bytes, not its name. The out-parameter is filled even
    // when detection fails.
    postern::ImageFormat detected = postern::DetectImageFormat(bytes.data(), bytes.size());
    if (format)
        *format = detected;
    if (detected == postern::ImageFormat::None) {
        std::fprintf(stderr, "postern-image: %s is not an image\n", path);
        return nullptr;
    }
    // The file can be recognised as a known format and still fail to decode. The message then
    // names the detected format.
    auto buffer = postern::DecodeImage(bytes.data(), bytes.size());
    if (!buffer)
        std::fprintf(stderr, "postern-image: %s is a damaged or unsupported %s file\n", path,
                     postern::ImageFormatName(detected));
    return buffer;
}

// argc counts only the arguments after "info", and exactly one file is required.
int Info(int argc, char** argv) {
    if (argc != 1)
        return Usage("info takes one file");
    postern::ImageFormat format = postern::ImageFormat::None;
    auto buffer = Load(argv[0], &format);
    if (!buffer)
        return ExitFailed;
    std::printf("%dx%d %s\n", buffer->width(), buffer->height(), postern::ImageFormatName(format));
    return ExitDone;
}

int Convert(int argc, char** argv) {
    const char* in = nullptr;
    const char* out = nullptr;
    std::string formatName;
    // --format may come anywhere. Of the remaining arguments, the first is the input and the
    // second the output.
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--format") == 0) {
            if (i + 1 >= argc)
                return Usage("--format needs a format");
            formatName = argv[++i];
        } else if (argv[i][0] == '-' && argv[i][1] == '-') {
            return Usage("unknown option");
        } else if (in == nullptr) {
            in = argv[i];
        } else if (out == nullptr) {
            out = argv[i];
        } else {
            return Usage("convert takes one input and one output");
        }
    }
    if (in == nullptr || out == nullptr)
        return Usage("convert takes one input and one output");
    if (formatName.empty()) {
        // Only a dot after the last slash counts as an extension. "out.d/pic" has no extension and
        // needs --format, while "a.tar.png" gives "png".
        const char* dot = std::strrchr(out, '.');
        const char* slash = std::strrchr(out, '/');
        if (dot == nullptr || (slash != nullptr && dot < slash))
            return Usage("cannot tell the format from the output name; use --format");
        formatName = dot + 1;
    }
    // The format name is checked before the input is read, so an unknown format fails with status
    // 2 without touching the file.
    int code = FormatCode(formatName);
    if (code < 0)
        return Usage("unknown format");
    auto buffer = Load(in);
    if (!buffer)
        return ExitFailed;
    if (!postern::SaveImage(*buffer, out, code)) {
        std::fprintf(stderr, "postern-image: cannot write %s\n", out);
        return ExitFailed;
    }
    return ExitDone;
}

int Dump(int argc, char** argv) {
    if (argc != 1)
        return Usage("dump takes one file");
    auto buffer = Load(argv[0]);
    if (!buffer)
        return ExitFailed;
    // The width is widened to size_t before multiplying by 4 bytes per pixel. For example, a width
    // of 640 gives 2560 bytes per row.
    size_t rowBytes = static_cast<size_t>(buffer->width()) * 4;
    for (int y = 0; y < buffer->height(); ++y)
        if (std::fwrite(buffer->Row(y), 1, rowBytes, stdout) != rowBytes) {
            std::fprintf(stderr, "postern-image: cannot write to standard output\n");
            return ExitFailed;
        }
    // A write error held in stdout's buffer shows up only at the flush, so a failed flush also
    // gives ExitFailed.
    return std::fflush(stdout) == 0 ? ExitDone : ExitFailed;
}

} // namespace

// An explicit --help or -h prints the usage to standard output with status 0. Other usage output
// goes to standard error with status 2.
int main(int argc, char** argv) {
    if (argc < 2)
        return Usage(nullptr);
    std::string command = argv[1];
    if (command == "info")
        return Info(argc - 2, argv + 2);
    if (command == "convert")
        return Convert(argc - 2, argv + 2);
    if (command == "dump")
        return Dump(argc - 2, argv + 2);
    if (command == "--help" || command == "-h") {
        std::fputs(UsageText, stdout);
        return ExitDone;
    }
    return Usage("unknown command");
}
