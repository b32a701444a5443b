#include "tools/arguments.h"

#include "zeffram/zeffram.h"

namespace zf {
namespace tools {

void AddVersionFlag(CLI::App* app) {
    std::string text = app->get_name() + " " ZEFFRAM_VERSION_STRING;
    const std::string loaded = GetZefframVersion(nullptr, nullptr, nullptr);
    if (loaded != ZEFFRAM_VERSION_STRING) text += " (library " + loaded + ")";
    app->set_version_flag("--version", text, "print the version and exit");
}

int UsageError(const std::string& message, const CLI::App& app, std::ostream& err) {
    err << "error: " << message << "\n\n" << app.help();
    return kUsageError;
}

int Parse(CLI::App& app, const std::vector<std::string>& args, std::ostream& out,
          std::ostream& err) {
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return 0;
    } catch (const CLI::CallForAllHelp&) {
        out << app.help("", CLI::AppFormatMode::All);
        return 0;
    } catch (const CLI::CallForVersion& e) {
        out << e.what() << "\n";
        return 0;
    } catch (const CLI::ExtrasError& e) {
        // "The following arguments were not expected" names them all; the
        // first is the one to mend.
        std::string first = e.what();
        const std::size_t colon = first.find(": ");
        if (colon != std::string::npos) first = first.substr(colon + 2);
        first = first.substr(0, first.find(' '));
        return UsageError(
            (!first.empty() && first[0] == '-' ? "unknown option '" : "unexpected argument '") +
                first + "'",
            app, err);
    } catch (const CLI::ParseError& e) {
        return UsageError(e.what(), app, err);
    }
    return -1;
}

}  // namespace tools
}  // namespace zf
