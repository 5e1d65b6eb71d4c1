/*
 * Finds the home, documents and data folders from environment variables and the desktop's
 * user-dirs.dirs file. The documents and data lookups fall back to default paths under the home
 * folder. The parser takes its text and home as arguments, so it reads neither the environment nor
 * the disk.
 */
#include "platform/folders.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace qv::platform {

namespace {

std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

} // namespace

std::optional<std::string> homeFolder() { return env("HOME"); }

std::optional<std::string> documentsFromUserDirs(const std::string& text, const std::string& homeDir) {
    std::istringstream in(text);
    std::string line;
    std::optional<std::string> found;
    while (std::getline(in, line)) {
        const auto start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        const std::string key = "XDG_DOCUMENTS_DIR=";
        if (line.compare(start, key.size(), key) != 0) continue;
        std::string v = line.substr(start + key.size());
        while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r')) v.pop_back();
        // A lone quote would pass both the front and back tests; the size check rejects it before
        // the substr below.
        if (v.size() < 2 || v.front() != '"' || v.back() != '"') continue;
        v = v.substr(1, v.size() - 2);
        // With home /home/u, "$HOME/Docs" becomes /home/u/Docs, since substr(5) keeps the slash.
        if (v.rfind("$HOME", 0) == 0) {
            v = homeDir + v.substr(5);
        } else if (v.empty() || v.front() != '/') {
            continue;
        }
        // "$HOME/" alone means the desktop has no documents folder.
        while (v.size() > 1 && v.back() == '/') v.pop_back();
        if (v == homeDir) continue;
        // The last usable line wins; a skipped line leaves an earlier result standing.
        found = v;
    }
    return found;
}

std::optional<std::string> documentsFolder() {
    const auto h = homeFolder();
    if (!h) return std::nullopt;
    const std::string config = env("XDG_CONFIG_HOME").value_or(*h + "/.config");
    std::ifstream f(config + "/user-dirs.dirs");
    if (f) {
        std::stringstream ss;
        ss << f.rdbuf();
        if (auto d = documentsFromUserDirs(ss.str(), *h)) return d;
    }
    return *h + "/Documents";
}

std::optional<std::string> dataFolder() {
    // A relative path is passed over for the default. front() has a character to read because
    // env() turns an empty value into nullopt.
    if (auto d = env("XDG_DATA_HOME"); d && d->front() == '/') return d;
    const auto h = homeFolder();
    if (!h) return std::nullopt;
    return *h + "/.local/share";
}

} // namespace qv::platform
