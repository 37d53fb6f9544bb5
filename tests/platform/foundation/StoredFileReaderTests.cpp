/*
 * Tests that StoredFileReader reads a stored file only when it is, or links to, a regular file
 * within the size limit, and that otherwise it reports an outcome and warns once in a run.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <iostream>

#include "platform/foundation/Log.h"
#include "platform/foundation/StoredFileReader.h"
#include "support/ScratchFolder.h"

using namespace platform;
using Outcome = StoredFileReader::Outcome;

// A FIFO would block the start for good; an endless device would fill the memory.
TEST(StoredFileReader, OnlyARegularFileOfAtMostTheLargestSizeIsRead) {
    quillon::test::ScratchFolder folder("quillon-stored-file");
    // Every read here allows at most 64 KiB, 65536 bytes, and uses one description in its
    // messages.
    const auto read = [](const std::string& path) {
        return StoredFileReader(path, "the stored windows", 64 * 1024).read();
    };
    { std::ofstream(folder / "kept.cbor") << "state"; }
    // A link to a regular file is followed and the contents read.
    std::filesystem::create_symlink("kept.cbor", folder / "windows.cbor");
    EXPECT_EQ(read(folder / "windows.cbor").contents, "state");
    std::filesystem::create_symlink("gone.cbor", folder / "dangling.cbor");
    // A link to nothing counts as missing, not as unreadable.
    EXPECT_EQ(read(folder / "dangling.cbor").outcome, Outcome::missing);

    ASSERT_EQ(::mkfifo((folder / "fifo.cbor").c_str(), 0600), 0);
    ScopedLogCapture log;
    EXPECT_EQ(read(folder / "fifo.cbor").outcome, Outcome::notRegular);
    // The same FIFO read again adds no second warning.
    EXPECT_EQ(read(folder / "fifo.cbor").outcome, Outcome::notRegular);
    EXPECT_EQ(log.entries().size(), 1u) << "told once in a run";
    EXPECT_EQ(log.levelOf("Ignoring the stored windows in " + (folder / "fifo.cbor") +
                          ": it is a FIFO, not a regular file."),
              LogLevel::warning);
    // Making a device node usually needs root; without it only the FIFO case runs.
    if (::mknod((folder / "zero").c_str(), S_IFCHR | 0666, ::makedev(1, 5)) == 0) {
        std::filesystem::create_symlink("zero", folder / "zero.cbor");
        EXPECT_EQ(read(folder / "zero.cbor").outcome, Outcome::notRegular);
        // The message names the link's target and what kind of file it is.
        EXPECT_TRUE(log.contains("it links to " + (folder / "zero") + ", which is a character"));
    } else {
        std::cout << "[   NOTE   ] no device node without root: a FIFO only\n";
    }
    std::filesystem::resize_file(folder / "kept.cbor", 100 * 1024);
    // 102400 bytes is exactly 100 KiB, and the message gives both sizes in KiB.
    EXPECT_EQ(read(folder / "windows.cbor").outcome, Outcome::tooLarge);
    EXPECT_TRUE(log.contains(": it holds 100.0 KiB, more than such a file ever holds (64.0 KiB)."));
    std::filesystem::resize_file(folder / "kept.cbor", 64 * 1024 + 1);
    // One byte over would round to 64.0 KiB, like the limit; the expected message gives both sizes
    // in bytes instead.
    EXPECT_EQ(read(folder / "windows.cbor").outcome, Outcome::tooLarge);
    EXPECT_TRUE(
        log.contains(": it holds 65537 bytes, more than such a file ever holds (65536 bytes)."));
}
