// The stored preferences against a real INI file in a private config folder.
#include "settings/settings.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSettings>
#include <QTemporaryDir>

#include <bit>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

namespace {

using qv::Settings;

// QSettings takes the config folder once per process, at its first use, so the
// folder is set before anything else runs; each test then removes the file.
class ConfigFolder : public ::testing::Environment {
public:
    void SetUp() override {
        dir_ = new QTemporaryDir;
        ASSERT_TRUE(dir_->isValid());
        ::setenv("XDG_CONFIG_HOME", dir_->path().toUtf8().constData(), 1);
        static int argc = 1;
        static char name[] = "settings_test";
        static char* argv[] = {name, nullptr};
        app_ = new QCoreApplication(argc, argv);
        path = dir_->filePath(QStringLiteral("Quorvadel/Quorvadel.conf"));
    }
    void TearDown() override {
        delete app_;
        delete dir_;
    }

    static inline QString path;

private:
    QTemporaryDir* dir_ = nullptr;
    QCoreApplication* app_ = nullptr;
};

[[maybe_unused]] ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new ConfigFolder);

QString iniPath() { return ConfigFolder::path; }

QByteArray fileText() {
    QFile f(iniPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes the file by hand, as a user editing it would. QSettings keeps a
// parsed copy of the file while its size and time stay the same, so every
// hand-made file gets a time of its own.
void writeFileText(const QByteArray& text) {
    static qint64 stamp = 1'000'000'000;
    QDir().mkpath(QFileInfo(iniPath()).path());
    QFile f(iniPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(text), text.size());
    ASSERT_TRUE(f.flush());
    ASSERT_TRUE(f.setFileTime(QDateTime::fromSecsSinceEpoch(stamp += 10, Qt::UTC), QFileDevice::FileModificationTime));
}

// The store as another program (or the next launch) sees it.
QSettings store() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Quorvadel"),
                     QStringLiteral("Quorvadel"));
}

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Settings::inMemory = false;
        QFile::remove(iniPath());
        ASSERT_FALSE(QFile::exists(iniPath()));
    }
    void TearDown() override { Settings::inMemory = false; }
};

TEST_F(SettingsTest, EveryPropertyReadsItsDefaultWithNothingStored) {
    Settings st;
    EXPECT_EQ(st.outName(), "");
    EXPECT_EQ(st.inName(), "");
    EXPECT_EQ(st.outChannels(), 8);
    EXPECT_EQ(st.inChannels(), 0);
    EXPECT_EQ(st.signal(), 0);
    EXPECT_EQ(st.levelDB(), -20.0);
    EXPECT_TRUE(st.generator());
    EXPECT_EQ(st.sensitivity(), 1);
    EXPECT_EQ(st.window(), 10.0);
    EXPECT_EQ(st.fps(), 25.0);
    EXPECT_EQ(st.scale(), 5);
    EXPECT_TRUE(st.constant());
    EXPECT_TRUE(st.writeLog());
    // The readers give the caller's default for a key never stored.
    EXPECT_EQ(st.s("noSuchKey"), "");
    EXPECT_EQ(st.i("noSuchKey", -3), -3);
    EXPECT_EQ(st.f("noSuchKey", 2.5), 2.5);
    EXPECT_FALSE(st.b("noSuchKey", false));
}

TEST_F(SettingsTest, FlagStoredFalseReadsFalseUntilTheKeyIsGone) {
    struct Flag {
        const char* key;
        bool (Settings::*get)() const;
        void (Settings::*set)(bool);
    };
    const Flag flags[] = {
        {"generator", &Settings::generator, &Settings::setGenerator},
        {"constant", &Settings::constant, &Settings::setConstant},
        {"writeLog", &Settings::writeLog, &Settings::setWriteLog},
    };
    for (const Flag& flag : flags) {
        SCOPED_TRACE(flag.key);
        {
            Settings st;
            (st.*flag.set)(false);
            st.setOutChannels(3);
            st.sync();
        }
        EXPECT_FALSE((Settings().*flag.get)());
        {
            QSettings raw = store();
            raw.remove(QString::fromLatin1(flag.key));
        }
        ASSERT_FALSE(fileText().contains(flag.key));
        ASSERT_TRUE(fileText().contains("outChannels=3"));
        EXPECT_TRUE((Settings().*flag.get)());
    }
}

