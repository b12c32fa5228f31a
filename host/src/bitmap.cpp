// TBitmap and the Windows bitmap file format.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "host/graphics.h"

namespace host {

namespace {

constexpr std::size_t FileHeaderSize = 14, InfoHeaderSize = 40;
constexpr std::int32_t PixelsPerMetre96 = 3780;  // 96 dpi

std::ptrdiff_t RowStride(int width) { return (static_cast<std::ptrdiff_t>(width) * 3 + 3) & ~std::ptrdiff_t{3}; }

void Put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t Get16(const std::uint8_t* p) { return p[0] | p[1] << 8; }
std::uint32_t Get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

String SysError(int err) { return std::strerror(err); }

// Writes all of `data` to fd; false with errno set when it could not. A write past the file-size
// limit fails with EFBIG instead of ending the process: SIGXFSZ is held back for the duration
// and a signal it raised is taken off again.
bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGXFSZ);
    pthread_sigmask(SIG_BLOCK, &block, &old);
    bool ok = true;
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            ok = false;
            break;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    int saved = errno;
    if (!sigismember(&old, SIGXFSZ)) {
        sigset_t pending;
        sigpending(&pending);
        if (sigismember(&pending, SIGXFSZ)) {
            timespec zero{0, 0};
            sigtimedwait(&block, nullptr, &zero);
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = saved;
    return ok;
}

// The file a save should replace: a symbolic link is followed to what it points at.
String ResolveTarget(const String& name) {
    struct stat st{};
    if (::lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return name;
    char* real = ::realpath(name.c_str(), nullptr);
    if (real != nullptr) {
        String r = real;
        std::free(real);
        return r;
    }
    // A dangling link: write to the path it names, relative to the link's folder.
    String target = name;
    for (int depth = 0; depth < 40; ++depth) {
        char buf[PATH_MAX];
        ssize_t n = ::readlink(target.c_str(), buf, sizeof buf - 1);
        if (n < 0)
            break;
        String next(buf, static_cast<std::size_t>(n));
        if (next.empty() || next[0] != '/') {
            auto slash = target.rfind('/');
            next = (slash == String::npos ? String() : target.substr(0, slash + 1)) + next;
        }
        target = next;
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            break;
    }
    return target;
}

}  // namespace

const TClassInfo& TBitmap::StaticClassInfo() {
    static const TClassInfo info{"TBitmap", &TPersistent::StaticClassInfo(), {}, false, nullptr};
    return info;
}

TBitmap::TBitmap() = default;
TBitmap::~TBitmap() = default;

void TBitmap::SetSize(int w, int h) {
    w = std::max(w, 0);
    h = std::max(h, 0);
    if (w == FWidth && h == FHeight)
        return;
    std::ptrdiff_t stride = RowStride(w);
    std::size_t bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(h);
    try {
        // Exactly the bytes of the picture: growing by resize alone would double the vector and
        // keep up to twice the pixels. Smaller sizes reuse the storage, so a picture that changes
        // size back and forth stops allocating once it has been at its largest.
        if (bytes > FBits.capacity())
            FBits.reserve(bytes);
        FBits.resize(bytes);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory("Out of memory: a bitmap of " + std::to_string(w) + " by " + std::to_string(h) + " pixels");
    }
    FWidth = w;
    FHeight = h;
    FStride = stride;
    if (FDC)
        FDC->Reset(FBits.data(), FWidth, FHeight, FStride);
}

TCanvas& TBitmap::Canvas() {
    if (!FCanvas) {
        // Both are made before either is kept: a canvas left without its device context, when
        // the second allocation fails, would refuse all drawing from then on.
        auto dc = std::make_unique<TRasterDC>(FBits.data(), FWidth, FHeight, FStride);
        auto canvas = std::make_unique<TCanvas>();
        canvas->SetHandle(dc.get());
        FDC = std::move(dc);
        FCanvas = std::move(canvas);
    }
    return *FCanvas;
}

TColor TBitmap::Pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= FWidth || y >= FHeight)
        return clNone;
    const std::uint8_t* p = ScanLine(y) + x * 3;
    return p[0] << 16 | p[1] << 8 | p[2];
}

