#include <unistd.h>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "application/PlayerWindowTestSupport.h"
#include "platform/video-output/AVVideoWidget.h"
#include "player-interface/window/MediaPlayerViewController.h"
#include "player-interface/window/MediaPlayerWindowController.h"

namespace quillon::test {
namespace {

// Player windows for films far taller or wider than any screen, as a malformed file may
// declare them.
class PlayerWindowShapesTest : public PlayerWindowTest {
protected:
    void TearDown() override {
        PlayerWindowTest::TearDown();
        std::filesystem::remove_all(folder_);
    }

    // A second of ffmpeg's test picture at `size` ("WIDTHxHEIGHT"), in a folder of the test's.
    std::string film(const std::string& size) {
        std::filesystem::create_directories(folder_);
        const std::string path = (folder_ / (size + ".mkv")).string();
        const std::string command =
            "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=" + size +
            ":rate=25 -t 1 -c:v ffv1 '" + path + "'";
        return std::system(command.c_str()) == 0 ? path : std::string();
    }

    std::filesystem::path folder_ = std::filesystem::temp_directory_path() /
                                    ("quillon-shapes-" + std::to_string(getpid()));
};

TEST_F(PlayerWindowShapesTest, AWindowOfAnyShapeFitsTheScreenAndItsPictureIsMadeAsShown) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // Taller than the screen by far, wider by far, and past what the scaler could make at the
    // window's full height.
    for (const std::string size : {"16x16384", "16384x16", "16x32768"}) {
        SCOPED_TRACE(size);
        const std::string path = film(size);
        ASSERT_FALSE(path.empty()) << "ffmpeg could not make the film";
        MediaPlayerWindowController* windowController = openShownPlayerWindow(path);
        ASSERT_NE(windowController, nullptr);
        platform::NSWindow& window = *windowController->window();
        const platform::CGRect frame = window.frame();
        // (Where it goes is the window manager's business: the program's tests under one look.)
        EXPECT_LE(frame.size.width, available.width());
        EXPECT_LE(frame.size.height, available.height());
        // The controls keep the room they need; the screen decides the other dimension, and
        // resizing keeps that shape rather than the picture's.
        const QSize content = window.contentView()->size();
        const platform::CGSize fitting =
            windowController->mediaPlayerViewController()->fittingSize();
        EXPECT_GE(content.width(), fitting.width);
        EXPECT_GE(content.height(), fitting.height);
        const platform::CGSize ratio = window.contentAspectRatio();
        EXPECT_NEAR(ratio.width / ratio.height,
                    static_cast<double>(content.width()) / content.height(), 0.01);

        // The view may be replaced once the window is shown: the one there now is asked.
        platform::AVVideoWidget* view = nullptr;
        ASSERT_TRUE(pumpUntil([&] {
            view = nullptr;
            for (QWidget* widget : window.findChildren<QWidget*>()) {
                if (auto* found = dynamic_cast<platform::AVVideoWidget*>(widget)) {
                    view = found;
                }
            }
            if (view == nullptr) {
                return false;
            }
            view->grab();
            return view->lastPaintedFrame() && view->paintedCurrentPicture();
        })) << "no picture was painted";
        const QSize made = view->lastPaintedLayout().turnedSize();
        const double ratioOfPixels = view->devicePixelRatioF();
        EXPECT_LE(made.width(), std::ceil(view->width() * ratioOfPixels));
        EXPECT_LE(made.height(), std::ceil(view->height() * ratioOfPixels));
        // The fixture's players share one set of renderers: one player at a time.
        const std::weak_ptr<MediaPlayer> player = windowController->mediaPlayer();
        for (const auto& document : controller.documents()) {
            document->close();
        }
        ASSERT_TRUE(pumpUntil([&] { return player.expired(); }));
    }
}

}  // namespace
}  // namespace quillon::test
