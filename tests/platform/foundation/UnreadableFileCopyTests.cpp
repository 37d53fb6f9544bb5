#include <gtest/gtest.h>

#include <QSettings>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/foundation/Log.h"
#include "platform/foundation/UnreadableFileCopy.h"
#include "support/ConstrainedFolder.h"

using namespace platform;
using quillon::test::fileBytes;

// Qt's file dialog keeps its settings where other Qt programs keep theirs, and QSettings writes
// over a file that it could not read whole with what it read.
TEST(UnreadableFileCopy, AnIniFileReadInPartIsKeptBesideItBeforeItIsMended) {
    quillon::test::ScratchFolder folder("quillon-unreadable");
    const std::string path = folder / "QtProject.conf";
    const std::string whole = "[FileDialog]\nhistory=/films\n";
    std::ofstream(path) << whole;
    EXPECT_TRUE(mendIniFile(path, "the Open panel's settings"));
    EXPECT_EQ(fileBytes(path), whole);

    const std::string strayQuote = "[FileDialog]\nhistory=\"/films\nlastVisited=file:///films\n";
    std::ofstream(path, std::ios::trunc) << strayQuote;
    ScopedLogCapture log;
    EXPECT_TRUE(mendIniFile(path, "the Open panel's settings"));
    const std::string copy = folder / "QtProject.unreadable.conf";
    EXPECT_EQ(fileBytes(copy), strayQuote);
    EXPECT_EQ(log.levelOf("The Open panel's settings in " + path +
                          " could not be read whole (line 2 has a quotation mark that is never "
                          "closed): the file as it was is kept in " +
                          copy + ", and what could be read of it is stored anew."),
              LogLevel::warning);
    QSettings settings(QString::fromStdString(path), QSettings::IniFormat);
    EXPECT_EQ(settings.allKeys(), QStringList{QStringLiteral("FileDialog/lastVisited")});
    EXPECT_TRUE(mendIniFile(path, "the Open panel's settings"));
    EXPECT_EQ(log.entries().size(), 1u);

    // Other bytes get a copy of their own; the same bytes again, none.
    std::ofstream(path, std::ios::trunc) << "[FileDialog\n";
    EXPECT_TRUE(mendIniFile(path, "the Open panel's settings"));
    EXPECT_EQ(fileBytes(folder / "QtProject.unreadable-2.conf"), "[FileDialog\n");
    std::ofstream(path, std::ios::trunc) << strayQuote;
    EXPECT_TRUE(mendIniFile(path, "the Open panel's settings"));
    EXPECT_FALSE(std::filesystem::exists(folder / "QtProject.unreadable-3.conf"));
}
