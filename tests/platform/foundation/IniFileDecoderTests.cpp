/*
 * Checks decodeIniFile against QSettings as the reference. A file that can be read whole must
 * yield the same keys, value types and values as QSettings reads from the same bytes. A file with
 * bad lines must keep every other line's values and report only the first bad line.
 * readByQSettings writes the text to a scratch file and collects what QSettings finds in it.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QSettings>
#include <QTimeZone>
#include <QUrl>
#include <map>
#include <string>

#include "platform/foundation/IniFileDecoder.h"
#include "platform/foundation/IniFileEncoder.h"
#include "support/ScratchFolder.h"

using namespace platform;

namespace {

// A fresh scratch folder for each call keeps each text's file apart from the others.
std::map<QString, QVariant> readByQSettings(const std::string& text) {
    quillon::test::ScratchFolder folder("quillon-ini");
    const QString path = QString::fromStdString(folder / "file.conf");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.data(), static_cast<qsizetype>(text.size()));
    file.close();
    QSettings settings(path, QSettings::IniFormat);
    std::map<QString, QVariant> values;
    for (const QString& key : settings.allKeys()) {
        values.emplace(key, settings.value(key));
    }
    // The status check flags any text that QSettings itself reports as unreadable.
    EXPECT_EQ(settings.status(), QSettings::NoError);
    return values;
}

}  // namespace

TEST(IniFileDecoder, ReadsAFileThatCanBeReadWholeAsQSettingsReadsIt) {
    const std::string byHand =
        "\xEF\xBB\xBF"
        "first=after a byte order mark\n"
        "; a comment\n"
        "[General]\n"
        "  plain = hello world  \n"
        "quoted=\"  padded, \\\"quoted\\\"  \"  \n"
        "list=a, \"b, c\" ,d\\x20\n"
        "escapes=tab\\there\\x41\\101\\q end\\ \n"
        "rect=@Rect(1 2 3 4)\n"
        "badRect=@Rect(1 2)\n"
        "bytes=@ByteArray(\\xff\\0z)\n"
        "text=@String(@x)\n"
        "atSign=@@at\n"
        "typedList=@Point(1 2), text\n"
        "listOfAt=@@a, b\n"
        "invalid=@Invalid()\n"
        "comment=before ; after\n"
        "percent%20key%U00e9%2=1\r\n"
        "[Group]\r\n"
        "sub\\key=deep\n"
        "[%General]\n"
        "key=a group called General\n"
        "[general]\n"
        "unicode=Ünïcode ✓\n"
        "plain=later wins";
    // Text written by encodeIniFile adds typed values that the hand-written text lacks: a date, a
    // URL and a nested map, two of them in a group.
    const QByteArray encoded = encodeIniFile({
        {QStringLiteral("date"), QDateTime(QDate(2026, 12, 10), QTime(12, 30), QTimeZone::utc())},
        {QStringLiteral("Typed/url"), QUrl(QStringLiteral("file:///films/a b.mkv"))},
        {QStringLiteral("Typed/map"), QVariantMap{{QStringLiteral("a"), 1}}},
    });
    for (const std::string& text : {byHand, encoded.toStdString()}) {
        const IniFileContents contents = decodeIniFile(text);
        // gtest builds the streamed message only when the check fails, so description() is reached
        // only when a fault is present.
        EXPECT_FALSE(contents.fault) << contents.fault->description();
        const auto expected = readByQSettings(text);
        EXPECT_EQ(contents.values.size(), expected.size());
        for (const auto& [key, value] : expected) {
            SCOPED_TRACE(key.toStdString());
            ASSERT_TRUE(contents.values.contains(key));
            // Type ids are compared on their own so that a value with the right content but the
            // wrong type is caught.
            EXPECT_EQ(contents.values.at(key).typeId(), value.typeId());
            EXPECT_EQ(contents.values.at(key), value) << value.toString().toStdString();
        }
    }
}

// QSettings reads on past a stray quotation mark to the end of the file, and puts the keys after
// a group's name without its "]" in a group of that whole line, without a word.
TEST(IniFileDecoder, ReadsEveryLineThatCanBeReadAndTellsTheFirstThatCannot) {
    struct Case {
        std::string text;
        std::map<QString, QVariant> values;
        std::string fault;
    };
    const Case cases[] = {
        {"[General]\nnote \"x\nQPPlayAutomaticallyOnOpen=true\nMyKey=kept\n",
         {{"QPPlayAutomaticallyOnOpen", "true"}, {"MyKey", "kept"}},
         "line 2 has a quotation mark that is never closed"},
        {"a=1\n\x01\x02\xff=junk\nb=\"2\"\n",
         {{"a", "1"}, {"b", "2"}},
         "line 2 holds control characters"},
        {"a=caf\xe9\nb=2\n", {{"b", "2"}}, "line 1 holds bytes that are not UTF-8 text"},
        {"a=1\n[Broken\nlost=1\n[Kept]\nk=2\n",
         {{"a", "1"}, {"Kept/k", "2"}},
         "line 2 holds a group's name without its “]”"},
        {"a=C:\\\nb=2\n", {{"b", "2"}}, "line 1 ends in a backslash"},
        {"a=1\nno sign\n=orphan\nb=2\n",
         {{"a", "1"}, {"b", "2"}},
         "line 2 holds no “=” between a key and its value"},
        {"=orphan\n", {}, "line 1 holds no key before its “=”"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const IniFileContents contents = decodeIniFile(c.text);
        // Values are compared as a whole map, so a key taken from a bad line fails the case just
        // as a lost key does.
        EXPECT_EQ(contents.values, c.values);
        ASSERT_TRUE(contents.fault);
        EXPECT_EQ(contents.fault->description(), c.fault);
    }
}
