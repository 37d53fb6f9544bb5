#pragma once

#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <mutex>

namespace platform {

class MPMediaItemArtwork;

// The Now Playing picture as an MPRIS client reads it: a PNG file in a private temporary folder,
// published by its file URL. Each new picture gets a file of its own, so that clients caching by
// URL reload it; the one before is removed. The folder goes with the object, or, for an object
// that lives as long as the process, when the process exits. Any thread.
class MPRISArtworkFile {
public:
    MPRISArtworkFile();
    ~MPRISArtworkFile();
    MPRISArtworkFile(const MPRISArtworkFile&) = delete;
    MPRISArtworkFile& operator=(const MPRISArtworkFile&) = delete;

    // The file URL of `artwork`, written when it is not the picture written last; empty for no
    // picture and for one that could not be written (which is logged).
    QString urlFor(const std::shared_ptr<const MPMediaItemArtwork>& artwork);

private:
    std::mutex mutex_;
    QTemporaryDir directory_;
    std::shared_ptr<const MPMediaItemArtwork> artwork_;
    QString file_;
    QString url_;
    int count_ = 0;
};

}  // namespace platform
