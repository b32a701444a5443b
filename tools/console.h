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
    Console(std::ostream& out, std::ostream& err) : m_out(out), m_err(err) {}

    void Out(const std::string& line) { Write(m_out, line); }
    void Err(const std::string& line) { Write(m_err, line); }

  private:
    void Write(std::ostream& stream, const std::string& line) {
        std::lock_guard<std::mutex> guard(m_lock);
        stream << line << '\n';
        stream.flush();
    }

    std::ostream& m_out;
    std::ostream& m_err;
    std::mutex m_lock;
};

}  // namespace tools
}  // namespace zf

#endif  // ZEFFRAM_TOOLS_CONSOLE_H_
