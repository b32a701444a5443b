// Input files of the tools (traffic logs, scripts, password files), opened
// with a message that says why when they cannot be read: missing, a
// directory, no permission. "-" names standard input.
//
// Thread safety: the functions keep no state.
#ifndef ZEFFRAM_TOOLS_INPUT_H_
#define ZEFFRAM_TOOLS_INPUT_H_

#include <cstddef>
#include <cstdio>
#include <string>

namespace zf {
namespace tools {

// An open file to read in binary, or standard input for "-". Null with
// *error ("cannot read PATH: is a directory"). The caller closes a file
// that is not stdin (CloseInput does both).
std::FILE* OpenInput(const std::string& path, std::string* error);
void CloseInput(std::FILE* file);

// The whole content of a small file (or standard input) of at most maxBytes.
// False with *error when it cannot be read, a read fails midway, or it is
// longer; a named pipe is refused (its opening would wait for a writer).
bool ReadSmallFile(const std::string& path, std::size_t maxBytes, std::string* text,
                   std::string* error);

}  // namespace tools
}  // namespace zf

#endif  // ZEFFRAM_TOOLS_INPUT_H_
