// What the controller tests share: one offscreen QApplication with its
// settings in a private XDG_CONFIG_HOME, a clean store before every test, and
// a way to answer a modal alert from inside its event loop.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <string>

class QComboBox;
class QWidget;

namespace qv::test {

// The folder that holds this test program's Quorvadel.conf.
std::string configHome();
// Empties the stored preferences (file and Qt's cache).
void clearStore();
// Writes raw INI text as the store's whole content.
void writeStore(const std::string& ini);
// The titles of a pop-up's items, in order.
QStringList items(const QComboBox* popup);
// Runs Qt's events until `done` holds; false when `ms` pass first. A wait
// that is meant to run out (`[] { return false; }`) pumps for `ms`.
bool until(const std::function<bool()>& done, int ms = 8000);
// Runs `answer` on the next modal widget that opens (checked every few ms
// for up to two seconds); the widget is given to it.
void whenModal(std::function<void(QWidget*)> answer);

}  // namespace qv::test
