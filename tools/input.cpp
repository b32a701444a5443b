#include "tools/input.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/platform.h"
#include "tools/secret.h"

namespace zf {
namespace tools {

std::FILE* OpenInput(const std::string& path, std::string* error) {
    if (path == "-") return plat::StandardInputBinary();
    // A directory opens on some systems and then fails only at the first read.
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) {
        *error = "cannot read " + path + ": is a directory";
        return nullptr;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) *error = "cannot read " + path + ": " + std::strerror(errno);
    return file;
}

void CloseInput(std::FILE* file) {
    if (file != nullptr && file != stdin) std::fclose(file);
}

bool ReadSmallFile(const std::string& path, std::size_t maxBytes, std::string* text,
                   std::string* error) {
    // Opening a named pipe waits for a writer, for ever if none comes.
    std::error_code ignored;
    if (path != "-" && std::filesystem::is_fifo(path, ignored)) {
        *error = "cannot read " + path + ": is a named pipe (pipe it to standard input as -)";
        return false;
    }
    std::FILE* file = OpenInput(path, error);
    if (file == nullptr) return false;
    // The content may be a secret: no stream buffer holds it, and neither
    // the chunk nor a text outgrown keeps a copy.
    if (file != stdin) std::setvbuf(file, nullptr, _IONBF, 0);
    text->clear();
    char chunk[4096];
    bool ok = true;
    for (;;) {
        const std::size_t n = std::fread(chunk, 1, sizeof chunk, file);
        if (text->size() + n > text->capacity()) {
            std::string larger;
            larger.reserve(std::max(2 * text->capacity(), text->size() + n));
            larger = *text;
            Wipe(text);
            text->swap(larger);
        }
        text->append(chunk, n);
        WipeBytes(chunk, n);
        if (text->size() > maxBytes) {
            *error = path + " is longer than " + std::to_string(maxBytes) + " bytes";
            ok = false;
            break;
        }
        if (n < sizeof chunk) {
            if (std::ferror(file)) {
                *error = "cannot read " + path + ": " + std::strerror(errno);
                ok = false;
            }
            break;
        }
    }
    CloseInput(file);
    return ok;
}

}  // namespace tools
}  // namespace zf