void TBitmap::Assign(TPersistent* source) {
    if (auto* b = dynamic_cast<TBitmap*>(source)) {
        if (b == this)
            return;
        SetSize(b->FWidth, b->FHeight);
        FBits = b->FBits;
        if (FDC)
            FDC->Reset(FBits.data(), FWidth, FHeight, FStride);
        return;
    }
    TPersistent::Assign(source);
}

void TBitmap::SaveToStream(std::vector<std::uint8_t>& out) const {
    const std::size_t image = static_cast<std::size_t>(FStride) * static_cast<std::size_t>(FHeight);
    const std::size_t offset = FileHeaderSize + InfoHeaderSize;
    out.resize(offset + image);
    std::uint8_t* h = out.data();
    h[0] = 'B';
    h[1] = 'M';
    Put32(h + 2, static_cast<std::uint32_t>(offset + image));
    Put32(h + 6, 0);
    Put32(h + 10, static_cast<std::uint32_t>(offset));
    std::uint8_t* i = h + FileHeaderSize;
    Put32(i + 0, InfoHeaderSize);
    Put32(i + 4, static_cast<std::uint32_t>(FWidth));
    Put32(i + 8, static_cast<std::uint32_t>(FHeight));  // positive: bottom-up rows
    Put16(i + 12, 1);                                   // planes
    Put16(i + 14, 24);                                  // bits per pixel
    Put32(i + 16, 0);                                   // BI_RGB
    Put32(i + 20, static_cast<std::uint32_t>(image));
    Put32(i + 24, PixelsPerMetre96);
    Put32(i + 28, PixelsPerMetre96);
    Put32(i + 32, 0);
    Put32(i + 36, 0);
    // The padding at the end of each row is written as zeros: in memory it holds whatever an
    // earlier, wider picture left there.
    std::uint8_t* rows = h + offset;
    const auto stride = static_cast<std::size_t>(FStride), pixelBytes = static_cast<std::size_t>(FWidth) * 3;
    for (int y = 0; y < FHeight; ++y) {
        std::uint8_t* row = rows + static_cast<std::size_t>(FHeight - 1 - y) * stride;
        std::memcpy(row, ScanLine(y), pixelBytes);
        std::memset(row + pixelBytes, 0, stride - pixelBytes);
    }
}

void TBitmap::SaveToFile(const String& fileName) const {
    if (fileName.empty())
        throw EFCreateError("Cannot create file '': the name is empty");
    std::vector<std::uint8_t> bytes;
    SaveToStream(bytes);

    const String target = ResolveTarget(fileName);
    // A device or a pipe is written in place: replacing it by renaming would remove it.
    struct stat existing{};
    if (::stat(target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) && !S_ISDIR(existing.st_mode)) {
        int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0)
            throw EFCreateError("Cannot create file '" + fileName + "': " + SysError(errno));
        bool ok = WriteAll(fd, bytes.data(), bytes.size());
        int err = errno;
        if (::close(fd) != 0 && ok) {
            ok = false;
            err = errno;
        }
        if (!ok)
            throw EWriteError("Cannot write '" + fileName + "': " + SysError(err));
        return;
    }
    auto slash = target.rfind('/');
    String dir = slash == String::npos ? String(".") : (slash == 0 ? String("/") : target.substr(0, slash));
    String base = slash == String::npos ? target : target.substr(slash + 1);
    String temp = (slash == String::npos ? String() : target.substr(0, slash + 1)) + "." + base + ".XXXXXX";
    if (base.empty())
        throw EFCreateError("Cannot create file '" + fileName + "': the name is a folder");

    int fd = ::mkstemp(temp.data());
    if (fd < 0)
        throw EFCreateError("Cannot create file '" + fileName + "': " + SysError(errno));
    auto fail = [&](const char* what) {
        int err = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        throw EWriteError("Cannot " + String(what) + " '" + fileName + "': " + SysError(err));
    };
    // The new file takes the permissions of the one it replaces, or the usual ones of a new file.
    struct stat st{};
    mode_t mode;
    const bool replacing = ::stat(target.c_str(), &st) == 0;
    if (replacing) {
        if (S_ISDIR(st.st_mode)) {
            errno = EISDIR;
            fail("write");
        }
        mode = st.st_mode & 07777;
        if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
            // Keeping the owner needs privileges; the permissions still apply.
        }
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod(fd, mode) != 0)
        fail("set the permissions of");
    if (!WriteAll(fd, bytes.data(), bytes.size()))
        fail("write");
    // No wait for the disk here: the rename keeps the old file whole when the save fails, and
    // ordering the data before the rename across a system crash is the file system's part (ext4
    // does it for a rename that replaces a file). A program making labels in bulk would otherwise
    // wait on the disk once per picture, several times the cost of the whole save.
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        throw EWriteError("Cannot write '" + fileName + "': " + SysError(err));
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        throw EFCreateError("Cannot create file '" + fileName + "': " + SysError(err));
    }
}

