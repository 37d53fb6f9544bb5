/*
 * Tests URL parsing, percent-encoding, path component operations, standardizing and link
 * resolution, equality and hashing, and the stricter reading of URIs handed over by other
 * programs. Most cases build a URL with the local parse helper or URL::fileURL and compare its
 * decoded path with its encoded absoluteString.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <unordered_set>

#include "platform/foundation/URL.h"

using namespace platform;

namespace {

// Expects fromString to succeed, and on failure returns the root file URL so the test goes on to
// report its other expectations.
URL parse(std::string_view text) {
    auto url = URL::fromString(text);
    EXPECT_TRUE(url) << text;
    return url.value_or(URL::fileURL("/"));
}

}  // namespace

TEST(URL, ParsesSchemesHostsAndPaths) {
    auto web = parse("HTTPS://user@Example.org:8080/a/b%20c.mkv?x=1#t=5");
    // The scheme keeps its case, as does the host, while path() decodes %20 to a space.
    EXPECT_EQ(web.scheme(), "HTTPS");
    EXPECT_FALSE(web.isFileURL());
    EXPECT_EQ(web.host(), "Example.org");
    EXPECT_EQ(web.path(), "/a/b c.mkv");
    // The text comes back as given, user, port, query and fragment included.
    EXPECT_EQ(web.absoluteString(), "HTTPS://user@Example.org:8080/a/b%20c.mkv?x=1#t=5");

    auto file = parse("FILE:///tmp/dir/");
    EXPECT_TRUE(file.isFileURL());
    // path() drops the trailing slash, and a localhost host leaves the path as it is.
    EXPECT_EQ(file.path(), "/tmp/dir");
    EXPECT_EQ(parse("file:///").path(), "/");
    EXPECT_EQ(parse("file://localhost/etc/hosts").path(), "/etc/hosts");

    // Without a scheme the text is a relative path: the colon stays and the spaces are encoded.
    auto relative = parse("Movies/My Film: Part 2.mkv");
    EXPECT_EQ(relative.scheme(), "");
    EXPECT_FALSE(relative.isFileURL());
    EXPECT_EQ(relative.path(), "Movies/My Film: Part 2.mkv");
    EXPECT_EQ(relative.absoluteString(), "Movies/My%20Film:%20Part%202.mkv");
    EXPECT_EQ(parse("a.srt").pathComponents(), std::vector<std::string>{"a.srt"});

    // Empty text gives no URL.
    EXPECT_FALSE(URL::fromString(""));
}

TEST(URL, EncodesWhatAURLCannotHoldAndDecodesPaths) {
    // Spaces, non-ASCII bytes and stray percent signs are encoded; valid escapes are kept.
    auto url = parse("file:///tmp/é 100%/a%2Fb");
    // The é is encoded byte by byte from its UTF-8 form, the lone percent sign becomes %25, and
    // the %2F escape is kept.
    EXPECT_EQ(url.absoluteString(), "file:///tmp/%C3%A9%20100%25/a%2Fb");
    EXPECT_EQ(url.path(), "/tmp/é 100%/a/b");
    EXPECT_EQ(url.lastPathComponent(), "a/b");  // the escaped slash stays inside the component

    // fileURL also encodes # and ?, which would otherwise start a fragment or a query; reparsing
    // the encoded text gives an equal URL.
    auto file = URL::fileURL("/tmp/Ünïcode #1?.mkv");
    EXPECT_EQ(file.absoluteString(), "file:///tmp/%C3%9Cn%C3%AFcode%20%231%3F.mkv");
    EXPECT_EQ(file.path(), "/tmp/Ünïcode #1?.mkv");
    EXPECT_EQ(URL::fromString(file.absoluteString()), file);

    // A file name need not be UTF-8.
    EXPECT_EQ(URL::fileURL("/tmp/\xff.srt").path(), "/tmp/\xff.srt");
}

TEST(URL, FileURLOfARelativePathStartsAtTheCurrentDirectory) {
    auto url = URL::fileURL("sub/a.mkv");
    // A relative path given to fileURL is prefixed with the current directory.
    EXPECT_EQ(url.path(), (std::filesystem::current_path() / "sub/a.mkv").string());
}

TEST(URL, PathComponentsAndExtensions) {
    auto url = URL::fileURL("/media/show.s01e02.final.mkv");
    EXPECT_EQ(url.lastPathComponent(), "show.s01e02.final.mkv");
    // The extension is what follows the last dot of the last component.
    EXPECT_EQ(url.pathExtension(), "mkv");
    EXPECT_EQ(url.deletingPathExtension().path(), "/media/show.s01e02.final");
    EXPECT_EQ(url.pathComponents(),
              (std::vector<std::string>{"/", "media", "show.s01e02.final.mkv"}));

    // A name whose only dot leads it, one ending in a dot, one with no dot, and the root have no
    // extension, and deleting it changes nothing.
    for (auto name : {".hidden", "name.", "noextension", "/"}) {
        auto plain = URL::fileURL(name[0] == '/' ? name : std::string("/d/") + name);
        EXPECT_EQ(plain.pathExtension(), "") << name;
        EXPECT_EQ(plain.deletingPathExtension(), plain) << name;
    }
    EXPECT_EQ(URL::fileURL("/d/.hidden.srt").pathExtension(), "srt");
    // The trailing slash survives deleting the extension.
    EXPECT_EQ(URL::fileURL("/d/a.tar.gz/").deletingPathExtension().absoluteString(),
              "file:///d/a.tar/");
    EXPECT_EQ(URL::fileURL("/").lastPathComponent(), "/");
    EXPECT_EQ(URL::fileURL("/").pathComponents(), std::vector<std::string>{"/"});
}

TEST(URL, DeletingAndAppendingComponents) {
    auto movie = URL::fileURL("/media/films/a.mkv");
    // Deleting a component keeps the folder's slash in the text while path() drops it; the root
    // stays the root.
    EXPECT_EQ(movie.deletingLastPathComponent().absoluteString(), "file:///media/films/");
    EXPECT_EQ(URL::fileURL("/media/films/").deletingLastPathComponent().path(), "/media");
    EXPECT_EQ(URL::fileURL("/a").deletingLastPathComponent().absoluteString(), "file:///");
    EXPECT_EQ(URL::fileURL("/").deletingLastPathComponent().absoluteString(), "file:///");

    auto directory = movie.deletingLastPathComponent();
    EXPECT_EQ(directory.appendingPathComponent("b c.srt").absoluteString(),
              "file:///media/films/b%20c.srt");
    // A component holding a slash adds two levels to the path.
    EXPECT_EQ(URL::fileURL("/media").appendingPathComponent("sub/x.ass").path(),
              "/media/sub/x.ass");
    // A host with no path gains the slash before the component.
    EXPECT_EQ(parse("http://host").appendingPathComponent("a").absoluteString(), "http://host/a");
    // Query and fragment stay where they were.
    EXPECT_EQ(parse("http://host/a/b?q#f").deletingLastPathComponent().absoluteString(),
              "http://host/a/?q#f");
}

TEST(URL, StandardizingAndResolvingSymlinks) {
    // Dot segments go and a trailing slash stays; a URL that is not a file URL comes back
    // unchanged.
    EXPECT_EQ(URL::fileURL("/a/./b/../c/").standardizedFileURL().absoluteString(), "file:///a/c/");
    EXPECT_EQ(URL::fileURL("/a/b/..").standardizedFileURL().path(), "/a");
    auto web = parse("http://h/a/../b");
    EXPECT_EQ(web.standardizedFileURL(), web);

    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    // The temporary directory itself may sit behind a link.
    std::filesystem::path root = std::filesystem::canonical(temporary.path().toStdString());
    std::filesystem::create_directory(root / "real dir");
    std::filesystem::create_directory_symlink(root / "real dir", root / "link");
    std::ofstream(root / "real dir" / "film.mkv") << "x";
    // A relative link resolves against the folder that holds it.
    std::filesystem::create_symlink("../real dir/film.mkv", root / "real dir" / "relative.mkv");

    auto throughLink = URL::fileURL((root / "link" / "film.mkv").string());
    EXPECT_EQ(throughLink.resolvingSymlinksInPath().path(),
              (root / "real dir" / "film.mkv").string());
    auto relativeLink = URL::fileURL((root / "link" / "relative.mkv").string());
    EXPECT_EQ(relativeLink.resolvingSymlinksInPath().path(),
              (root / "real dir" / "film.mkv").string());
    auto missing = URL::fileURL((root / "link" / "missing" / ".." / "x").string());
    // The missing component and the .. after it cancel out, and the link before them is still
    // resolved.
    EXPECT_EQ(missing.resolvingSymlinksInPath().path(), (root / "real dir" / "x").string());
}

TEST(URL, EqualityAndHashingFollowTheText) {
    auto a = parse("file:///tmp/a%20b");
    auto b = parse("file:///tmp/a b");
    // Both parse to the same encoded text, since the space is encoded on parsing, while the
    // scheme's case still counts.
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, URL::fileURL("/tmp/a b"));
    EXPECT_NE(a, parse("FILE:///tmp/a%20b"));
    std::unordered_set<URL> set{a, b, parse("file:///tmp/c")};
    // a and b hash alike and count once.
    EXPECT_EQ(set.size(), 2u);
}

// A URI handed over by another program opens the file it names on this machine, bytes and all,
// or names no file: never one that only a cut or resolved spelling of it names.
TEST(URL, AHandedOverURIOpensTheFileItNamesHereOrNone) {
    // Percent escapes decode to raw bytes even when these are not UTF-8; localhost, the query and
    // the fragment do not change the file named.
    const URL latin = *URL::fromHandedOverURI("file://localhost/films/latin-%E9t%E9.mkv?x#y");
    EXPECT_EQ(latin, URL::fileURL("/films/latin-\xe9t\xe9.mkv"));
    EXPECT_EQ(latin.fileSystemRepresentation(), "/films/latin-\xe9t\xe9.mkv");
    // A single slash after file: also gives an absolute path.
    EXPECT_EQ(URL::fromHandedOverURI("file:/films/a.mkv"), URL::fileURL("/films/a.mkv"));

    // Each is kept as a file URL that names no file: a NUL byte, another host, encoded slashes,
    // and relative or scheme-less forms.
    for (const char* uri : {"file:///films/sm%00-other.mkv", "file://otherhost/films/a.mkv",
                            "file:///films/a%2F..%2F..%2Fetc%2Fpasswd", "file:films/a.mkv",
                            "films/a.mkv", "/films/a.mkv", "//otherhost/films/a.mkv"}) {
        SCOPED_TRACE(uri);
        const URL url = *URL::fromHandedOverURI(uri);
        EXPECT_TRUE(url.isFileURL());
        EXPECT_EQ(url.fileSystemRepresentation(), std::nullopt);
        // Its last component still reads as fromString reads it, so it can still be shown by name.
        EXPECT_EQ(url.lastPathComponent(), URL::fromString(uri)->lastPathComponent());
        // It names no file however often it is handed on.
        EXPECT_EQ(URL::fromHandedOverURI(url.absoluteString()), url);
    }
    // Other schemes pass through with their case as written.
    EXPECT_EQ(URL::fromHandedOverURI("https://example.org/a.mkv")->scheme(), "https");
    EXPECT_EQ(URL::fromHandedOverURI(""), std::nullopt);
}
