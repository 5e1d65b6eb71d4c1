#include "app/update/update_prefs.h"

#include <QSettings>
#include <QString>

#include <charconv>

namespace qv::UpdatePrefs {

namespace {

const QString autoKey = QStringLiteral("updateCheckAuto");
const QString checkedAtKey = QStringLiteral("updateCheckedAt");
const QString toldVersionKey = QStringLiteral("updateToldVersion");

// The same file as the test settings (on Linux the native format is INI text in
// $XDG_CONFIG_HOME/Quorvadel/Quorvadel.conf); a fresh object per access, written at once.
QSettings store() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Quorvadel"), QStringLiteral("Quorvadel"));
}

}  // namespace

bool isAuto() {
    const QSettings d = store();
    return d.contains(autoKey) ? d.value(autoKey).toBool() : true;
}

void setAuto(bool on) {
    QSettings d = store();
    d.setValue(autoKey, on);
    d.sync();
}

double checkedAt() {
    const QSettings d = store();
    if (!d.contains(checkedAtKey)) return 0;
    bool ok = false;
    const double v = d.value(checkedAtKey).toString().toDouble(&ok);
    return ok ? v : 0;
}

void setCheckedAt(double seconds) {
    QSettings d = store();
    // The shortest text that reads back as the same number, whatever the locale.
    char buf[32];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, seconds);
    d.setValue(checkedAtKey, QString::fromLatin1(buf, ec == std::errc() ? end - buf : 0));
    d.sync();
}

std::string toldVersion() {
    const QSettings d = store();
    return d.value(toldVersionKey).toString().toStdString();
}

void setToldVersion(const std::string& version) {
    QSettings d = store();
    d.setValue(toldVersionKey, QString::fromStdString(version));
    d.sync();
}

}  // namespace qv::UpdatePrefs
