#include "settings/settings.h"

#include "saturate.h"

#include <QSettings>
#include <QString>
#include <QVariant>

#include <charconv>
#include <cmath>
#include <utility>

namespace qv {

bool Settings::inMemory = false;

namespace {

QString qKey(const std::string& key) { return QString::fromStdString(key); }

struct StoreText {
    QString operator()(const std::string& v) const { return QString::fromStdString(v); }
    QString operator()(std::int64_t v) const { return QString::number(static_cast<qlonglong>(v)); }
    // The shortest text that reads back as the same double; QString::number
    // would write -0 as "0".
    QString operator()(double v) const {
        char buf[32];
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        return QString::fromLatin1(buf, r.ptr - buf);
    }
    QString operator()(bool v) const { return v ? QStringLiteral("true") : QStringLiteral("false"); }
};

} // namespace

// On Linux the native format is INI in $XDG_CONFIG_HOME/Quorvadel/Quorvadel.conf;
// IniFormat would name the file Quorvadel.ini instead.
Settings::Settings()
    : d(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Quorvadel"),
                                    QStringLiteral("Quorvadel"))) {}

Settings::~Settings() = default;

template <class K>
const K* Settings::overlaid(const std::string& key) const {
    if (mem.empty()) return nullptr;
    const auto it = mem.find(key);
    return it == mem.end() ? nullptr : std::get_if<K>(&it->second);
}

std::string Settings::s(const std::string& key) const {
    if (const auto* v = overlaid<std::string>(key)) return *v;
    // A missing key gives an invalid value, whose text is empty.
    return d->value(qKey(key)).toString().toStdString();
}

std::int64_t Settings::i(const std::string& key, std::int64_t def) const {
    if (const auto* v = overlaid<std::int64_t>(key)) return *v;
    const QString k = qKey(key);
    if (!d->contains(k)) return def;
    // The INI store holds text: an integer, else a number such as "7.9" or
    // "1e300" cut towards zero within range, else 0.
    const QVariant v = d->value(k);
    bool ok = false;
    const qlonglong n = v.toLongLong(&ok);
    if (ok) return n;
    const double x = v.toDouble(&ok);
    return ok && std::isfinite(x) ? saturateInt64(x) : 0;
}

double Settings::f(const std::string& key, double def) const {
    if (const auto* v = overlaid<double>(key)) return *v;
    const QString k = qKey(key);
    if (!d->contains(k)) return def;
    bool ok = false;
    const double x = d->value(k).toDouble(&ok);
    return ok ? x : 0.0;
}

bool Settings::b(const std::string& key, bool def) const {
    if (const auto* v = overlaid<bool>(key)) return *v;
    const QString k = qKey(key);
    if (!d->contains(k)) return def;
    return d->value(k).toBool();
}

void Settings::put(const std::string& value, const std::string& key) {
    write(key, Value(std::in_place_type<std::string>, value));
}
void Settings::put(std::int64_t value, const std::string& key) {
    write(key, Value(std::in_place_type<std::int64_t>, value));
}
void Settings::put(double value, const std::string& key) { write(key, Value(std::in_place_type<double>, value)); }
void Settings::put(bool value, const std::string& key) { write(key, Value(std::in_place_type<bool>, value)); }

// Every value goes to the store as text made here, so the file's form never
// depends on the process locale or on how Qt would print a number.
void Settings::write(const std::string& key, Value value) {
    if (inMemory) {
        mem.insert_or_assign(key, std::move(value));
        return;
    }
    d->setValue(qKey(key), std::visit(StoreText{}, value));
}

void Settings::sync() { d->sync(); }

} // namespace qv
