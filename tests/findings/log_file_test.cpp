/*
 * Drives LogFile against real folders and checks the bytes on disk. Each test starts with a
 * temporary home, and the folder is chosen from there: the documents folder first, then the data
 * folder, then failure. The order of calls is open with the header texts, write, flush as wanted,
 * close; path() and failure() can still be read after that. The last test joins LogFile with Log
 * and checks that the rows in the file give the same report as a log kept in memory.
 */
#include "findings/log.h"
#include "findings/log_file.h"
#include "tests/findings/test_support.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace qv {
namespace {

namespace fs = std::filesystem;

// A home of its own for every test, so the log folder is ours.
class LogFileTest : public ::testing::Test {
protected:
    // The two XDG variables are taken out because values from the user's session would win over
    // the defaults below HOME, and the log would land outside the temporary folder.
    void SetUp() override {
        env.set("HOME", home.path().string());
        env.set("XDG_CONFIG_HOME", std::nullopt);
        env.set("XDG_DATA_HOME", std::nullopt);
    }
    std::string docs() const { return home / "Documents/Quorvadel"; }

    test::TempDir home;
    test::EnvScope env;
};

// The descriptor the file at `path` is open on in this process.
int descriptorOf(const std::string& path) {
    // Each entry in this folder is a link named by the descriptor number and pointing to the open
    // file. The descriptor used for the listing itself may be gone when its link is read, so an
    // error skips the entry instead of throwing.
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const auto target = fs::read_symlink(e.path(), ec);
        if (!ec && target == path) return std::stoi(e.path().filename().string());
    }
    return -1;
}

TEST_F(LogFileTest, OpenWritesTheHeadInTheDocumentsFolder) {
    LogFile f;
    // The folder has a name before anything is opened, while the file name stays empty until open
    // has chosen one.
    EXPECT_EQ(f.folderName(), "Documents/Quorvadel");
    EXPECT_EQ(f.name(), "");
    f.open({"A : 1", "B : 2"});
    ASSERT_TRUE(f.isOpen()) << f.failure().value_or("");
    EXPECT_FALSE(f.failure());
    EXPECT_EQ(fs::path(*f.path()).parent_path(), docs());
    EXPECT_EQ(f.folderName(), "Documents/Quorvadel");
    // Quorvadel-yyyyMMdd-HHmmss.csv
    ASSERT_EQ(f.name().size(), 29u);
    EXPECT_EQ(f.name().substr(0, 10), "Quorvadel-");
    // The name is 10 characters of prefix, 15 of date and time, and 4 of ending, so the ending
    // starts at 25.
    EXPECT_EQ(f.name().substr(25), ".csv");
    f.write("x;y\n");
    EXPECT_TRUE(f.dirty());
    f.flush();
    EXPECT_FALSE(f.dirty());
    // A flush with nothing waiting must change nothing.
    f.flush();
    f.close();
    EXPECT_FALSE(f.isOpen());
    // A row written after close is dropped without reopening the file, as the text read back next
    // shows.
    f.write("after close\n");
    EXPECT_EQ(test::readFile(*f.path()), "# A : 1\n# B : 2\n" + std::string(Log::csvHeader) + "x;y\n");
    // Nothing but the log is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(docs()), fs::directory_iterator()), 1);

    // The same object can be opened again. path() then names the new log, which holds the column
    // line alone because no header texts were given.
    f.open({});
    ASSERT_TRUE(f.isOpen());
    EXPECT_EQ(test::readFile(*f.path()), std::string(Log::csvHeader));
}

TEST_F(LogFileTest, HeaderTextsNeverSplitARow) {
    LogFile f;
    // A line feed in a header text starts a new comment line, so the continuation gets its own "#
    // ". The \r\n counts as one break and leaves an empty comment line after it, and a lone \r
    // becomes a space.
    f.open({"Round trip      : 5 ms\n                  in : buffer 512\r\n", "Input           : dev\rname"});
    ASSERT_TRUE(f.isOpen());
    // The part after the line feed has nine fields, as many as a real row, so on a line of its own
    // it could be read as one. commentLine turns the line feed into a space and keeps it all
    // behind the "# ".
    f.write(LogFile::commentLine("Note : a\nb;c;d;e;f;g;h;i;j"));
    f.close();
    EXPECT_EQ(test::readFile(*f.path()), "# Round trip      : 5 ms\n#                   in : buffer 512\n# \n"
                                         "# Input           : dev name\n" +
                                             std::string(Log::csvHeader) + "# Note : a b;c;d;e;f;g;h;i;j\n");
}

