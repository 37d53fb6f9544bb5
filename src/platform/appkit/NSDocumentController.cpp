/*
 * Keeps the open documents and turns file URLs into them. Opening a URL first looks for a document
 * that already names the same file, by equal URL, equal path or same file identity, and shows it.
 * Otherwise it picks a content type from the declared types' filename extensions, builds a
 * document through the factory, reads the file, registers the document and shows its windows. The
 * Open panel is filtered by the extensions of every declared type conforming to an application
 * document type. The first controller constructed becomes the shared one until it is destroyed.
 */
#include "platform/appkit/NSDocumentController.h"

#include <algorithm>
#include <cctype>

#include "platform/appkit/NSDocument.h"
#include "platform/appkit/NSOpenPanel.h"
#include "platform/foundation/DeclaredTypes.h"
#include "platform/foundation/FileIdentity.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UTType.h"

namespace platform {
namespace {

// Set by the first controller constructed and cleared only when that one is destroyed; later
// controllers never replace it.
NSDocumentController* sharedController = nullptr;

std::string lowercased(std::string text) {
    // Casting to unsigned char keeps tolower defined for bytes above 127; only ASCII letters
    // change.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Every declared type, the application's first.
std::vector<const UTTypeDeclaration*> allDeclarations() {
    std::vector<const UTTypeDeclaration*> declarations;
    const auto& bundle = mainBundleTypeDeclarations();
    // Exported, then imported, then system declarations, so a lookup by extension meets the
    // application's own types first.
    for (const auto* list : {&bundle.exported, &bundle.imported, &systemTypeDeclarations()}) {
        for (const auto& declaration : *list) {
            declarations.push_back(&declaration);
        }
    }
    return declarations;
}

std::optional<FileIdentity> fileIdentity(const URL& url) {
    const std::optional<std::string> path = url.fileSystemRepresentation();
    if (!path) {
        return std::nullopt;
    }
    // Any exception from examining the file means no identity, and comparisons fall back to URLs
    // and paths.
    try {
        return FileIdentity::ofFile(*path);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

NSDocumentController::NSDocumentController() {
    if (sharedController == nullptr) {
        sharedController = this;
    }
}

NSDocumentController::~NSDocumentController() {
    // Documents still pointing at this controller are detached so their pointer does not outlive
    // it.
    for (const auto& document : documents_) {
        if (document->documentController() == this) {
            document->setDocumentController(nullptr);
        }
    }
    if (sharedController == this) {
        sharedController = nullptr;
    }
}

NSDocumentController* NSDocumentController::shared() {
    return sharedController;
}

std::shared_ptr<NSDocument> NSDocumentController::documentForURL(const URL& url) const {
    // A symbolic link, a hard link or another spelling of the path names the same file; a URL
    // that names no file here (another host, a NUL byte) is only itself.
    const std::optional<std::string> path = url.fileSystemRepresentation();
    // Computed once for the URL; each document's identity is computed during its comparison, one
    // file system query per document with a local path.
    const std::optional<FileIdentity> identity = fileIdentity(url);
    for (const auto& document : documents_) {
        const auto& documentURL = document->fileURL();
        if (!documentURL) {
            continue;
        }
        // Cheapest checks first: equal URLs, then equal paths, then the same file.
        if (*documentURL == url) {
            return document;
        }
        // A URL with no local path can match only an equal URL.
        if (!path) {
            continue;
        }
        if (documentURL->fileSystemRepresentation() == path) {
            return document;
        }
        // When this file can't be examined, the identity is empty and only URLs and paths are
        // compared.
        if (identity && fileIdentity(*documentURL) == identity) {
            return document;
        }
    }
    return nullptr;
}

void NSDocumentController::addDocument(std::shared_ptr<NSDocument> document) {
    // Null and already-registered documents are ignored, so each is kept once.
    if (!document ||
        std::find(documents_.begin(), documents_.end(), document) != documents_.end()) {
        return;
    }
    document->setDocumentController(this);
    documents_.push_back(std::move(document));
}

void NSDocumentController::removeDocument(NSDocument* document) {
    auto position = std::find_if(documents_.begin(), documents_.end(),
                                 [document](const auto& each) { return each.get() == document; });
    if (position == documents_.end()) {
        return;
    }
    // The caller may hold the last other reference; the document goes when it lets go.
    auto removed = std::move(*position);
    documents_.erase(position);
    removed->setDocumentController(nullptr);
}

std::vector<std::string> NSDocumentController::documentContentTypes() const {
    std::vector<std::string> types;
    // Content types keep declaration order; the first is the fallback of typeForContentsOfURL.
    for (const auto& documentType : mainBundleDocumentTypes()) {
        types.insert(types.end(), documentType.contentTypes.begin(),
                     documentType.contentTypes.end());
    }
    return types;
}

std::vector<std::string> NSDocumentController::documentFileExtensions() const {
    const auto contentTypes = documentContentTypes();
    std::vector<std::string> extensions;
    for (const auto* declaration : allDeclarations()) {
        // A declaration counts when it conforms to any document content type; its extensions are
        // added once each, in declaration order.
        const bool isDocumentType =
            std::any_of(contentTypes.begin(), contentTypes.end(), [&](const std::string& type) {
                return UTTypeConformsTo(declaration->identifier, type);
            });
        if (!isDocumentType) {
            continue;
        }
        for (const auto& extension : declaration->tags(kUTTagClassFilenameExtension)) {
            if (std::find(extensions.begin(), extensions.end(), extension) == extensions.end()) {
                extensions.push_back(extension);
            }
        }
    }
    return extensions;
}

std::optional<std::string> NSDocumentController::typeForContentsOfURL(const URL& url) const {
    const auto contentTypes = documentContentTypes();
    // No document types means no type at all, and makeDocumentForURL then fails with its
    // no-matching-type error.
    if (contentTypes.empty()) {
        return std::nullopt;
    }
    // Extensions compare case-insensitively, so "CLIP.MP4" matches a declared "mp4"; a URL without
    // extension compares as empty.
    const std::string extension = lowercased(url.pathExtension());
    for (const auto* declaration : allDeclarations()) {
        const auto& extensions = declaration->tags(kUTTagClassFilenameExtension);
        const bool matches =
            std::any_of(extensions.begin(), extensions.end(),
                        [&](const std::string& each) { return lowercased(each) == extension; });
        if (!matches) {
            continue;
        }
        for (const auto& type : contentTypes) {
            // The first declaration with the extension that conforms to some document type gives
            // the type, not the document type it conforms to.
            if (UTTypeConformsTo(declaration->identifier, type)) {
                return declaration->identifier;
            }
        }
    }
    // The demuxer knows many more containers than the declarations name: a file of an unknown
    // kind is tried as media, and the load tells the user when it is none.
    return contentTypes.front();
}

void NSDocumentController::openDocument(QObject*) {
    auto panel = NSOpenPanel::openPanel();
    panel->setCanChooseFiles(true);
    panel->setCanChooseDirectories(false);
    panel->setAllowsMultipleSelection(true);
    // Capturing the panel keeps it alive while its dialog is open; finish moves the handler out,
    // so that reference goes once the handler has run.
    beginOpenPanel(panel, documentFileExtensions(), [this, panel](NSModalResponse response) {
        // Cancel opens nothing; on OK each chosen URL is opened and shown with no completion, so
        // failures are only logged.
        if (response != NSModalResponseOK) {
            return;
        }
        for (const auto& url : panel->URLs()) {
            openDocumentWithContentsOfURL(url, true, nullptr);
        }
    });
}

void NSDocumentController::beginOpenPanel(std::shared_ptr<NSOpenPanel> panel,
                                          std::vector<std::string> extensions,
                                          std::function<void(NSModalResponse)> completion) {
    panel->setAllowedFileTypes(std::move(extensions));
    panel->begin(std::move(completion));
}

std::shared_ptr<NSDocument> NSDocumentController::makeDocumentForURL(
    const URL& url, std::shared_ptr<const Error>& error) {
    const auto type = typeForContentsOfURL(url);
    std::shared_ptr<NSDocument> document;
    // Without a type or a factory, or when the factory makes nothing, the open fails with the
    // no-matching-type error.
    if (type && documentFactory_) {
        document = documentFactory_(*type);
    }
    if (!document) {
        error = std::make_shared<NSError>(
            NSError("NSCocoaErrorDomain", 256,
                    {{"NSLocalizedDescription",
                      std::string("The document “" + url.lastPathComponent() +
                                  "” could not be opened because no application document type "
                                  "matches it.")}}));
        return nullptr;
    }
    // URL and type are set before reading.
    document->setFileURL(url);
    document->setFileType(type);
    try {
        // Any exception from reading becomes the error currentError() gives, and the unregistered
        // document is dropped.
        document->readFromURL(url, *type);
    } catch (...) {
        error = currentError();
        return nullptr;
    }
    return document;
}

void NSDocumentController::openDocumentWithContentsOfURL(const URL& url, bool display,
                                                         OpenCompletion completion) {
    // A document already open is shown again and reported as already open; no second document is
    // made for the file.
    if (auto document = documentForURL(url)) {
        if (display) {
            document->showWindows();
        }
        if (completion) {
            completion(document, true, nullptr);
        }
        return;
    }
    std::shared_ptr<const Error> error;
    auto document = makeDocumentForURL(url, error);
    if (!document) {
        if (completion) {
            completion(nullptr, false, error);
        } else {
            // Without a completion, a failure is only logged.
            logError("Failed to open the document at {}: {}", url.path(),
                     error ? error->localizedDescription() : std::string("unknown error"));
        }
        return;
    }
    // Registered before its window controllers are made and shown.
    addDocument(document);
    document->makeWindowControllers();
    if (display) {
        document->showWindows();
    }
    if (completion) {
        completion(document, false, nullptr);
    }
}

void NSDocumentController::reopenDocumentForURL(const URL&, const URL& contentsURL, bool display,
                                                OpenCompletion completion) {
    // The qualified call bypasses any override of openDocumentWithContentsOfURL and opens
    // contentsURL; the first URL is not used.
    NSDocumentController::openDocumentWithContentsOfURL(contentsURL, display,
                                                        std::move(completion));
}

bool NSDocumentController::tryToPerform(std::string_view action, QObject* sender) {
    // Only "openDocument:" is performed here; any other action returns false.
    if (action == "openDocument:") {
        openDocument(sender);
        return true;
    }
    return false;
}

}  // namespace platform
