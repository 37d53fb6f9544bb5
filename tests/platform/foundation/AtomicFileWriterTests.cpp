/*
 * Exercises AtomicFileWriter and replaceFileContents against full, read-only and failing disks,
 * links, loops and nodes that are not regular files. Each case checks that a failed save leaves
 * the old bytes and no stray file in the folder. It also checks that the log, captured through
 * ScopedLogCapture and filtered by linesAt, carries one error per cause. Faults are either real
 * folder constraints from ConstrainedFolder or are injected at one step with simulateFileFault,
 * which each test clears before reading files back.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/foundation/AtomicFileWriter.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/StoredFileReader.h"
#include "support/ConstrainedFolder.h"
#include "support/ScratchFolder.h"

using namespace platform;
using quillon::test::ConstrainedFolder;
using quillon::test::fileBytes;
using quillon::test::ScratchFolder;

namespace {

// Keeps only the text of captured entries at the given level, in logged order, so a test can count
// errors apart from notices and warnings.
std::vector<std::string> linesAt(const ScopedLogCapture& log, LogLevel level) {
    std::vector<std::string> lines;
    for (const auto& entry : log.entries()) {
        if (entry.level == level) {
            lines.push_back(entry.text);
        }
    }
    return lines;
}

// When the constraint is simulated instead of set up for real, the reason is printed so a run
// shows which kind it exercised.
void noteHowTheFolderIsConstrained(const ConstrainedFolder& folder) {
    if (!folder.isReal()) {
        std::cout << "[   NOTE   ] simulated at the file layer: " << folder.whyNotReal() << "\n";
    }
}

// Stored windows of a first launch, and the larger state of a later one.
const std::string oldState = std::string(1016, '\x01');
// Distinct fill bytes and lengths let a byte comparison tell the two states apart and catch a file
// holding part of either.
const std::string newState = std::string(3000, '\x02');

}  // namespace

TEST(AtomicFileWriter, AFullDiskKeepsTheOldFileByteForByteAndSaysWhyOncePerCause) {
    ConstrainedFolder folder("quillon-full-disk");
    noteHowTheFolderIsConstrained(folder);
    const std::string path = folder / "windows.cbor";
    // The second argument is the wording used in log lines, as in "Failed to store the windows in
    // …".
    AtomicFileWriter writer(path, "the windows");
    ASSERT_TRUE(writer.write(oldState));

    folder.fill();
    ScopedLogCapture log;
    EXPECT_FALSE(writer.write(newState));
    // A second save under the same cause also fails, but as the count below checks, it logs no new
    // error.
    EXPECT_FALSE(writer.write(newState));
    EXPECT_EQ(fileBytes(path), oldState);
    // Nothing half written is left beside it.
    EXPECT_EQ(folder.names(), std::vector<std::string>{"windows.cbor"});
    ASSERT_TRUE(writer.lastFailure());
    // lastFailure keeps the errno of the latest failed save.
    EXPECT_EQ(writer.lastFailure()->error, ENOSPC);
    const auto errors = linesAt(log, LogLevel::error);
    ASSERT_EQ(errors.size(), 1u) << "the same cause is told once";
    EXPECT_NE(errors[0].find("Failed to store the windows in " + path + ": " +
                             ConstrainedFolder::reasonWhenFull()),
              std::string::npos)
        << errors[0];

    // With room again, the next save stores the new state, and says so in the full log.
    folder.freeSpace();
    EXPECT_TRUE(writer.write(newState));
    EXPECT_EQ(fileBytes(path), newState);
    // The first success after a failure is logged as storing the file again.
    EXPECT_TRUE(log.contains("Stored the windows in " + path + " again."));

    // A disk that fills up again is told again.
    folder.fill();
    EXPECT_FALSE(writer.write(oldState));
    // The successful save in between ended the earlier cause, so the same ENOSPC is logged a
    // second time.
    EXPECT_EQ(linesAt(log, LogLevel::error).size(), 2u);
    EXPECT_EQ(fileBytes(path), newState);
}

TEST(AtomicFileWriter, AReadOnlyFolderKeepsTheOldFileAndALaterSaveGoesThrough) {
    ConstrainedFolder folder("quillon-read-only");
    noteHowTheFolderIsConstrained(folder);
    const std::string path = folder / "quillon-player.conf";
    AtomicFileWriter writer(path, "the user defaults");
    ASSERT_TRUE(writer.write("[General]\nQPPlayAutomaticallyOnOpen=true\n"));

    folder.makeReadOnly();
    ScopedLogCapture log;
    EXPECT_FALSE(writer.write("[General]\nQPPlayAutomaticallyOnOpen=false\n"));
    EXPECT_EQ(fileBytes(path), "[General]\nQPPlayAutomaticallyOnOpen=true\n");
    const auto errors = linesAt(log, LogLevel::error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(path + ": " + folder.reasonWhenReadOnly()), std::string::npos)
        << errors[0];

    folder.makeWritable();
    EXPECT_TRUE(writer.write("[General]\nQPPlayAutomaticallyOnOpen=false\n"));
    EXPECT_EQ(fileBytes(path), "[General]\nQPPlayAutomaticallyOnOpen=false\n");
    // Only the config file remains, so neither the failed save nor the later one left another file
    // beside it.
    EXPECT_EQ(folder.names(), std::vector<std::string>{"quillon-player.conf"});
}

// A failing disk answers at any step; these are simulated at the file layer, which is what the
// kernel's answers reach.
TEST(AtomicFileWriter, AFailureAtAnyStepBeforeTheRenameLeavesTheOldFileAndNoOther) {
    ScratchFolder folder("quillon-failing-disk");
    const std::string path = folder / "windows.cbor";
    AtomicFileWriter writer(path, "the windows");
    ASSERT_TRUE(writer.write(oldState));
    // Each pair injects one errno at one step of a save, from open through rename. EDQUOT is a
    // quota refusal and EIO a device error.
    const std::pair<FileWriteStep, int> faults[] = {
        {FileWriteStep::open, EDQUOT}, {FileWriteStep::write, EDQUOT}, {FileWriteStep::write, EIO},
        {FileWriteStep::sync, EIO},    {FileWriteStep::close, EIO},    {FileWriteStep::rename, EIO},
    };
    for (const auto& [step, error] : faults) {
        SCOPED_TRACE(std::strerror(error));
        // Together the two traces name the fault in any failure message; the step shows as its
        // enum's number.
        SCOPED_TRACE(static_cast<int>(step));
        simulateFileFault(SimulatedFileFault{step, error});
        ScopedLogCapture log;
        EXPECT_FALSE(writer.write(newState));
        // The fault covers only this one save and is cleared before the checks and the next
        // iteration.
        simulateFileFault(std::nullopt);
        EXPECT_EQ(fileBytes(path), oldState);
        // A count of one entry means no partly written or extra file was left in the folder.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
        EXPECT_TRUE(log.contains(std::strerror(error)));
    }

    // Once the rename is done, the new state is there; a folder that cannot be flushed only
    // makes it less sure to outlive a power cut.
    simulateFileFault(SimulatedFileFault{FileWriteStep::syncFolder, EIO});
    ScopedLogCapture log;
    // The folder sync comes after the rename, so its failure still reports success and is logged
    // only as a warning.
    EXPECT_TRUE(writer.write(newState));
    simulateFileFault(std::nullopt);
    EXPECT_EQ(fileBytes(path), newState);
    EXPECT_EQ(log.levelOf("could not flush its folder"), LogLevel::warning);
}

TEST(AtomicFileWriter, ALinkStaysALinkAndTheFileKeepsItsPermissionsAndFoldersAreMade) {
    ScratchFolder folder("quillon-linked-file");
    // Preferences kept with the user's other settings, linked into place.
    std::filesystem::create_directories(folder.path() / "dotfiles");
    std::filesystem::create_directories(folder.path() / "config");
    const auto target = folder.path() / "dotfiles" / "quillon-player.conf";
    { std::ofstream(target) << "old"; }
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    const auto link = folder.path() / "config" / "quillon-player.conf";
    std::filesystem::create_symlink("../dotfiles/quillon-player.conf", link);

    // An empty optional means success; writing through the link must replace the target's contents
    // and leave the link itself a link.
    EXPECT_EQ(replaceFileContents(link.string(), "new"), std::nullopt);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(fileBytes(target), "new");
    struct stat status {};
    ASSERT_EQ(::stat(target.c_str(), &status), 0);
    // Masking with 07777 compares only the permission bits, so the replaced file must keep 0640.
    EXPECT_EQ(status.st_mode & 07777, 0640u);

    // Missing folders are made, for the user alone.
    const auto nested = folder.path() / "state" / "quillon-player" / "windows.cbor";
    EXPECT_EQ(replaceFileContents(nested.string(), oldState), std::nullopt);
    EXPECT_EQ(fileBytes(nested), oldState);
    ASSERT_EQ(::stat(nested.parent_path().c_str(), &status), 0);
    // Folders made along the way get mode 0700, open to the owner alone.
    EXPECT_EQ(status.st_mode & 07777, 0700u);
}

TEST(AtomicFileWriter, AFileItsOwnerMadeReadOnlyIsNotReplaced) {
    // Root is not held back by permission bits, so the 0444 file would be replaced and the EACCES
    // check could not hold.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root may write any file, so no file is read-only to it";
    }
    ScratchFolder folder("quillon-read-only-file");
    const std::string path = folder / "quillon-player.conf";
    { std::ofstream(path) << "kept as the user wants it"; }
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    const auto failure = replaceFileContents(path, "changed");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->error, EACCES);
    EXPECT_EQ(fileBytes(path), "kept as the user wants it");
}

// A dotfile manager links the state folder into place, and the file in the folder it links to
// climbs out of that folder: the kernel climbs from where the link really lies.
TEST(AtomicFileWriter, ASaveThroughALinkedFolderReplacesTheFileTheKernelFinds) {
    ScratchFolder folder("quillon-linked-folder");
    const auto root = folder.path();
    for (const char* name : {"dotfiles/quillon-player", "dotfiles/kept", "state"}) {
        std::filesystem::create_directories(root / name);
    }
    const auto target = root / "dotfiles" / "kept" / "windows.cbor";
    { std::ofstream(target) << oldState; }
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    // Only root may give a file to another user.
    const bool mayGiveFiles = ::geteuid() == 0 && ::chown(target.c_str(), 4321, 4322) == 0;
    std::filesystem::create_symlink("../kept/windows.cbor",
                                    root / "dotfiles" / "quillon-player" / "windows.cbor");
    std::filesystem::create_directory_symlink("../dotfiles/quillon-player",
                                              root / "state" / "quillon-player");

    // The path runs through state/quillon-player, a link to dotfiles/quillon-player, whose
    // windows.cbor links to ../kept/windows.cbor. The kernel resolves ".." from
    // dotfiles/quillon-player and reaches dotfiles/kept/windows.cbor, while resolving the path's
    // text would reach state/kept.
    const auto path = root / "state" / "quillon-player" / "windows.cbor";
    EXPECT_EQ(replaceFileContents(path.string(), newState), std::nullopt);
    EXPECT_TRUE(fileBytes(path) == newState && fileBytes(target) == newState);
    EXPECT_FALSE(std::filesystem::exists(root / "state" / "kept")) << "a folder of its own";
    struct stat status {};
    ASSERT_EQ(::stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    if (mayGiveFiles) {
        // The new contents must carry over the old file's owner and group as well as its mode.
        EXPECT_EQ(std::pair(status.st_uid, status.st_gid), std::pair(4321u, 4322u));
    }
}

TEST(AtomicFileWriter, LinksThatLoopAreAClearErrorAndChangeNothing) {
    ScratchFolder folder("quillon-looping-links");
    // windows.cbor and other.cbor point at each other and state points at itself, so resolving
    // either test path ends in ELOOP.
    std::filesystem::create_symlink("other.cbor", folder.path() / "windows.cbor");
    std::filesystem::create_symlink("windows.cbor", folder.path() / "other.cbor");
    std::filesystem::create_directory_symlink("state", folder.path() / "state");
    for (const std::string& path : {folder / "windows.cbor", folder / "state/windows.cbor"}) {
        AtomicFileWriter writer(path, "the windows");
        ScopedLogCapture log;
        EXPECT_FALSE(writer.write(newState));
        EXPECT_EQ(
            log.levelOf("Failed to store the windows in " + path + ": " + std::strerror(ELOOP)),
            LogLevel::error);
    }
    // The loop's links keep their targets, and the folder still holds only the three links.
    EXPECT_EQ(std::filesystem::read_symlink(folder.path() / "windows.cbor"), "other.cbor");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 3);
}

// Nodes of the test's own, never the system's: a test that went wrong would replace them.
TEST(AtomicFileWriter, ADeviceOrAFIFOInPlaceOfTheFileIsLeftAsItIsAndToldOnce) {
    ScratchFolder folder("quillon-not-a-file");
    std::vector<std::pair<std::string, std::string>> nodes{{folder / "fifo", "a FIFO"}};
    ASSERT_EQ(::mkfifo(nodes[0].first.c_str(), 0600), 0);
    // Making a character device needs privilege; without it the loop runs over the FIFO alone.
    if (::mknod((folder / "null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0) {
        nodes.emplace_back(folder / "null", "a character device");
    } else {
        std::cout << "[   NOTE   ] no device node without root: a FIFO only\n";
    }
    for (const auto& [node, kind] : nodes) {
        // A link to the null device is how a user turns a stored file off.
        std::filesystem::create_symlink(node, node + ".cbor");
        for (const std::string& path : {node, node + ".cbor"}) {
            AtomicFileWriter writer(path, "the windows");
            ScopedLogCapture log;
            // The || chain passes only if holds and both saves all return false: holds must not
            // report a node as holding the state.
            EXPECT_FALSE(writer.holds(newState) || writer.write(newState) ||
                         writer.write(newState));
            struct stat status {};
            // lstat on the node itself confirms it is still the same kind of node and was not
            // replaced by a regular file.
            EXPECT_TRUE(::lstat(node.c_str(), &status) == 0 &&
                        fileTypeName(status.st_mode) == kind);
            // For the link path the message also names the node it links to; for the node's own
            // path this part is empty.
            const std::string linked = path == node ? "" : "links to " + node + ", which ";
            // Two failed saves through one writer yield exactly one error line.
            EXPECT_EQ(linesAt(log, LogLevel::error),
                      std::vector<std::string>{"Failed to store the windows in " + path + ": it " +
                                               linked + "is " + kind +
                                               ", not a regular file, and is left as it is."});
        }
    }
    // Each node plus its link and nothing else: no file was made beside them.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}),
              static_cast<long>(nodes.size() * 2))
        << "no new file beside them";
}

TEST(AtomicFileWriter, ALinkIntoAFolderThatIsNotThereMakesNoFolder) {
    ScratchFolder folder("quillon-dangling-link");
    const std::string link = folder / "windows.cbor";
    std::filesystem::create_symlink("elsewhere/a/b/c.cbor", link);
    AtomicFileWriter writer(link, "the windows");
    ScopedLogCapture log;
    // Two failing saves give one error line, and nothing under elsewhere is created for the
    // dangling link.
    EXPECT_FALSE(writer.write(newState) || writer.write(newState));
    EXPECT_FALSE(std::filesystem::exists(folder / "elsewhere"));
    EXPECT_EQ(linesAt(log, LogLevel::error),
              std::vector<std::string>{"Failed to store the windows in " + link + ": it links to " +
                                       (folder / "elsewhere/a/b/c.cbor") +
                                       ", which lies in a folder that does not exist; no folder "
                                       "is made for a link."});

    // Once the folder is there, the link is followed as the kernel would open it.
    std::filesystem::create_directories(folder / "elsewhere/a/b");
    // The same writer succeeds once the link's target folder exists, and the bytes land in the
    // file the link names.
    EXPECT_TRUE(writer.write(newState));
    EXPECT_EQ(fileBytes(folder / "elsewhere/a/b/c.cbor"), newState);
}
