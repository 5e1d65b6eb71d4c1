// The device lists and the buffer choice on a real JACK server, through the
// loopback cable.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>

#include "audio/devices.h"
#include "tests/fixtures/cable/cable.h"
#include "tests/platform/audio/jack_support.h"
#include "controller/controller.h"
#include "tests/controller/controller_support.h"
#include "interface/line_label.h"
#include "interface/themed_pop_up.h"

namespace qv {
namespace {

using test::items;

using test::until;

// An empty list also gives -1; with duplicate names the first one wins.
int indexOf(const std::vector<Device>& list, const std::string& name) {
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].name == name) return static_cast<int>(i);
    return -1;
}

// The cable chosen as the input device.
int chooseInput(Controller& c, const std::string& name) {
    // One index serves both c.inputs and the pop-up, so the two must list the devices in the same
    // order. A missing device returns -1 and leaves the choice alone.
    const int i = indexOf(c.inputs, name);
    if (i < 0) return i;
    c.inPopup->setCurrentIndex(i);
    c.inChanged();
    return i;
}

class ControlsJack : public ::testing::Test {
protected:
    void SetUp() override { test::clearStore(); }
    void TearDown() override {
        // The shared server goes back to the period the other tests expect.
        for (const Device& d : Devices::inputs())
            if (Devices::buffer(d.id) != period) Devices::setBuffer(d.id, period);
    }
    // Read when GoogleTest constructs the fixture, which it does anew for every test, so it holds
    // the period from before the test body changes anything.
    const std::int64_t period = test::serverPeriod();
};

TEST_F(ControlsJack, CableAsInputThenABufferSize) {
    auto cable = test::Cable::open({.name = "qvcable", .channels = 10});
    ASSERT_NE(cable, nullptr);
    Controller c(QSizeF(1440, 900));
    const int i = chooseInput(c, "qvcable");
    ASSERT_GE(i, 0);
    EXPECT_EQ(c.inPopup->itemText(i), "qvcable \u00b7 10 in / 10 out \u00b7 48000 Hz");
    EXPECT_EQ(c.settings.inName(), "qvcable");
    EXPECT_EQ(items(c.inChPopup), (QStringList{"1 channels", "2 channels", "4 channels", "6 channels", "8 channels",
                                               "10 channels"}));
    // One rate: the server's.
    EXPECT_EQ(items(c.ratePopup), QStringList{"48 kHz"});
    EXPECT_EQ(c.ratePopup->currentData().toDouble(), 48000);
    const auto [lo, hi] = Devices::bufferRange(c.inputs[static_cast<std::size_t>(i)].id);
    QStringList sizes;
    // The sizes are cut to the device's own range: 16 to 8192 keeps all nine, 64 to 1024 would
    // keep five. 8192 is not offered even where the range allows it, which ARefusedBufferIsShown
    // relies on.
    for (int s : {16, 32, 64, 128, 256, 512, 1024, 2048, 4096})
        if (lo <= s && s <= hi) sizes << QString::number(s) + " frames";
    EXPECT_EQ(items(c.bufPopup), sizes);
    EXPECT_EQ(c.bufPopup->currentText(), QString::number(period) + " frames");
    // Only the start is compared; whatever follows the buffer size is left open.
    const QString info = "qvcable \u00b7 10 ch \u00b7 48000 Hz \u00b7 buffer " + QString::number(period);
    EXPECT_TRUE(c.inInfo->text().startsWith(info))
        << c.inInfo->text().toStdString();

    c.bufPopup->setCurrentIndex(c.bufPopup->findText("512 frames"));
    c.bufferChanged();
    // Finds the device again by name, so the check does not depend on i still fitting the list
    // after the change.
    EXPECT_EQ(Devices::buffer(c.inputs[static_cast<std::size_t>(indexOf(c.inputs, "qvcable"))].id), 512);
    EXPECT_EQ(c.bufPopup->currentText(), "512 frames");
    EXPECT_EQ(c.statusLabel->text(), "buffer set to 512 frames");
    // The rate that is in force is reported as set.
    c.ratePopup->setCurrentIndex(0);
    c.rateChanged();
    EXPECT_EQ(c.statusLabel->text(), "sample rate set to 48 kHz");
}

TEST_F(ControlsJack, CableComingAndGoingRefreshesThePopUps) {
    auto cable = test::Cable::open({.name = "qvcable", .channels = 2});
    ASSERT_NE(cable, nullptr);
    Controller c(QSizeF(1440, 900));
    const int i = chooseInput(c, "qvcable");
    ASSERT_GE(i, 0);
    cable.reset();
    // The list is polled while Qt's events run, as the notice of the closed cable need not have
    // arrived yet.
    ASSERT_TRUE(until([&] { return indexOf(c.inputs, "qvcable") < 0; }));
    EXPECT_EQ(c.inPopup->findText("qvcable \u00b7 2 in / 2 out \u00b7 48000 Hz"), -1);
    // The stored choice is kept while the device is away ...
    EXPECT_EQ(c.settings.inName(), "qvcable");
    // The name must be the same as before, since the stored name ties the new cable to the old
    // choice; the test makes no second choice itself.
    cable = test::Cable::open({.name = "qvcable", .channels = 2});
    ASSERT_NE(cable, nullptr);
    ASSERT_TRUE(until([&] { return indexOf(c.inputs, "qvcable") >= 0; }));
    // ... and chosen again when it is back.
    ASSERT_TRUE(c.selectedInput().has_value());
    EXPECT_EQ(c.selectedInput()->name, "qvcable");
}

TEST_F(ControlsJack, ARefusedBufferIsShown) {
    auto cable = test::Cable::open({.name = "qvcable", .channels = 2});
    ASSERT_NE(cable, nullptr);
    Controller c(QSizeF(1440, 900));
    const int i = chooseInput(c, "qvcable");
    ASSERT_GE(i, 0);
    // A title outside what the list offers does nothing at all.
    c.bufPopup->addItem("8192 frames");
    // addItem appends, so the last index is the foreign title.
    c.bufPopup->setCurrentIndex(c.bufPopup->count() - 1);
    // A marker text: if bufferChanged reported success or failure, it would be overwritten and the
    // next check would fail.
    c.statusLabel->setText("unchanged");
    c.bufferChanged();
    EXPECT_EQ(c.statusLabel->text(), "unchanged");
    EXPECT_EQ(Devices::buffer(c.inputs[static_cast<std::size_t>(i)].id), period);
}

}  // namespace
}  // namespace qv
