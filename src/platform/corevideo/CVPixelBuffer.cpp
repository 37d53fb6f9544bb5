/*
 * Computes the memory layout of pixel buffers, then creates, locks and queries them.
 * CVPixelBufferComputeGeometry checks the size and the attributes. It then packs each plane of the
 * format's layout one after another into a single allocation, rounding row pitch and plane starts
 * up to alignments and leaving extended pixels around the picture. CVPixelBufferCreate hands that
 * geometry to CVPixelBuffer::make and then applies the attachment dictionaries found in the
 * attributes. The free accessors read the stored geometry and answer zero, nullptr or CGSizeZero
 * for a null buffer or an out-of-range plane. Locking only counts read-only and writable locks
 * under a mutex and does not guard memory access.
 */
#include "platform/corevideo/CVPixelBuffer.h"

#include <algorithm>
#include <limits>
#include <optional>

#include <fmt/format.h>

namespace platform {

namespace {

// Larger pictures than this are refused rather than risking overflow in the plane arithmetic.
constexpr std::size_t maximumDimension = 1 << 15;

// Rounds the quotient up, so ceilDiv(10, 4) is (10 + 3) / 4 = 3. The values passed here are
// bounded by the dimension limits, so the sum does not overflow.
std::size_t ceilDiv(std::size_t value, std::size_t divisor) {
    return (value + divisor - 1) / divisor;
}

// Returns the next multiple of `multiple` at or above value, or nullopt when reaching it would
// overflow size_t. A zero multiple would divide by zero. Example: roundUp(100, 64) has remainder
// 36, adds 28 and gives 128, while roundUp(128, 64) returns 128 unchanged.
std::optional<std::size_t> roundUp(std::size_t value, std::size_t multiple) {
    const std::size_t remainder = value % multiple;
    if (remainder == 0) {
        return value;
    }
    std::size_t result = 0;
    if (__builtin_add_overflow(value, multiple - remainder, &result)) {
        return std::nullopt;
    }
    return result;
}

// Zero is excluded explicitly because 0 & (0 - 1) is also 0. Example: 64 & 63 is 0, so true; 96 &
// 95 is 64, so false.
bool isPowerOfTwo(std::size_t value) {
    return value != 0 && (value & (value - 1)) == 0;
}

// A non-negative count from the attributes: absent keys keep the fallback, anything else that is
// not a non-negative number makes the attributes invalid.
bool readCount(const CFDictionary* attributes, const std::string& key, std::size_t& value) {
    // With no dictionary at all, every key keeps its fallback.
    if (attributes == nullptr) {
        return true;
    }
    const CFValue* entry = attributes->find(key);
    if (entry == nullptr) {
        return true;
    }
    if (const auto* integer = std::get_if<std::int64_t>(entry)) {
        // The cap is 16 × 32768 = 524288. The caller applies the tighter per-field limits
        // afterwards.
        if (*integer < 0 || static_cast<std::uint64_t>(*integer) > maximumDimension * 16) {
            return false;
        }
        value = static_cast<std::size_t>(*integer);
        return true;
    }
    if (const auto* real = std::get_if<double>(entry)) {
        // The negated test also rejects NaN, because NaN >= 0 is false. Fractions are truncated
        // toward zero, so 3.9 becomes 3.
        if (!(*real >= 0) || *real > static_cast<double>(maximumDimension * 16)) {
            return false;
        }
        value = static_cast<std::size_t>(*real);
        return true;
    }
    // Any other value type under a present key makes the attributes invalid rather than being
    // ignored.
    return false;
}

}  // namespace

// Writes *geometry only on success and leaves it untouched on every error. Checks run as format,
// then size, then attributes, so an unknown format is reported ahead of a bad size.
CVReturn CVPixelBufferComputeGeometry(std::size_t width, std::size_t height, OSType pixelFormat,
                                      const CFDictionary* attributes,
                                      CVPixelBufferGeometry* geometry) {
    const CVPixelFormatLayout* layout = CVPixelFormatLayoutForType(pixelFormat);
    if (layout == nullptr) {
        return kCVReturnInvalidPixelFormat;
    }
    // Each dimension must be between 1 and 32768; a zero size is refused, not treated as empty.
    if (width == 0 || height == 0 || width > maximumDimension || height > maximumDimension) {
        return kCVReturnInvalidSize;
    }
    std::size_t rowAlignment = kCVPixelBufferDefaultBytesPerRowAlignment;
    std::size_t planeAlignment = kCVPixelBufferDefaultPlaneAlignment;
    CVPixelBufferGeometry g;
    // The || chain stops at the first invalid key, so later keys are not read. Each read replaces
    // its fallback only when the key is present.
    if (!readCount(attributes, kCVPixelBufferBytesPerRowAlignmentKey, rowAlignment) ||
        !readCount(attributes, kCVPixelBufferPlaneAlignmentKey, planeAlignment) ||
        !readCount(attributes, kCVPixelBufferExtendedPixelsLeftKey, g.extendedLeft) ||
        !readCount(attributes, kCVPixelBufferExtendedPixelsRightKey, g.extendedRight) ||
        !readCount(attributes, kCVPixelBufferExtendedPixelsTopKey, g.extendedTop) ||
        !readCount(attributes, kCVPixelBufferExtendedPixelsBottomKey, g.extendedBottom)) {
        return kCVReturnInvalidPixelBufferAttributes;
    }
    // An alignment is a minimum: smaller requests get the default.
    rowAlignment = std::max(rowAlignment, kCVPixelBufferDefaultBytesPerRowAlignment);
    planeAlignment = std::max(planeAlignment, kCVPixelBufferDefaultBytesPerRowAlignment);
    // Only the plane alignment must be a power of two; a row alignment such as 48 passes, because
    // roundUp handles any multiple. Both alignments are capped at 4096.
    if (!isPowerOfTwo(planeAlignment) || rowAlignment > 4096 || planeAlignment > 4096) {
        return kCVReturnInvalidPixelBufferAttributes;
    }
    // Padding on each side may reach 32768, so a padded dimension is at most 3 × 32768 = 98304.
    if (g.extendedLeft > maximumDimension || g.extendedRight > maximumDimension ||
        g.extendedTop > maximumDimension || g.extendedBottom > maximumDimension) {
        return kCVReturnInvalidSize;
    }

    g.width = width;
    g.height = height;
    g.pixelFormat = pixelFormat;
    g.layout = layout;
    g.planeCount = layout->planes.size();
    // The allocation's alignment equals the plane alignment, so every plane start rounded to it is
    // also aligned in memory.
    g.memoryAlignment = planeAlignment;
    const std::size_t paddedWidth = g.extendedLeft + width + g.extendedRight;
    const std::size_t paddedHeight = g.extendedTop + height + g.extendedBottom;

    // cursor is the byte offset where the previous plane ended; planes are laid out in the order
    // the layout lists them.
    std::size_t cursor = 0;
    for (std::size_t index = 0; index < layout->planes.size(); ++index) {
        const CVPixelFormatPlaneLayout& planeLayout = layout->planes[index];
        const std::size_t hs = planeLayout.horizontalSubsampling;
        const std::size_t vs = planeLayout.verticalSubsampling;
        const std::size_t bytesPerBlock = planeLayout.bytesPerBlock();
        // Row width in blocks: the padded width is divided by the horizontal subsampling, then by
        // the block width, each rounded up, then rounded up to the format's block alignment.
        // Example: padded width 1921 with hs 2, blockWidth 1 and alignment 1 gives 961 blocks.
        const std::size_t blocks =
            *roundUp(ceilDiv(ceilDiv(paddedWidth, hs), planeLayout.blockWidth),
                     layout->blockHorizontalAlignment);
        // Example: 961 blocks of 2 bytes make 1922 bytes, which a 64-byte row alignment rounds up
        // to 1984.
        const auto bytesPerRow = roundUp(blocks * bytesPerBlock, rowAlignment);
        const auto planeStart = roundUp(cursor, planeAlignment);
        if (!bytesPerRow || !planeStart) {
            return kCVReturnInvalidSize;
        }
        CVPixelBufferGeometry::Plane& plane = g.planes[index];
        // Plane width and height cover only the visible picture, while bytesPerRow and the plane
        // size also include the extended pixels.
        plane.width = ceilDiv(width, hs);
        plane.height = ceilDiv(height, vs);
        plane.bytesPerRow = *bytesPerRow;
        // The base offset skips the top and left padding and points at the first visible pixel, so
        // padding lies at negative offsets from it. Example: extendedTop 16, vs 2, bytesPerRow
        // 1984, extendedLeft 32, hs 2, blockWidth 1 and 2 bytes per block give start + 8 × 1984 +
        // 16 × 2 = start + 15904.
        plane.baseOffset = *planeStart + (g.extendedTop / vs) * plane.bytesPerRow +
                           (g.extendedLeft / hs / planeLayout.blockWidth) * bytesPerBlock;
        std::size_t planeSize = 0;
        // The plane size counts every padded row, and the next plane starts at or after this
        // plane's start plus that size.
        if (__builtin_mul_overflow(plane.bytesPerRow, ceilDiv(paddedHeight, vs), &planeSize) ||
            __builtin_add_overflow(*planeStart, planeSize, &cursor)) {
            return kCVReturnInvalidSize;
        }
    }
    // Slack after the last plane: vector code reading whole registers at the end of the last
    // row stays inside the allocation. Decoders that write into the buffer read up to a
    // register's width plus 16 bytes past a plane.
    constexpr std::size_t minimumSlack = 128;
    // The slack is the larger of the plane alignment and 128 bytes, and the total is rounded up to
    // the alignment. Example: cursor 1000 with alignment 64 gives 1000 + 128 = 1128, which rounds
    // up to 1152.
    const auto dataSize = roundUp(cursor + std::max(planeAlignment, minimumSlack), planeAlignment);
    if (!dataSize) {
        return kCVReturnInvalidSize;
    }
    g.dataSize = *dataSize;
    *geometry = g;
    return kCVReturnSuccess;
}

// Returns nullptr when the allocation fails; CVPixelBufferCreate turns that into
// kCVReturnAllocationFailed.
std::unique_ptr<CVPixelBuffer> CVPixelBuffer::make(const CVPixelBufferGeometry& geometry) {
    // Zero-filled: padding and extended pixels start out defined, so that copying whole rows
    // never reads indeterminate bytes.
    PixelMemory memory = PixelMemory::allocate(geometry.memoryAlignment, geometry.dataSize);
    if (!memory) {
        return nullptr;
    }
    return std::unique_ptr<CVPixelBuffer>(new CVPixelBuffer(geometry, std::move(memory)));
}

CVPixelBuffer::CVPixelBuffer(const CVPixelBufferGeometry& geometry, PixelMemory memory)
    : geometry_(geometry), memory_(std::move(memory)) {}

std::uint8_t* CVPixelBuffer::baseAddressOfPlane(std::size_t plane) const {
    if (plane >= geometry_.planeCount) {
        return nullptr;
    }
    // Points at the plane's first visible pixel, past its padding, not at the padded start of the
    // plane.
    return memory_.data() + geometry_.planes[plane].baseOffset;
}

// Any bit other than the read-only flag is refused before anything is counted. Read-only and
// writable locks are counted separately, and both may nest.
CVReturn CVPixelBuffer::lockBaseAddress(CVPixelBufferLockFlags flags) {
    if ((flags & ~kCVPixelBufferLock_ReadOnly) != 0) {
        return kCVReturnInvalidArgument;
    }
    std::lock_guard lock(lockMutex_);
    ++((flags & kCVPixelBufferLock_ReadOnly) ? readOnlyLockCount_ : writableLockCount_);
    return kCVReturnSuccess;
}

// An unlock must pass the same flags as its lock, because the flags pick the counter. Unlocking a
// counter already at zero returns kCVReturnError and leaves it at zero.
CVReturn CVPixelBuffer::unlockBaseAddress(CVPixelBufferLockFlags flags) {
    if ((flags & ~kCVPixelBufferLock_ReadOnly) != 0) {
        return kCVReturnInvalidArgument;
    }
    std::lock_guard lock(lockMutex_);
    int& count = (flags & kCVPixelBufferLock_ReadOnly) ? readOnlyLockCount_ : writableLockCount_;
    if (count == 0) {
        return kCVReturnError;
    }
    --count;
    return kCVReturnSuccess;
}

bool CVPixelBuffer::isLocked() const {
    std::lock_guard lock(lockMutex_);
    return readOnlyLockCount_ + writableLockCount_ > 0;
}

// Attachments are replaced first, then both lock counts are forced to zero, dropping any locks a
// previous user left behind.
void CVPixelBuffer::prepareForReuse(CFDictionaryRef propagated, CFDictionaryRef notPropagated) {
    resetAttachments(std::move(propagated), std::move(notPropagated));
    std::lock_guard lock(lockMutex_);
    readOnlyLockCount_ = 0;
    writableLockCount_ = 0;
}

std::string CVPixelBuffer::description() const {
    return fmt::format("<CVPixelBuffer {}x{} '{}', {} plane(s)>", geometry_.width, geometry_.height,
                       fourCharCodeString(geometry_.pixelFormat), geometry_.planeCount);
}

CVReturn CVPixelBufferCreate(std::size_t width, std::size_t height, OSType pixelFormatType,
                             const CFDictionaryRef& pixelBufferAttributes,
                             CVPixelBufferRef* pixelBufferOut) {
    // A null out-pointer is refused. Otherwise *pixelBufferOut is cleared before any other check,
    // so every failure leaves it null.
    if (pixelBufferOut == nullptr) {
        return kCVReturnInvalidArgument;
    }
    *pixelBufferOut = nullptr;
    CVPixelBufferGeometry geometry;
    if (CVReturn status = CVPixelBufferComputeGeometry(width, height, pixelFormatType,
                                                       pixelBufferAttributes.get(), &geometry);
        status != kCVReturnSuccess) {
        return status;
    }
    std::unique_ptr<CVPixelBuffer> buffer = CVPixelBuffer::make(geometry);
    if (!buffer) {
        return kCVReturnAllocationFailed;
    }
    // Propagated attachments are applied before non-propagated ones; each dictionary is applied
    // only when present.
    if (pixelBufferAttributes) {
        CFDictionaryRef propagated =
            pixelBufferAttributes->dictionaryValue(kCVBufferPropagatedAttachmentsKey);
        CFDictionaryRef notPropagated =
            pixelBufferAttributes->dictionaryValue(kCVBufferNonPropagatedAttachmentsKey);
        if (propagated) {
            buffer->setAttachments(*propagated, kCVAttachmentMode_ShouldPropagate);
        }
        if (notPropagated) {
            buffer->setAttachments(*notPropagated, kCVAttachmentMode_ShouldNotPropagate);
        }
    }
    *pixelBufferOut = CVPixelBufferRef(std::move(buffer));
    return kCVReturnSuccess;
}

std::size_t CVPixelBufferGetWidth(const CVPixelBufferRef& pixelBuffer) {
    return pixelBuffer ? pixelBuffer->width() : 0;
}

std::size_t CVPixelBufferGetHeight(const CVPixelBufferRef& pixelBuffer) {
    return pixelBuffer ? pixelBuffer->height() : 0;
}

OSType CVPixelBufferGetPixelFormatType(const CVPixelBufferRef& pixelBuffer) {
    return pixelBuffer ? pixelBuffer->pixelFormatType() : 0;
}

bool CVPixelBufferIsPlanar(const CVPixelBufferRef& pixelBuffer) {
    return pixelBuffer && pixelBuffer->isPlanar();
}

std::size_t CVPixelBufferGetPlaneCount(const CVPixelBufferRef& pixelBuffer) {
    return pixelBuffer ? pixelBuffer->planeCount() : 0;
}

void* CVPixelBufferGetBaseAddress(const CVPixelBufferRef& pixelBuffer) {
    return pixelBuffer ? pixelBuffer->baseAddressOfPlane(0) : nullptr;
}

std::size_t CVPixelBufferGetBytesPerRow(const CVPixelBufferRef& pixelBuffer) {
    // Always reads plane 0, even for planar formats, matching CVPixelBufferGetBaseAddress.
    return pixelBuffer ? pixelBuffer->geometry().planes[0].bytesPerRow : 0;
}

void* CVPixelBufferGetBaseAddressOfPlane(const CVPixelBufferRef& pixelBuffer, std::size_t plane) {
    if (!pixelBuffer || plane >= pixelBuffer->planeCount()) {
        return nullptr;
    }
    return pixelBuffer->baseAddressOfPlane(plane);
}

std::size_t CVPixelBufferGetBytesPerRowOfPlane(const CVPixelBufferRef& pixelBuffer,
                                               std::size_t plane) {
    if (!pixelBuffer || plane >= pixelBuffer->planeCount()) {
        return 0;
    }
    return pixelBuffer->geometry().planes[plane].bytesPerRow;
}

std::size_t CVPixelBufferGetWidthOfPlane(const CVPixelBufferRef& pixelBuffer, std::size_t plane) {
    if (!pixelBuffer || plane >= pixelBuffer->planeCount()) {
        return 0;
    }
    return pixelBuffer->geometry().planes[plane].width;
}

std::size_t CVPixelBufferGetHeightOfPlane(const CVPixelBufferRef& pixelBuffer, std::size_t plane) {
    if (!pixelBuffer || plane >= pixelBuffer->planeCount()) {
        return 0;
    }
    return pixelBuffer->geometry().planes[plane].height;
}

std::size_t CVPixelBufferGetDataSize(const CVPixelBufferRef& pixelBuffer) {
    return pixelBuffer ? pixelBuffer->dataSize() : 0;
}

void CVPixelBufferGetExtendedPixels(const CVPixelBufferRef& pixelBuffer,
                                    std::size_t* extraColumnsOnLeft,
                                    std::size_t* extraColumnsOnRight, std::size_t* extraRowsOnTop,
                                    std::size_t* extraRowsOnBottom) {
    // A null buffer reports the extended counts of a default-constructed geometry. Each null
    // out-pointer is simply skipped.
    const CVPixelBufferGeometry empty;
    const CVPixelBufferGeometry& g = pixelBuffer ? pixelBuffer->geometry() : empty;
    if (extraColumnsOnLeft != nullptr) {
        *extraColumnsOnLeft = g.extendedLeft;
    }
    if (extraColumnsOnRight != nullptr) {
        *extraColumnsOnRight = g.extendedRight;
    }
    if (extraRowsOnTop != nullptr) {
        *extraRowsOnTop = g.extendedTop;
    }
    if (extraRowsOnBottom != nullptr) {
        *extraRowsOnBottom = g.extendedBottom;
    }
}

CVReturn CVPixelBufferLockBaseAddress(const CVPixelBufferRef& pixelBuffer,
                                      CVPixelBufferLockFlags lockFlags) {
    return pixelBuffer ? pixelBuffer->lockBaseAddress(lockFlags) : kCVReturnInvalidArgument;
}

CVReturn CVPixelBufferUnlockBaseAddress(const CVPixelBufferRef& pixelBuffer,
                                        CVPixelBufferLockFlags unlockFlags) {
    return pixelBuffer ? pixelBuffer->unlockBaseAddress(unlockFlags) : kCVReturnInvalidArgument;
}

CGSize CVImageBufferGetEncodedSize(const CVImageBufferRef& imageBuffer) {
    if (!imageBuffer) {
        return CGSizeZero;
    }
    return {static_cast<CGFloat>(imageBuffer->width()),
            static_cast<CGFloat>(imageBuffer->height())};
}

CGSize CVImageBufferGetDisplaySize(const CVImageBufferRef& imageBuffer) {
    if (!imageBuffer) {
        return CGSizeZero;
    }
    // The display size is used only when the attachment is a dictionary holding both a width and a
    // height; a width or height of zero still counts as present. In every other case the encoded
    // size is returned.
    if (auto value = imageBuffer->attachment(kCVImageBufferDisplayDimensionsKey, nullptr)) {
        if (const auto* dimensions = std::get_if<CFDictionaryRef>(&*value);
            dimensions && *dimensions) {
            const auto width = (*dimensions)->doubleValue(kCVImageBufferDisplayWidthKey);
            const auto height = (*dimensions)->doubleValue(kCVImageBufferDisplayHeightKey);
            if (width && height) {
                return {*width, *height};
            }
        }
    }
    return CVImageBufferGetEncodedSize(imageBuffer);
}

// The clean rect is always the whole encoded picture at the origin, with zero size for a null
// buffer.
CGRect CVImageBufferGetCleanRect(const CVImageBufferRef& imageBuffer) {
    const CGSize size = CVImageBufferGetEncodedSize(imageBuffer);
    return {{0, 0}, size};
}

CGColorSpaceRef CVImageBufferGetColorSpace(const CVImageBufferRef& imageBuffer) {
    if (!imageBuffer) {
        return nullptr;
    }
    if (auto value = imageBuffer->attachment(kCVImageBufferCGColorSpaceKey, nullptr)) {
        if (const auto* object = std::get_if<CFObjectRef>(&*value)) {
            // An attachment holding some other object type yields nullptr, because the dynamic
            // cast fails.
            return std::dynamic_pointer_cast<const CGColorSpace>(*object);
        }
    }
    return nullptr;
}

}  // namespace platform
