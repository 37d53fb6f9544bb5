// Linked into every test program: the settings and stored windows a test writes go to folders
// of the program's own, so that running the tests neither reads nor changes what the user who
// runs them has stored. A program started again by its test (a death test) inherits the folders
// through the environment; only the process that made them removes them, at exit.

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

constexpr const char* kInheritedFolder = "QUILLON_TEST_USER_FOLDERS";

class PrivateUserFolders {
public:
    PrivateUserFolders() {
        if (const char* inherited = std::getenv(kInheritedFolder);
            inherited != nullptr && *inherited != '\0') {
            return;
        }
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quillon-tests-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            // Running on with the user's own folders is what this is here to prevent.
            std::perror(("cannot make the tests' private folder " + pattern).c_str());
            std::_Exit(1);
        }
        root_ = pattern;
        owner_ = getpid();
        for (const auto& [variable, name] :
             {std::pair{"XDG_CONFIG_HOME", "config"}, std::pair{"XDG_STATE_HOME", "state"}}) {
            const std::filesystem::path folder = root_ / name;
            std::error_code error;
            std::filesystem::create_directory(folder, error);
            setenv(variable, folder.c_str(), 1);
        }
        setenv(kInheritedFolder, root_.c_str(), 1);
    }

    ~PrivateUserFolders() {
        if (!root_.empty() && getpid() == owner_) {
            std::error_code error;
            std::filesystem::remove_all(root_, error);
        }
    }

    PrivateUserFolders(const PrivateUserFolders&) = delete;
    PrivateUserFolders& operator=(const PrivateUserFolders&) = delete;

private:
    std::filesystem::path root_;
    pid_t owner_ = 0;
};

// Before every other object of the program, so that none reads the user's folders first, and
// gone after them, so that what they store at exit lands here too.
const PrivateUserFolders folders __attribute__((init_priority(101)));

}  // namespace