// A flag holds what the store's conversion makes of its text; only a missing
// key gives the default.
TEST_F(SettingsTest, FlagOfHandWrittenTextReadsAsTheStoreConvertsIt) {
    struct Case {
        const char* text;
        bool expected;
    };
    const Case cases[] = {
        {"false", false}, {"FALSE", false}, {"0", false}, {"", false},
        {"true", true},   {"1", true},      {"yes", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        writeFileText(QByteArray("[General]\nwriteLog=") + c.text + "\n");
        EXPECT_EQ(Settings().writeLog(), c.expected);
    }
}

TEST_F(SettingsTest, OrdinaryWritesAreReadBackAndLandInTheFile) {
    const std::string name = "Built-in Output, Línea 1 \"A\"";
    {
        Settings st;
        st.setOutName(name);
        st.setInName("@input");
        st.setOutChannels(std::numeric_limits<std::int64_t>::max());
        st.setInChannels(std::numeric_limits<std::int64_t>::min());
        st.setSignal(3);
        st.setLevelDB(-6.5);
        st.setGenerator(false);
        st.setSensitivity(2);
        st.setWindow(2.5);
        st.setFps(29.97);
        st.setScale(0);
        st.setConstant(false);
        st.setWriteLog(false);
        // The very next read of the same object sees the write.
        EXPECT_EQ(st.outName(), name);
        EXPECT_EQ(st.signal(), 3);
        EXPECT_EQ(st.fps(), 29.97);
        EXPECT_FALSE(st.constant());
        st.sync();
    }
    const QByteArray text = fileText();
    for (const char* line : {"outChannels=9223372036854775807", "inChannels=-9223372036854775808", "signal=3",
                             "levelDB=-6.5", "generator=false", "sensitivity=2", "window=2.5", "fps=29.97",
                             "scale=0", "constant=false", "writeLog=false"}) {
        EXPECT_TRUE(text.contains(line)) << line << " in\n" << text.constData();
    }
    const Settings next;
    EXPECT_EQ(next.outName(), name);
    EXPECT_EQ(next.inName(), "@input");
    EXPECT_EQ(next.outChannels(), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(next.inChannels(), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(next.signal(), 3);
    EXPECT_EQ(next.levelDB(), -6.5);
    EXPECT_FALSE(next.generator());
    EXPECT_EQ(next.sensitivity(), 2);
    EXPECT_EQ(next.window(), 2.5);
    EXPECT_EQ(next.fps(), 29.97);
    EXPECT_EQ(next.scale(), 0);
    EXPECT_FALSE(next.constant());
    EXPECT_FALSE(next.writeLog());
}

TEST_F(SettingsTest, NothingIsCachedOutsideInMemoryMode) {
    Settings reader;
    EXPECT_EQ(reader.fps(), 25.0);
    Settings writer;
    writer.setFps(30);
    EXPECT_EQ(reader.fps(), 30.0);
    writer.setFps(24);
    EXPECT_EQ(reader.fps(), 24.0);
}

TEST_F(SettingsTest, InMemoryRunReadsTheStoreAndKeepsItsOwnWrites) {
    {
        Settings st;
        st.setOutName("Stored Device");
        st.setSensitivity(2);
        st.sync();
    }
    const QByteArray before = fileText();

    Settings::inMemory = true;
    {
        Settings run;
        // Keys this run has not changed read the stored value, or the default.
        EXPECT_EQ(run.outName(), "Stored Device");
        EXPECT_EQ(run.sensitivity(), 2);
        EXPECT_EQ(run.levelDB(), -20.0);

        run.setOutName("Run Device");
        run.setSensitivity(0);
        run.setLevelDB(-3);
        run.setGenerator(false);
        EXPECT_EQ(run.outName(), "Run Device");
        EXPECT_EQ(run.sensitivity(), 0);
        EXPECT_EQ(run.levelDB(), -3.0);
        EXPECT_FALSE(run.generator());

        // Another object, even in the same mode, reads the store.
        const Settings other;
        EXPECT_EQ(other.outName(), "Stored Device");
        EXPECT_EQ(other.sensitivity(), 2);
        EXPECT_TRUE(other.generator());

        run.sync();
        EXPECT_EQ(fileText(), before);
    }
    EXPECT_EQ(fileText(), before);

    Settings::inMemory = false;
    const Settings next;
    EXPECT_EQ(next.outName(), "Stored Device");
    EXPECT_EQ(next.sensitivity(), 2);
    EXPECT_EQ(next.levelDB(), -20.0);
    EXPECT_TRUE(next.generator());
}

// An integer or double key holding text of another kind reads as the store
// converts it: an integer, else a finite number cut towards zero (within the
// 64-bit range), else 0. Never the default while the key is there.
TEST_F(SettingsTest, KeyOfAnotherKindInTheStoreReadsAsTheStoreConvertsIt) {
    constexpr std::int64_t maxI = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t minI = std::numeric_limits<std::int64_t>::min();
    struct Case {
        const char* text;
        std::int64_t integer;
        double real;
    };
    const Case cases[] = {
        {"12", 12, 12.0},
        {"-4", -4, -4.0},
        {"7.9", 7, 7.9},
        {"-7.9", -7, -7.9},
        {"0.5", 0, 0.5},
        {"1e300", maxI, 1e300},
        {"-1e300", minI, -1e300},
        {"9223372036854775808", maxI, 9223372036854775808.0},
        {"abc", 0, 0.0},
        {"true", 0, 0.0},
        {"", 0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        writeFileText(QByteArray("[General]\noutChannels=") + c.text + "\nlevelDB=" + c.text + "\n");
        const Settings st;
        EXPECT_EQ(st.outChannels(), c.integer);
        EXPECT_EQ(st.i("outChannels", 99), c.integer);
        EXPECT_EQ(st.levelDB(), c.real);
        // Keys missing from the same file still read their defaults.
        EXPECT_EQ(st.inChannels(), 0);
        EXPECT_EQ(st.scale(), 5);
        EXPECT_EQ(st.fps(), 25.0);
    }
    // Not a finite number: no integer to cut it to.
    writeFileText("[General]\noutChannels=inf\nscale=nan\n");
    const Settings st;
    EXPECT_EQ(st.outChannels(), 0);
    EXPECT_EQ(st.scale(), 0);
}

TEST_F(SettingsTest, OverlayValueOfAnotherKindIsPassedOverForTheStore) {
    {
        Settings st;
        st.setOutChannels(3);
        st.setOutName("Stored Device");
        st.sync();
    }
    Settings::inMemory = true;
    Settings run;
    run.put(std::string("12"), "outChannels");
    EXPECT_EQ(run.outChannels(), 3);
    run.put(12.0, "outChannels");
    EXPECT_EQ(run.outChannels(), 3);
    run.put(true, "outChannels");
    EXPECT_EQ(run.outChannels(), 3);
    run.put(std::int64_t{25}, "levelDB");
    EXPECT_EQ(run.levelDB(), -20.0);
    run.put(1, "outName");
    EXPECT_EQ(run.outName(), "Stored Device");
    run.put(false, "fps");
    EXPECT_EQ(run.fps(), 25.0);
    // A string literal is stored as a string, never as a flag.
    run.put("off", "generator");
    EXPECT_TRUE(run.generator());
    EXPECT_EQ(run.s("generator"), "off");
    // A later write of the reader's kind replaces the other one.
    run.put(6, "outChannels");
    EXPECT_EQ(run.outChannels(), 6);
    run.put(-1.5, "levelDB");
    EXPECT_EQ(run.levelDB(), -1.5);
}

TEST_F(SettingsTest, LiteralAndIntWritesKeepTheirKindInTheStore) {
    {
        Settings st;
        st.put("Speakers", "outName");
        st.put(4, "inChannels");
        st.put(0.25, "window");
        st.put(false, "constant");
        st.sync();
    }
    const QByteArray text = fileText();
    EXPECT_TRUE(text.contains("outName=Speakers"));
    EXPECT_TRUE(text.contains("inChannels=4"));
    EXPECT_TRUE(text.contains("window=0.25"));
    EXPECT_TRUE(text.contains("constant=false"));
}

TEST_F(SettingsTest, DoubleRoundTripsExactly) {
    const double values[] = {
        0.1,
        1.0 / 3.0,
        -20.000000000000004,
        std::nextafter(25.0, 26.0),
        29.97002997002997,
        -0.0,
        DBL_MAX,
        -DBL_MIN,
        std::numeric_limits<double>::denorm_min(),
        123456789012345678.0,
    };
    for (const double v : values) {
        SCOPED_TRACE(v);
        {
            Settings st;
            st.setLevelDB(v);
            st.sync();
        }
        EXPECT_EQ(std::bit_cast<std::uint64_t>(Settings().levelDB()), std::bit_cast<std::uint64_t>(v));
    }
}

// The C library's and Qt's locale German for one scope.
class GermanLocale {
public:
    GermanLocale() : before_(std::setlocale(LC_ALL, nullptr)), qtBefore_(QLocale()) {
        ok = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }
    ~GermanLocale() {
        std::setlocale(LC_ALL, before_.c_str());
        QLocale::setDefault(qtBefore_);
    }
    bool ok = false;

private:
    const std::string before_;
    const QLocale qtBefore_;
};

TEST_F(SettingsTest, GermanLocaleChangesNeitherTheFileNorTheReading) {
    const GermanLocale german;
    ASSERT_TRUE(german.ok);
    {
        Settings st;
        st.setLevelDB(-6.5);
        st.setFps(29.97);
        st.setOutChannels(1234567);
        st.sync();
    }
    const QByteArray text = fileText();
    EXPECT_TRUE(text.contains("levelDB=-6.5"));
    EXPECT_TRUE(text.contains("fps=29.97"));
    EXPECT_TRUE(text.contains("outChannels=1234567"));
    {
        const Settings st;
        EXPECT_EQ(st.levelDB(), -6.5);
        EXPECT_EQ(st.fps(), 29.97);
        EXPECT_EQ(st.outChannels(), 1234567);
    }
    // "1.234" is a decimal point here, not German digit grouping.
    writeFileText("[General]\noutChannels=1.234\nlevelDB=1.234\n");
    const Settings st;
    EXPECT_EQ(st.outChannels(), 1);
    EXPECT_EQ(st.levelDB(), 1.234);
}

} // namespace
