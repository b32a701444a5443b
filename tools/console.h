// Console: whole lines to an output and an error stream, from any thread,
// each line written and flushed in one piece.
//
// Thread safety: Out and Err may be called from any thread at once.
#ifndef ZEFFRAM_TOOLS_CONSOLE_H_
#define ZEFFRAM_TOOLS_CONSOLE_H_

#include <mutex>
#include <ostream>
#include <string>

namespace zf {
namespace tools {

class Console {
  public:
    Console(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}

    void Out(const std::string& line) { Write(out_, line); }
    void Err(const std::string& line) { Write(err_, line); }

  private:
    void Write(std::ostream& stream, const std::string& line) {
        std::lock_guard<std::mutex> guard(lock_);
        stream << line << '\n';
        stream.flush();
    }

    std::ostream& out_;
    std::ostream& err_;
    std::mutex lock_;
};

}  // namespace tools
}  // namespace zf

#endif  // ZEFFRAM_TOOLS_CONSOLE_H_