TEST_F(LogFileTest, NeverOverwritesAnEarlierLog) {
    fs::create_directories(docs());
    // The clock may tick between this line and the first open, so names are taken for two seconds.
    // Whichever of the two open meets, it has to step aside.
    const auto now = std::chrono::system_clock::now();
    // Logs already there for this second and the next.
    const std::string taken[] = {docs() + "/Quorvadel-" + LogFile::stamp(now) + ".csv",
                                 docs() + "/Quorvadel-" + LogFile::stamp(now + std::chrono::seconds(1)) + ".csv"};
    for (const auto& p : taken) test::writeFile(p, "keep\n");
    std::vector<std::string> paths;
    for (int i = 0; i < 3; ++i) {
        LogFile f;
        f.open({"Run : " + std::to_string(i)});
        ASSERT_TRUE(f.isOpen()) << f.failure().value_or("");
        paths.push_back(*f.path());
    }
    for (const auto& p : taken) EXPECT_EQ(test::readFile(p), "keep\n");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(test::readFile(paths[static_cast<std::size_t>(i)]),
                  "# Run : " + std::to_string(i) + "\n" + std::string(Log::csvHeader));
        for (const auto& p : taken) EXPECT_NE(paths[static_cast<std::size_t>(i)], p);
    }
    // Within one second the names go on with -2, -3.
    if (paths[0].substr(0, paths[0].size() - 6) == taken[0].substr(0, taken[0].size() - 4)) {
        // "-2.csv" has six characters and ".csv" four, so cutting them leaves the same stem when
        // both names carry the same second. If the clock has moved on, the stems differ and this
        // check is left out.
        EXPECT_EQ(paths[0], taken[0].substr(0, taken[0].size() - 4) + "-2.csv");
    }
}

TEST_F(LogFileTest, FallsBackToTheDataFolder) {
    // A regular file where the documents folder would be.
    test::writeFile(home / "Documents", "not a folder");
    LogFile f;
    f.open({});
    ASSERT_TRUE(f.isOpen());
    // With XDG_DATA_HOME absent the data folder is .local/share below the home folder.
    EXPECT_EQ(fs::path(*f.path()).parent_path(), home / ".local/share/Quorvadel");
    EXPECT_EQ(f.folderName(), ".local/share/Quorvadel");
}

