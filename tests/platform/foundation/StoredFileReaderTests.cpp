#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "platform/foundation/Log.h"
#include "platform/foundation/StoredFileReader.h"
#include "support/ScratchFolder.h"

using namespace platform;
using quillon::test::ScratchFolder;
using Outcome = StoredFileReader::Outcome;

namespace {

constexpr std::size_t largest = 64 * 1024;

StoredFileReader reader(const std::string& path) {
    return StoredFileReader(path, "the stored windows", largest);
}

}  // namespace

TEST(StoredFileReader, ARegularFileIsReadThroughItsLinksAndNothingElseIsOpened) {
    ScratchFolder folder("quillon-stored-file");
    { std::ofstream(folder / "kept.cbor") << "state"; }
    std::filesystem::create_symlink("kept.cbor", folder / "windows.cbor");
    EXPECT_EQ(reader(folder / "windows.cbor").read().contents, "state");
    EXPECT_EQ(reader(folder / "none.cbor").read().outcome, Outcome::missing);
    std::filesystem::create_symlink("gone.cbor", folder / "dangling.cbor");
    EXPECT_EQ(reader(folder / "dangling.cbor").read().outcome, Outcome::missing);

    // A FIFO would block the start for good; an endless device would fill the memory.
    const std::string fifo = folder / "fifo.cbor";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ScopedLogCapture log;
    EXPECT_EQ(reader(fifo).read().outcome, Outcome::notRegular);
    EXPECT_EQ(reader(fifo).check().outcome, Outcome::notRegular);
    EXPECT_EQ(log.entries().size(), 1u) << "told once in a run";
    EXPECT_EQ(log.levelOf("Ignoring the stored windows in " + fifo +
                          ": it is a FIFO, not a regular file."),
              LogLevel::warning);
    if (::mknod((folder / "zero").c_str(), S_IFCHR | 0666, ::makedev(1, 5)) == 0) {
        std::filesystem::create_symlink("zero", folder / "zero.cbor");
        EXPECT_EQ(reader(folder / "zero.cbor").read().outcome, Outcome::notRegular);
        EXPECT_TRUE(log.contains("zero.cbor: it links to " + (folder / "zero") +
                                 ", which is a character device, not a regular file."));
    } else {
        std::cout << "[   NOTE   ] no device node without root: a FIFO only\n";
    }

    // Larger than the stored windows ever are, without a byte written.
    std::filesystem::resize_file(folder / "kept.cbor", 100 * 1024);
    EXPECT_EQ(reader(folder / "windows.cbor").read().outcome, Outcome::tooLarge);
    EXPECT_TRUE(log.contains(": it holds 100.0 KiB, more than such a file ever holds (64.0 KiB)."));
}
