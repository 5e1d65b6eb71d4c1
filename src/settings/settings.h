// The user's stored choices, from one launch to the next, through typed
// properties named like their keys. Command-line runs keep their writes in an
// in-memory overlay so that they never change what the user stored.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <variant>

class QSettings;

namespace qv {

class Settings {
public:
    // The per-user INI store of organisation and application "Quorvadel".
    Settings();
    ~Settings();
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    // Process-wide: while true, every write stays in the written object's overlay.
    // Set once by the launch, before any Settings is made.
    static bool inMemory;

    std::string outName() const { return s("outName"); }
    void setOutName(const std::string& v) { put(v, "outName"); }
    std::string inName() const { return s("inName"); }
    void setInName(const std::string& v) { put(v, "inName"); }
    std::int64_t outChannels() const { return i("outChannels", 8); }
    void setOutChannels(std::int64_t v) { put(v, "outChannels"); }
    std::int64_t inChannels() const { return i("inChannels", 0); }
    void setInChannels(std::int64_t v) { put(v, "inChannels"); }
    std::int64_t signal() const { return i("signal", 0); }
    void setSignal(std::int64_t v) { put(v, "signal"); }
    double levelDB() const { return f("levelDB", -20); }
    void setLevelDB(double v) { put(v, "levelDB"); }
    bool generator() const { return b("generator", true); }
    void setGenerator(bool v) { put(v, "generator"); }
    std::int64_t sensitivity() const { return i("sensitivity", 1); }
    void setSensitivity(std::int64_t v) { put(v, "sensitivity"); }
    double window() const { return f("window", 10); }
    void setWindow(double v) { put(v, "window"); }
    double fps() const { return f("fps", 25); }
    void setFps(double v) { put(v, "fps"); }
    std::int64_t scale() const { return i("scale", 5); }
    void setScale(std::int64_t v) { put(v, "scale"); }
    bool constant() const { return b("constant", true); }
    void setConstant(bool v) { put(v, "constant"); }
    // No control stores it; the setter is for tests.
    bool writeLog() const { return b("writeLog", true); }
    void setWriteLog(bool v) { put(v, "writeLog"); }

    // An overlay value of the reader's kind wins; otherwise the store decides,
    // converting whatever text it holds. Only a key the store lacks reads as
    // the default (the empty string for s).
    std::string s(const std::string& key) const;
    std::int64_t i(const std::string& key, std::int64_t def) const;
    double f(const std::string& key, double def) const;
    bool b(const std::string& key, bool def) const;

    // Into the overlay while inMemory, else into the store. Numbers are
    // written locale-free; doubles so that they read back exactly.
    void put(const std::string& value, const std::string& key);
    void put(const char* value, const std::string& key) { put(std::string(value), key); }
    void put(std::int64_t value, const std::string& key);
    void put(int value, const std::string& key) { put(std::int64_t{value}, key); }
    void put(double value, const std::string& key);
    void put(bool value, const std::string& key);

    // Writes pending store changes to disk (before an explicit exit).
    void sync();

private:
    using Value = std::variant<std::string, std::int64_t, double, bool>;

    template <class K>
    const K* overlaid(const std::string& key) const;
    void write(const std::string& key, Value value);

    std::unique_ptr<QSettings> d;
    std::unordered_map<std::string, Value> mem;
};

} // namespace qv
