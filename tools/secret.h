// Secret arguments of the tools (passwords, digested texts): where they come
// from, so that they need not stand on the command line, which every local
// user can read (ps, /proc/PID/cmdline).
//
//   -           typed at a prompt on the terminal, without echo
//   env:NAME    the value of the environment variable NAME
//   file:PATH   the first line of the file PATH (without its line end)
//   pass:TEXT   TEXT itself (the only way to give an empty secret)
//   WORD:...    refused when WORD is a few letters: a mistyped prefix
//   anything else is the secret itself
//
// Thread safety: one prompt at a time (standard input); otherwise no state.
#ifndef ZEFFRAM_TOOLS_SECRET_H_
#define ZEFFRAM_TOOLS_SECRET_H_

#include <cstddef>
#include <ostream>
#include <string>

#include "zeffram/export.h"

namespace zf {
namespace tools {

// The forms above, for help texts.
extern const char kSecretFormsHelp[];

// Resolves source; what names the secret in the prompt ("login PASSWORD").
// Returns 0 with *value, else the exit status with *error: 2 for an unset
// variable, an unknown prefix, the end of input at the prompt or an empty
// secret not given by pass:; 1 for a file that cannot be read (a
// directory, say). The terminal's echo, turned off for the prompt, is back
// on however the prompt ends (tools exit, signals: platform/).
int ResolveSecret(const std::string& source, const std::string& what, std::ostream& prompt,
                  std::string* value, std::string* error);
// The first line of a file; false with *error.
bool ReadSecretFile(const std::string& path, std::string* value, std::string* error);

// Overwrites the characters before releasing them, so that a secret does not
// linger in freed memory (and core images) longer than needed.
void WipeBytes(void* bytes, std::size_t n);
void Wipe(std::string* text);
void Wipe(zwstring* text);

}  // namespace tools
}  // namespace zf

#endif  // ZEFFRAM_TOOLS_SECRET_H_
