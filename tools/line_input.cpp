/*
 * Reads input lines through the line editor or straight from std::cin, and splits a line into
 * words. The build decides whether the editor exists at all; at run time m_editing, fixed in the
 * constructor, decides whether the methods use it. The editor calls back plain functions, so the
 * completion words reach them through a global that the constructor fills and the destructor
 * frees. SplitLine is independent of all this.
 */
#include "tools/line_input.h"

#include <cstdlib>
#include <cstring>
#include <iostream>

#include "platform/platform.h"

#ifdef ZEFFRAM_TOOLS_LIBEDIT
#include <editline/readline.h>
#endif

namespace zf {
namespace tools {
namespace {

#ifdef ZEFFRAM_TOOLS_LIBEDIT
// The completion words of the one LineInput.
std::vector<std::string>* gWords = nullptr;

// The library calls this repeatedly for one completion, with state 0 on the first call; next
// remembers the place between calls. For the words login, logout and quit, the text "log" yields
// login, logout, then null. Each result is a malloc copy because the library frees it.
char* NextMatch(const char* text, int state) {
    static std::size_t next;
    if (state == 0) next = 0;
    const std::size_t n = std::strlen(text);
    while (gWords != nullptr && next < gWords->size()) {
        const std::string& word = (*gWords)[next++];
        if (word.compare(0, n, text) == 0) return strdup(word.c_str());
    }
    return nullptr;
}

char** Complete(const char* text, int, int) {
    rl_attempted_completion_over = 1;  // no file names
    return rl_completion_matches(text, NextMatch);
}
#endif

}  // namespace

#ifdef ZEFFRAM_TOOLS_LIBEDIT
LineInput::LineInput(std::string prompt, std::vector<std::string> words)
    : m_prompt(std::move(prompt)), m_editing(plat::InputIsTerminal()) {
    // Without a terminal no global state is touched; the destructor tests the same flag.
    if (!m_editing) return;
    gWords = new std::vector<std::string>(std::move(words));
    rl_readline_name = "zeffram-cli";
    rl_attempted_completion_function = Complete;
    using_history();
}

LineInput::~LineInput() {
    if (!m_editing) return;
    clear_history();
    // Unhooked before the words it reads are freed.
    rl_attempted_completion_function = nullptr;
    delete gWords;
    gWords = nullptr;
}

bool LineInput::Next(std::string* line) {
    if (!m_editing) return static_cast<bool>(std::getline(std::cin, *line));
    char* read = readline(m_prompt.c_str());
    if (read == nullptr) return false;
    *line = read;
    // readline allocates each line with malloc and leaves freeing it to the caller.
    std::free(read);
    return true;
}

void LineInput::Remember(const std::string& line) {
    if (m_editing) add_history(line.c_str());
}
#else
LineInput::LineInput(std::string prompt, std::vector<std::string>)
    : m_prompt(std::move(prompt)), m_editing(false) {}

LineInput::~LineInput() {}

bool LineInput::Next(std::string* line) {
    return static_cast<bool>(std::getline(std::cin, *line));
}

void LineInput::Remember(const std::string&) {}
#endif

bool SplitLine(const std::string& line, std::vector<std::string>* words, std::string* error) {
    std::string word;
    // Kept apart from word being empty, so that '' or "" still yields an empty word.
    bool inWord = false;
    char quote = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quote == '\'') {
            if (c == '\'') {
                quote = 0;
            } else {
                word += c;
            }
        } else if (c == '\\' && i + 1 < line.size()) {
            // Applies inside "..." too. A backslash at the very end of the line has nothing to
            // take and is kept as an ordinary character.
            word += line[++i];
            inWord = true;
        } else if (quote == '"') {
            if (c == '"') {
                quote = 0;
            } else {
                word += c;
            }
        } else if (c == '\'' || c == '"') {
            quote = c;
            inWord = true;
        } else if (c == ' ' || c == '\t' || c == '\r') {
            if (inWord) words->push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    // Words completed before the open quote have already been appended to *words.
    if (quote != 0) {
        *error = std::string("the line ends inside ") + (quote == '"' ? "\"...\"" : "'...'");
        return false;
    }
    if (inWord) words->push_back(word);
    return true;
}

}  // namespace tools
}  // namespace zf