void TBitmap::LoadFromStream(const std::uint8_t* data, std::size_t size) {
    auto bad = [](const char* why) { return EInvalidGraphic(String("Bitmap image is not valid: ") + why); };
    if (size < FileHeaderSize + 12 || data[0] != 'B' || data[1] != 'M')
        throw bad("no bitmap file header");
    const std::uint8_t* info = data + FileHeaderSize;
    std::uint32_t infoSize = Get32(info);
    if (infoSize < 40 || FileHeaderSize + infoSize > size)
        throw bad("unsupported info header");
    std::int32_t w = static_cast<std::int32_t>(Get32(info + 4));
    std::int32_t hRaw = static_cast<std::int32_t>(Get32(info + 8));
    std::uint32_t bpp = Get16(info + 14), compression = Get32(info + 16), used = Get32(info + 32);
    if (compression != 0)
        throw bad("compressed bitmaps are not supported");
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32)
        throw bad("unsupported bit depth");
    if (w < 0 || w > 1 << 16 || hRaw == INT32_MIN || std::abs(hRaw) > 1 << 16)
        throw bad("size out of range");
    bool topDown = hRaw < 0;
    int h = std::abs(hRaw);
    std::size_t paletteCount = bpp <= 8 ? (used != 0 ? used : (1u << bpp)) : 0;
    const std::uint8_t* palette = info + infoSize;
    if (paletteCount > 256 || palette + paletteCount * 4 > data + size)
        throw bad("truncated colour table");
    std::uint32_t offset = Get32(data + 10);
    std::size_t stride = ((static_cast<std::size_t>(w) * bpp + 31) / 32) * 4;
    if (offset > size || stride * static_cast<std::size_t>(h) > size - offset)
        throw bad("truncated pixel data");
    TBitmap tmp;
    tmp.SetSize(w, h);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = data + offset + stride * static_cast<std::size_t>(topDown ? y : h - 1 - y);
        std::uint8_t* out = tmp.ScanLine(y);
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* px;
            if (bpp >= 24) {
                px = row + x * (bpp / 8);
            } else {
                std::uint32_t index;
                if (bpp == 8)
                    index = row[x];
                else if (bpp == 4)
                    index = (row[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F;
                else
                    index = (row[x / 8] >> (7 - x % 8)) & 1;
                if (index >= paletteCount)
                    throw bad("colour index outside the colour table");
                px = palette + index * 4;
            }
            std::memcpy(out + x * 3, px, 3);
        }
    }
    Assign(&tmp);
}

void TBitmap::LoadFromFile(const String& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        throw EStreamError("Cannot open file '" + fileName + "'");
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LoadFromStream(bytes.data(), bytes.size());
}

}  // namespace host
