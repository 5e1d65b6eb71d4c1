// One QApplication for the whole test program, with the settings file in a
// fresh temporary folder, both made before the first test runs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

namespace {

class AppQtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        config_ = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(config_->isValid());
        setenv("XDG_CONFIG_HOME", config_->path().toLocal8Bit().constData(), 1);
        static int argc = 1;
        static char name[] = "app_test";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override {
        app_.reset();
        config_.reset();
    }

private:
    std::unique_ptr<QTemporaryDir> config_;
    std::unique_ptr<QApplication> app_;
};

[[maybe_unused]] ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new AppQtEnvironment);

}  // namespace
