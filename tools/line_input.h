// The lines of zeffram-cli's interactive mode: read with line editing,
// completion of the given words and an in-memory history (libedit) when
// standard input is a terminal and the tools were built with libedit;
// otherwise plain lines from std::cin, without a prompt.
//
// Thread safety: one LineInput at a time per process (the line editor's
// state is global); used from one thread.
#ifndef ZEFFRAM_TOOLS_LINE_INPUT_H_
#define ZEFFRAM_TOOLS_LINE_INPUT_H_

#include <string>
#include <vector>

namespace zf {
namespace tools {

class LineInput {
  public:
    // words: what Tab completes (request names, commands).
    LineInput(std::string prompt, std::vector<std::string> words);
    ~LineInput();
    LineInput(const LineInput&) = delete;
    LineInput& operator=(const LineInput&) = delete;

    // The next line, without its line end; false at the end of input.
    bool Next(std::string* line);
    // Adds the line to the history (with line editing; otherwise nothing).
    void Remember(const std::string& line);

  private:
    const std::string m_prompt;
    const bool m_editing;
};

// Splits a line into words as a shell would, without expansions: blanks
// separate words, '...' and "..." quote, a backslash takes the next
// character as it is (outside '...'). False with *error for an open quote.
bool SplitLine(const std::string& line, std::vector<std::string>* words, std::string* error);

}  // namespace tools
}  // namespace zf

#endif  // ZEFFRAM_TOOLS_LINE_INPUT_H_