// The folder as named to the user: the documents folder by its own name, the
// data folder by its path below the home folder (or in full when outside it).
TEST_F(LogFileTest, FolderNamesFollowTheUsersFolders) {
    test::TempDir elsewhere;
    const std::string outside = (elsewhere.path() / "data").string();
    // In the paths below, "~" is the case's home folder and "@" another folder.
    struct Case {
        const char* what;
        std::optional<std::string> documents; // XDG_DOCUMENTS_DIR; none: no user-dirs.dirs
        std::optional<std::string> dataHome;  // XDG_DATA_HOME
        bool documentsBlocked;                // a regular file where the documents folder would be
        std::string before, after;            // before anything was opened, and once open
    };
    const Case cases[] = {
        {"default documents", std::nullopt, std::nullopt, false, "Documents/Quorvadel", "Documents/Quorvadel"},
        {"translated documents", "$HOME/Dokumente", std::nullopt, false, "Dokumente/Quorvadel", "Dokumente/Quorvadel"},
        {"documents outside home", "@/Papiere", std::nullopt, false, "Papiere/Quorvadel", "Papiere/Quorvadel"},
        {"default data folder", std::nullopt, std::nullopt, true, "Documents/Quorvadel", ".local/share/Quorvadel"},
        {"data folder below home", "$HOME/Dokumente", "~/xdg/data", true, "Dokumente/Quorvadel",
         "xdg/data/Quorvadel"},
        {"data folder outside home", std::nullopt, "@/data", true, "Documents/Quorvadel", outside + "/Quorvadel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir h;
        // Only "~" and "@" are replaced. "$HOME" is left as it is, because user-dirs.dirs holds it
        // literally and LogFile has to expand it.
        const auto place = [&](std::string p) {
            if (p[0] == '~') p = h.path().string() + p.substr(1);
            if (p[0] == '@') p = elsewhere.path().string() + p.substr(1);
            return p;
        };
        env.set("HOME", h.path().string());
        env.set("XDG_DATA_HOME", c.dataHome ? std::optional(place(*c.dataHome)) : std::nullopt);
        // docs follows the documents folder of the case as a real path, so that a regular file can
        // be put exactly there. Cutting five characters removes "$HOME": "$HOME/Dokumente" becomes
        // the home path plus "/Dokumente".
        std::string docs = (h.path() / "Documents").string();
        if (c.documents) {
            fs::create_directories(h.path() / ".config");
            test::writeFile(h.path() / ".config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"" + place(*c.documents) + "\"\n");
            docs = place(*c.documents);
            if (docs.rfind("$HOME", 0) == 0) docs = h.path().string() + docs.substr(5);
        }
        if (c.documentsBlocked) test::writeFile(docs, "not a folder");
        LogFile f;
        // Before open the name is that of the documents folder even where it is blocked. Only the
        // failed attempt to use it makes open turn to the data folder and change the name.
        EXPECT_EQ(f.folderName(), c.before);
        f.open({});
        ASSERT_TRUE(f.isOpen()) << f.failure().value_or("");
        EXPECT_EQ(f.folderName(), c.after);
        f.close();
        // The home folder is new for each case but elsewhere is shared by all of them, so what a
        // case made there is removed.
        fs::remove_all(elsewhere.path() / "Papiere");
    }
}

TEST_F(LogFileTest, NoUsableFolder) {
    LogFile f;
    f.open({});
    ASSERT_TRUE(f.isOpen());
    const std::string earlier = *f.path();
    f.close();
    // Homes below a regular file: no folder can be made, not even by root.
    test::writeFile(home / "file", "x");
    env.set("HOME", home / "file/home");
    f.open({"A : 1"});
    EXPECT_FALSE(f.isOpen());
    EXPECT_EQ(f.failure(), "no writable folder for the log file");
    // A failed open leaves path() at the last log that was opened. The write that follows must not
    // reach that file, which is why its text is read again at the end.
    EXPECT_EQ(f.path(), earlier);
    f.write("dropped\n");
    f.flush();
    EXPECT_EQ(f.failure(), "no writable folder for the log file");
    EXPECT_EQ(test::readFile(earlier), std::string(Log::csvHeader));
}

TEST_F(LogFileTest, WriteFailuresAreKeptAndNoRowIsLost) {
    LogFile f;
    f.open({});
    ASSERT_TRUE(f.isOpen());
    const std::string path = *f.path();
    f.write("1;row\n");
    const int fd = descriptorOf(path);
    ASSERT_GE(fd, 0);
    // The duplicate keeps the real file open while its number is lent to /dev/full, a device that
    // answers every write with "no space left". LogFile goes on using the same number and notices
    // nothing but the error.
    const int saved = ::dup(fd);
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    // From now on every write of the log file fails with a full disk.
    ASSERT_GE(::dup2(full, fd), 0);
    f.write("2;row\n");
    // The failure shows right after write, before any flush, so a full disk is known at the first
    // row it hits.
    ASSERT_TRUE(f.failure());
    const std::string first = *f.failure();
    EXPECT_NE(first.find("No space left on device"), std::string::npos) << first;
    EXPECT_NE(first.find(f.name()), std::string::npos) << first;
    f.write("3;row\n");
    f.flush();
    // Later failures do not replace the first one, and the file counts as open all along, so that
    // rows can still be taken in.
    EXPECT_EQ(f.failure(), first);
    EXPECT_TRUE(f.isOpen());
    // The disk has room again: the rows that waited go first, in order.
    ASSERT_GE(::dup2(saved, fd), 0);
    f.write("4;row\n");
    f.close();
    ::close(saved);
    ::close(full);
    EXPECT_EQ(test::readFile(path), std::string(Log::csvHeader) + "1;row\n2;row\n3;row\n4;row\n");
    // The failure stays readable after the disk has recovered and the file is closed, although no
    // row was lost.
    EXPECT_EQ(f.failure(), first);
}

TEST_F(LogFileTest, ReportOfTheFileMatchesTheReportOfTheLog) {
    struct Spec {
        Fault kind;
        std::int64_t channel;
        std::string text;
        LogAddOptions o;
    };
    using M = std::vector<std::int64_t>;
    const std::string bufferEnd =
        "all channels shifted +12 samples, 12 samples into a 512-frame input buffer, and back 500 samples later";
    // The fifth entry repeats the gap on channel 2 at sample 500, within 48000 samples of the row
    // at 400, so it folds and is the one entry that never reaches the file.
    std::vector<Spec> specs = {
        {Fault::dropout, -1, "input: 12 frames not delivered \u2014 at 3.2 s", {.value = 12}},
        {Fault::dropout, -1, "in and out: the system's own callbacks too slow", {}},
        {Fault::gap, -1, "silent 12 ms", {.value = 12, .members = M{0, 1, 2, 3, 6}}},
        {Fault::gap, 2, "silent 3 ms", {.value = 3, .quiet = 48000}},
        {Fault::gap, 2, "silent again, folded", {.quiet = 48000}},
        {Fault::dead, 4, "no signal", {}},
        {Fault::dead, 4, "signal back", {.cleared = true}},
        {Fault::dead, -1, "everything silent", {.members = M{0, 1, 2, 3}, .allMembers = true}},
        {Fault::glitch, -1, bufferEnd, {.members = M{0, 1, 2, 3, 4, 5, 6, 7}}},
        {Fault::glitch, 1, "step of 0.5; 3 samples, and back 2 samples later", {.value = 0.5}},
        {Fault::clip, 0, "at +0.0 dBFS", {}},
        {Fault::bits, 1, "16 bits", {.value = 16}},
        {Fault::noise, 1, "SNR 40 dB", {.value = 40}},
        {Fault::level, 3, "Kanal 4: Pegel \u00FCber \u2212 6 dB \u2014 \u00C4\u00DF\u00E9 \U0001F3DA\uFE0F", {}},
        {Fault::routing, 5, "Routing channel 6 (from out 2): wrong tone; check cables", {}},
        {Fault::drift, 0, "+300 ppm", {.value = 300}},
        {Fault::dc, 0, "DC 0.01", {.value = 0.01}},
        {Fault::overload, -1, "audio thread overloaded on system \u2014 3 times", {.value = 3}},
        {Fault::overload, -1,
         "\u00FCberlast " + std::string(30, 'a') + "e\u0301e\u0301e\u0301" + std::string(40, 'b') + " tail", {}},
        {Fault::format, -1, "rate changed to 44100", {.value = 44100}},
        {Fault::latency, 2, "latency 5.2 ms", {.value = 5.2, .counted = false}},
        {Fault::polarity, 6, "inverted", {}},
        // A description with a semicolon and a line feed.
        {Fault::level, 7, "first; second\nthird", {}},
    };

    const Date start = test::localDate(2024, 1, 31, 15, 45, 0, 250);
    // The timecode is worked out from the entry's wall clock alone, so the row in the file and the
    // expected report get the same one.
    auto tc = [](const Entry& e) { return timecodeDate(e.wallClock, 25); };
    const std::vector<std::string> header = {"Input           : card \u00E4\u00F6\u00FC",
                                             "Status          : running",
                                             "Round trip      : 5 ms\n                  in : buffer 512"};
    // live stands for the running program, with raw texts and quiet windows, and is cleared
    // halfway. expected is given just what a reader of the file can know and is never cleared.
    // Since clear(true) keeps the counter going, the serials in the file still run on without a
    // break.
    Log live;
    Log expected;
    LogFile f;
    f.open(header);
    ASSERT_TRUE(f.isOpen());
    std::int64_t sample = 0;
    int n = 0;
    for (auto& s : specs) {
        const Date at = start + std::chrono::milliseconds(1250 * ++n + 7);
        sample += 100;
        if (live.add(s.kind, s.channel, sample, 48000, at, s.text, s.o)) {
            // The row must be written straight after the add, while it is the last entry in live.
            f.write(Log::csvRow(live.entries().back(), start, tc(live.entries().back())));
            // The rebuilt log sees the cleaned text and no quiet windows.
            std::string text = s.text;
            // The same replacements csvRow makes in a description; without them the two reports
            // would differ in the entry with the semicolon and line feed.
            for (char& c : text) c = c == ';' ? ',' : c == '\n' ? ' ' : c;
            LogAddOptions o = s.o;
            o.quiet = 0;
            expected.add(s.kind, s.channel, sample, 48000, at, text, o);
        }
        // Cleared while running: the rows stay in the file.
        if (n == 12) live.clear(true);
    }
    // Comment lines that come after the rows are still gathered into the report's header, behind
    // those from the top of the file.
    f.write(LogFile::commentLine("Round trip summary : 5.1 ms"));
    f.write(LogFile::commentLine("Timing          : slowest callback 3 ms"));
    f.close();
    ASSERT_FALSE(f.failure());
    ASSERT_EQ(expected.entries().size(), specs.size() - 1);

    const std::string fromFile = Log::reportFromCSV(test::readFile(*f.path()));
    // The status line is replaced, since "running" no longer holds for a report read from a file.
    // The header text with a line feed comes back as two lines.
    const std::vector<std::string> rebuiltHeader = {
        "Input           : card \u00E4\u00F6\u00FC", "Status          : (from the csv log)", "Round trip      : 5 ms",
        "                  in : buffer 512", "Round trip summary : 5.1 ms", "Timing          : slowest callback 3 ms"};
    // The duration is the elapsed time of the latest row.
    const double lastElapsed = 1.250 * n + 0.007;
    EXPECT_EQ(fromFile, expected.report(lastElapsed, rebuiltHeader, tc));
    EXPECT_NE(fromFile.find("Duration        : 00:00:28.757  (29s)\n"), std::string::npos) << fromFile;
    EXPECT_NE(fromFile.find("                first, second third\n"), std::string::npos);

}

} // namespace
} // namespace qv
