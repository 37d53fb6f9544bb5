#include "platform/mediaplayer/MPRISArtworkFile.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QUrl>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "platform/foundation/AtomicFileWriter.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NeverDestroyed.h"
#include "platform/mediaplayer/MPMediaItemArtwork.h"

namespace platform {

namespace {

// The artwork folders of centers still alive. The default center is never destroyed, so its
// folder, and the last picture in it, would outlive every launch in the temporary directory;
// what is left when the process exits goes then.
struct ArtworkFolders {
    std::mutex mutex;
    std::set<std::string> paths;
};

ArtworkFolders& artworkFolders() {
    static NeverDestroyed<ArtworkFolders> folders;
    return folders.get();
}

void removeArtworkFoldersAtExit() {
    ArtworkFolders& folders = artworkFolders();
    std::lock_guard lock(folders.mutex);
    for (const std::string& path : folders.paths) {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
}

void removeAtExit(const QTemporaryDir& folder) {
    if (!folder.isValid()) {
        return;
    }
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit(removeArtworkFoldersAtExit); });
    ArtworkFolders& folders = artworkFolders();
    std::lock_guard lock(folders.mutex);
    folders.paths.insert(folder.path().toStdString());
}

void forgetAtExit(const QTemporaryDir& folder) {
    ArtworkFolders& folders = artworkFolders();
    std::lock_guard lock(folders.mutex);
    folders.paths.erase(folder.path().toStdString());
}

}  // namespace

MPRISArtworkFile::MPRISArtworkFile() {
    removeAtExit(directory_);
}

MPRISArtworkFile::~MPRISArtworkFile() {
    forgetAtExit(directory_);
}

QString MPRISArtworkFile::urlFor(const std::shared_ptr<const MPMediaItemArtwork>& artwork) {
    std::lock_guard lock(mutex_);
    if (artwork == artwork_) {
        return url_;
    }
    if (!file_.isEmpty()) {
        QFile::remove(file_);
    }
    artwork_ = artwork;
    file_.clear();
    url_.clear();
    if (artwork_ && directory_.isValid()) {
        const QImage image = artwork_->imageWithSize(artwork_->bounds());
        const QString path = directory_.filePath(QStringLiteral("artwork-%1.png").arg(++count_));
        QByteArray png;
        QBuffer buffer(&png);
        // Encoded first and saved whole: a desktop must never be pointed at half a picture that a
        // full disk cut short.
        if (!image.isNull() && image.save(&buffer, "PNG") &&
            !replaceFileContents(
                path.toStdString(),
                std::string_view(png.constData(), static_cast<std::size_t>(png.size())))) {
            file_ = path;
            url_ = QUrl::fromLocalFile(path).toString();
        } else {
            logLine(LogLevel::warning,
                    "The Now Playing artwork could not be written, so none is published.");
        }
    }
    return url_;
}

}  // namespace platform
