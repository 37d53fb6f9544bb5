#pragma once

#include <QString>
#include <QVariant>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// What could be read of an INI file.
struct IniFileContents {
    // The first line that could not be read.
    struct Fault {
        int line = 0;  // from 1
        std::string what;

        // "line 2 has a quotation mark that is never closed"
        std::string description() const;
    };

    // As QSettings gives them: "group/key" for a key under [group].
    std::map<QString, QVariant> values;
    std::optional<Fault> fault;
};

// Reads the text of an INI file as QSettings reads it (QSettings::IniFormat), every line that can
// be read. QSettings gives up on the rest of a file at a stray quotation mark and takes what
// follows a group's name without its "]" as that group's, both without a word; here a line
// never runs into the next one, and what cannot be read is one line lost, the first of which is
// told. Unreadable are: a quotation mark, or an escape, left open at the end of a line (neither
// this program nor QSettings writes a value over several lines), control characters and bytes
// that are not UTF-8 (both are written escaped), a line without "=" or without a key before it,
// and a group's name without its "]", whose keys are then unreadable up to the next group. A file
// without such a line reads as QSettings reads it.
IniFileContents decodeIniFile(std::string_view text);

}  // namespace platform
