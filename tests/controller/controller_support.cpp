/*
 * Puts the test program into a temporary home folder and gives the tests helpers for the settings
 * store, pop-ups and Qt's event loop. A global test environment sets XDG_CONFIG_HOME and HOME
 * before it creates the QApplication, and at the end deletes both the application and the folder.
 * The store helpers open the Quorvadel settings by name, so a Controller built after writeStore
 * starts from the values written there.
 */
#include "tests/controller/controller_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QSettings>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

namespace qv::test {

namespace {

std::string& home() {
    static std::string h;
    return h;
}

class ControllerEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        char tmpl[] = "/tmp/quorvadel-controller-XXXXXX";
        home() = ::mkdtemp(tmpl);
        ::setenv("XDG_CONFIG_HOME", home().c_str(), 1);
        ::setenv("HOME", home().c_str(), 1);
        // QApplication keeps references to argc and argv, so they must outlive this function.
        static int argc = 1;
        static char name[] = "controller_test";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
        QApplication::setOrganizationName(QStringLiteral("Quorvadel"));
        QApplication::setApplicationName(QStringLiteral("Quorvadel"));
    }
    void TearDown() override {
        delete app_;
        app_ = nullptr;
        std::error_code ec;
        std::filesystem::remove_all(home(), ec);
    }

private:
    QApplication* app_ = nullptr;
};

// Registered during static initialisation, so before the tests run; GoogleTest owns the object and
// deletes it.
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new ControllerEnvironment);

QSettings store() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Quorvadel"), QStringLiteral("Quorvadel"));
}

}  // namespace

std::string configHome() { return home(); }

void clearStore() {
    QSettings s = store();
    s.clear();
    s.sync();
}

void writeStore(const std::string& ini) {
    clearStore();
    const std::string path = store().fileName().toStdString();
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the settings are opened again.
    std::ofstream(path, std::ios::trunc) << ini;
    // Qt re-reads a file whose time stamp or size changed at the next access.
    QSettings s = store();
    s.sync();
}

QStringList items(const QComboBox* p) {
    QStringList out;
    for (int i = 0; i < p->count(); ++i) out << p->itemText(i);
    return out;
}

bool until(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void whenModal(std::function<void(QWidget*)> answer) {
    auto tries = std::make_shared<int>(0);
    auto timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, tries, answer] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            // Called after the timer is stopped, because the answer may enter an event loop of its
            // own, where a live timer would fire again.
            answer(w);
        } else if (++*tries > 400) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

}  // namespace qv::test
