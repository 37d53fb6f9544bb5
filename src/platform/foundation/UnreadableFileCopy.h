#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/AtomicFileWriter.h"

namespace platform {

// The bytes of a stored file that could not be read whole, kept before a new file is written in
// its place: the user's own edits, or what a disk fault left of them, may still be recovered
// from there by hand.
struct UnreadableFileCopy {
    // Where the bytes are kept, when they could be.
    std::string path;
    // Why they could not be.
    std::optional<FileWriteFailure> failure;
};

// Keeps `contents`, the bytes read from the file at `path`, beside it under a name that says what
// they are: ".unreadable" before the extension ("quillon-player.unreadable.conf"), with "-2",
// "-3"... after it where that name holds other bytes; a copy of the same bytes is used again
// rather than made twice. Written whole or not at all, as replaceFileContents writes.
UnreadableFileCopy keepUnreadableFile(const std::string& path, std::string_view contents);

// The one warning that says so, once the copy is made and what could be read is to be stored
// anew: `contentName` as StoredFileReader names it ("the user defaults"), `fault` what could not
// be read ("line 2 holds no “=” between a key and its value").
void logUnreadableFileKept(std::string_view contentName, const std::string& path,
                           std::string_view fault, const std::string& copyPath);

// For an INI file that another reader and writer keeps, QSettings, which writes over a file it
// could not read whole with what it read: reads the file at `path` and, where a line can't be
// read, keeps its bytes beside it and stores anew what could be read, in one warning, or else
// logs an error. Whether the file may be written over now: it can be read whole, or there is
// none; false for a file that StoredFileReader sets aside, and for one that could not be mended.
bool mendIniFile(const std::string& path, std::string_view contentName);

}  // namespace platform
