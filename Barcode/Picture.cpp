// Rasterising a picture plan: rows that every step paints alike form a band, painted once and
// copied down.
#include "Picture.h"

#include "Vectors.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define TARVIK_PICTURE_VECTORS 1
#endif

namespace barcode {

using namespace host;

namespace {

// A colour as the bytes of one pixel (blue, green, red) and one spare byte.
using TPixelBytes = std::array<std::uint8_t, 4>;

TPixelBytes PixelOf(TColor color) {
    const TColor rgb = ColorToRGB(color);
    return {static_cast<std::uint8_t>((rgb >> 16) & 0xFF), static_cast<std::uint8_t>((rgb >> 8) & 0xFF),
            static_cast<std::uint8_t>(rgb & 0xFF), 0};
}

bool Covers(const TPaintStep& s, int y) { return y >= s.Rect.Top && y < s.Rect.Bottom; }

// Paints the part of one step that falls into the row `row` of a picture `width` pixels wide.
// Every pixel but the step's last is stored as four bytes, its own three and a spare one that the
// next pixel overwrites: one store instead of three.
// Writes the pixels of `count` modules (a bar where `dark` says so) from `p` on. Every pixel but
// the last is stored as four bytes, its own three and a spare one that the next pixel overwrites:
// one store instead of three. The colours and the modules are copied into locals first: the
// stores go through bytes, which may alias anything, and would have them read again each time.
template <class IsDark>
void PaintRun(std::uint8_t* p, int count, const TPixelBytes colours[2], IsDark dark) {
    std::uint32_t words[2];
    std::memcpy(&words[0], colours[0].data(), 4);
    std::memcpy(&words[1], colours[1].data(), 4);
    if (count <= 0)
        return;
    for (int i = 0; i + 1 < count; ++i, p += 3)
        std::memcpy(p, &words[dark(i) ? 1 : 0], 4);
    std::memcpy(p, &words[dark(count - 1) ? 1 : 0], 3);
}

#if TARVIK_PICTURE_VECTORS
// Sixteen pixels at a time: the modules compared with the bar's byte (`darkByte`, or for cells
// any byte but zero) give a mask byte each, spread to the three bytes of its pixel, which pick
// the bytes of the bar or the background colour.
[[gnu::target("ssse3")]] int PaintVectorsSsse3(std::uint8_t* p, int count, const std::uint8_t* modules, std::uint8_t darkByte,
                                               const TPixelBytes colours[2]) {
    if (count < 16)
        return 0;
    // The colours' bytes repeated over the 48 bytes of sixteen pixels, shuffled from the four
    // bytes of each pixel (built in registers: bytes stored one by one and read back as a
    // vector would wait for the stores).
    std::uint32_t words[2];
    std::memcpy(&words[0], colours[0].data(), 4);
    std::memcpy(&words[1], colours[1].data(), 4);
    const __m128i lightPixel = _mm_cvtsi32_si128(static_cast<int>(words[0])), darkPixel = _mm_cvtsi32_si128(static_cast<int>(words[1]));
    const __m128i phase0 = _mm_setr_epi8(0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0);
    const __m128i phase1 = _mm_setr_epi8(1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1);
    const __m128i phase2 = _mm_setr_epi8(2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2);
    const __m128i light0 = _mm_shuffle_epi8(lightPixel, phase0), light1 = _mm_shuffle_epi8(lightPixel, phase1),
                  light2 = _mm_shuffle_epi8(lightPixel, phase2);
    const __m128i dark0 = _mm_shuffle_epi8(darkPixel, phase0), dark1 = _mm_shuffle_epi8(darkPixel, phase1),
                  dark2 = _mm_shuffle_epi8(darkPixel, phase2);
    auto load = [](const std::uint8_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
    const __m128i spread0 = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
    const __m128i spread1 = _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
    const __m128i spread2 = _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
    const __m128i key = _mm_set1_epi8(static_cast<char>(darkByte));
    const bool cells = darkByte == 0;
    auto pick = [](__m128i mask, __m128i d, __m128i l) { return _mm_or_si128(_mm_and_si128(mask, d), _mm_andnot_si128(mask, l)); };
    // Sixteen at a time, the last sixteen ending at the end: the pixels they share with the ones
    // before are written again with the same bytes.
    for (int i = 0;; i = std::min(i + 16, count - 16)) {
        __m128i mask = _mm_cmpeq_epi8(load(modules + i), key);
        if (cells)
            mask = _mm_xor_si128(mask, _mm_set1_epi8(-1));
        auto* out = reinterpret_cast<__m128i*>(p + 3 * static_cast<std::ptrdiff_t>(i));
        _mm_storeu_si128(out, pick(_mm_shuffle_epi8(mask, spread0), dark0, light0));
        _mm_storeu_si128(out + 1, pick(_mm_shuffle_epi8(mask, spread1), dark1, light1));
        _mm_storeu_si128(out + 2, pick(_mm_shuffle_epi8(mask, spread2), dark2, light2));
        if (i + 16 >= count)
            break;
    }
    return count;
}
#endif

using TPaintVectors = int (*)(std::uint8_t*, int, const std::uint8_t*, std::uint8_t, const TPixelBytes[2]);

int PaintNoVectors(std::uint8_t*, int, const std::uint8_t*, std::uint8_t, const TPixelBytes[2]) { return 0; }

// Paints a run of `count` modules, a dark one where the module's byte is `darkByte` (for cells:
// is not zero), with the processor's vectors: all of them when there are sixteen or more, none
// when fewer or without the vectors; returns how many. The rest is left to PaintRun.
int PaintVectors(std::uint8_t* p, int count, const std::uint8_t* modules, std::uint8_t darkByte, const TPixelBytes colours[2]) {
    static const TPaintVectors paint = [] {
#if TARVIK_PICTURE_VECTORS
        if (WidestVectors() >= TVectors::Ssse3)
            return &PaintVectorsSsse3;
#endif
        return &PaintNoVectors;
    }();
    return paint(p, count, modules, darkByte, colours);
}

// Writes `count` pixels of one colour from `p` on: sixteen at a time as copies of a block of
// a width known here (a few moves each, where a call of memcpy per run costs more than the
// run's bytes), the rest pixel by pixel.
void FillRun(std::uint8_t* p, int count, const TPixelBytes& colour) {
    if constexpr (std::endian::native == std::endian::little) {
        // Four pixels are the three words w0 w1 w2 (bytes 0-3, 4-7, 8-11 of b0 b1 b2 b0 b1 ...),
        // made in registers: bytes stored one by one and read back as words would wait for the
        // stores.
        const std::uint32_t b0 = colour[0], b1 = colour[1], b2 = colour[2];
        const std::uint64_t w0 = b0 | b1 << 8 | b2 << 16 | b0 << 24, w1 = b1 | b2 << 8 | b0 << 16 | b1 << 24,
                            w2 = b2 | b0 << 8 | b1 << 16 | b2 << 24;
        const std::uint64_t q0 = w0 | w1 << 32, q1 = w2 | w0 << 32, q2 = w1 | w2 << 32;
#if TARVIK_PICTURE_VECTORS
        // Three stores of 16 bytes where the processor takes one store a cycle: a bearer bar or a
        // caption band is hundreds of pixels of one colour.
        const __m128i v0 = _mm_set_epi64x(static_cast<long long>(q1), static_cast<long long>(q0)),
                      v1 = _mm_set_epi64x(static_cast<long long>(q0), static_cast<long long>(q2)),
                      v2 = _mm_set_epi64x(static_cast<long long>(q2), static_cast<long long>(q1));
        auto block = [&](std::uint8_t* at) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v0);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 16), v1);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 32), v2);
        };
#else
        auto block = [&](std::uint8_t* at) {
            std::memcpy(at, &q0, 8);
            std::memcpy(at + 8, &q1, 8);
            std::memcpy(at + 16, &q2, 8);
            std::memcpy(at + 24, &q0, 8);
            std::memcpy(at + 32, &q1, 8);
            std::memcpy(at + 40, &q2, 8);
        };
#endif
        if (count >= 16) {
            // Sixteen pixels a block, the last block ending at the end (overlapping the one
            // before it, with the same bytes).
            std::uint8_t* const end = p + 3 * static_cast<std::ptrdiff_t>(count);
            for (; count >= 16; count -= 16, p += 48)
                block(p);
            if (count > 0)
                block(end - 48);
            return;
        }
        // Four pixels a store of 8 bytes and one of 4, the last four ending at the end as above
        // (a quiet zone, a bearer bar's end); fewer than four pixel by pixel, from registers.
        if (count >= 4) {
            std::uint8_t* const end = p + 3 * static_cast<std::ptrdiff_t>(count);
            for (; count >= 4; count -= 4, p += 12) {
                std::memcpy(p, &q0, 8);
                std::memcpy(p + 8, &w2, 4);
            }
            if (count > 0) {
                std::memcpy(end - 12, &q0, 8);
                std::memcpy(end - 4, &w2, 4);
            }
            return;
        }
        const auto c0 = static_cast<std::uint8_t>(b0), c1 = static_cast<std::uint8_t>(b1), c2 = static_cast<std::uint8_t>(b2);
        for (; count > 0; --count, p += 3) {
            p[0] = c0;
            p[1] = c1;
            p[2] = c2;
        }
        return;
    }
    for (; count > 0; --count, p += 3)
        std::memcpy(p, colour.data(), 3);
}

// Paints the part of one step that falls into the row `row` of a picture `width` pixels wide.
void PaintStep(const TPaintStep& s, std::uint8_t* row, int width, const TPixelBytes colours[2]) {
    const int left = std::max(s.Rect.Left, 0), right = std::min(s.Rect.Right, width);
    if (left >= right)
        return;
    std::uint8_t* p = row + 3 * static_cast<std::ptrdiff_t>(left);
    const int count = right - left;
    switch (s.Kind) {
    case TPaintKind::Modules: {
        // Indexed by "is a bar": bars and spaces follow each other at random, and a table costs
        // no branch that the processor would mispredict at every other module.
        const char* modules = s.Modules.data() + (left - s.Rect.Left);
        const int done = PaintVectors(p, count, reinterpret_cast<const std::uint8_t*>(modules), 'B', colours);
        PaintRun(p + 3 * static_cast<std::ptrdiff_t>(done), count - done, colours,
                 [modules = modules + done](int i) { return modules[i] == 'B'; });
        break;
    }
    case TPaintKind::Cells: {
        const std::uint8_t* cells = s.Cells + (left - s.Rect.Left);
        const int done = PaintVectors(p, count, cells, 0, colours);
        PaintRun(p + 3 * static_cast<std::ptrdiff_t>(done), count - done, colours,
                 [cells = cells + done](int i) { return cells[i] != 0; });
        break;
    }
    case TPaintKind::Dark:
    case TPaintKind::Light:
    case TPaintKind::TextCell: {
        FillRun(p, count, colours[s.Kind == TPaintKind::Dark ? 1 : 0]);
        break;
    }
    }
}

// Copies the row at `first` (`stride` bytes) into the `rows` rows below it.
using TRowCopy = void (*)(std::uint8_t* first, std::size_t stride, std::size_t rows);

// Each copy taking all the rows done so far: about log2(rows) large copies instead of one per
// row (a call of memcpy per row costs more than its bytes).
void CopyRowDoubling(std::uint8_t* first, std::size_t stride, std::size_t rows) {
    for (std::size_t done = 1; done <= rows;) {
        const std::size_t count = std::min(done, rows + 1 - done);
        std::memcpy(first + done * stride, first, count * stride);
        done += count;
    }
}

#if TARVIK_PICTURE_VECTORS
// The row is read from the nearest cache, where it stays, and stored a vector at a time: about
// what writing the bytes costs. The last vector of a row ends at its end and may overlap the one
// before it, which it writes again with the same bytes. Rows narrower than a vector go by
// doubling.
// `length` bytes (at least a vector's) from `from` to `to`, a vector at a time, the last one
// ending at the end.
// The stores between the first and the last are aligned to the vector: a store across two cache
// lines costs two, and rows of most widths start anywhere in a line.
[[gnu::target("avx512f")]] inline void CopyBytesAvx512(std::uint8_t* to, const std::uint8_t* from, std::size_t length) {
    constexpr std::size_t n = sizeof(__m512i);
    const std::size_t last = length - n;
    _mm512_storeu_si512(to, _mm512_loadu_si512(from));
    const std::size_t aligned = n - (reinterpret_cast<std::uintptr_t>(to) & (n - 1));
    for (std::size_t x = aligned; x < last; x += n)
        _mm512_store_si512(to + x, _mm512_loadu_si512(from + x));
    _mm512_storeu_si512(to + last, _mm512_loadu_si512(from + last));
}

[[gnu::target("avx512f")]] void CopyRowAvx512(std::uint8_t* first, std::size_t stride, std::size_t rows) {
    constexpr std::size_t n = sizeof(__m512i);
    if (stride < n) {
        CopyRowDoubling(first, stride, rows);
        return;
    }
    // The first rows one by one, then those rows together as one run of bytes, again and again:
    // a row's last vector overlaps the one before it, and a run of eight rows wastes less of its
    // vectors that way than each row does.
    constexpr std::size_t Block = 8;
    const std::size_t block = std::min(rows + 1, Block);
    for (std::size_t y = 1; y < block; ++y)
        CopyBytesAvx512(first + y * stride, first, stride);
    for (std::size_t y = block; y <= rows; y += block)
        CopyBytesAvx512(first + y * stride, first, std::min(block, rows + 1 - y) * stride);
}

[[gnu::target("avx2")]] void CopyRowAvx2(std::uint8_t* first, std::size_t stride, std::size_t rows) {
    constexpr std::size_t n = sizeof(__m256i);
    if (stride < n) {
        CopyRowDoubling(first, stride, rows);
        return;
    }
    const std::size_t last = stride - n;
    const auto* from = reinterpret_cast<const __m256i*>(first);
    for (std::size_t y = 1; y <= rows; ++y) {
        auto* row = reinterpret_cast<__m256i*>(first + y * stride);
        for (std::size_t x = 0; x < last; x += n)
            _mm256_storeu_si256(row + x / n, _mm256_loadu_si256(from + x / n));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(first + y * stride + last),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first + last)));
    }
}
#endif

// The widest copy the processor has, chosen once.
TRowCopy RowCopy() {
    static const TRowCopy copy = [] {
#if TARVIK_PICTURE_VECTORS
        if (WidestVectors() >= TVectors::Avx512)
            return &CopyRowAvx512;
        if (WidestVectors() >= TVectors::Avx2)
            return &CopyRowAvx2;
#endif
        return &CopyRowDoubling;
    }();
    return copy;
}

}  // namespace

void CollectBandBoundaries(const TPicturePlan& plan, std::vector<int>& boundaries) {
    boundaries.clear();
    boundaries.push_back(0);
    // Kept sorted and unique as the rows come: a matrix's rows come in order, each one past the
    // last, and a linear symbol's steps have a handful of rows between them.
    for (const TPaintStep& s : plan.Steps)
        for (int y : {s.Rect.Top, s.Rect.Bottom}) {
            if (y <= 0 || y >= plan.Height)
                continue;
            if (y > boundaries.back()) {
                boundaries.push_back(y);
                continue;
            }
            auto at = boundaries.end();
            while (*(at - 1) > y)
                --at;
            if (*(at - 1) != y)
                boundaries.insert(at, y);
        }
    if (plan.Height > 0)
        boundaries.push_back(plan.Height);
}

bool PlanDarkAt(const TPicturePlan& plan, int x, int y) {
    bool dark = false;
    for (const TPaintStep& s : plan.Steps) {
        if (!Covers(s, y) || x < s.Rect.Left || x >= s.Rect.Right)
            continue;
        switch (s.Kind) {
        case TPaintKind::Modules: dark = s.Modules[static_cast<std::size_t>(x - s.Rect.Left)] == 'B'; break;
        case TPaintKind::Cells: dark = s.Cells[x - s.Rect.Left] != 0; break;
        case TPaintKind::Dark: dark = true; break;
        case TPaintKind::Light:
        case TPaintKind::TextCell: dark = false; break;
        }
    }
    return dark;
}

void RasterisePlan(const TPicturePlan& plan, TBitmap& bitmap, TColor barColor, TColor spaceColor, std::vector<int>& scratch) {
    if (bitmap.Empty())
        return;
    const TPixelBytes colours[2] = {PixelOf(spaceColor), PixelOf(barColor)};
    const int width = bitmap.Width();
    const auto stride = static_cast<std::size_t>(bitmap.Stride());
    const TRowCopy copy = RowCopy();
    // A picture of one band (a linear symbol without its caption): its top row, copied down.
    if (std::all_of(plan.Steps.begin(), plan.Steps.end(),
                    [&](const TPaintStep& s) { return s.Rect.Top <= 0 && s.Rect.Bottom >= plan.Height && s.Kind != TPaintKind::TextCell; })) {
        std::uint8_t* top = bitmap.ScanLine(0);
        for (const TPaintStep& s : plan.Steps)
            PaintStep(s, top, width, colours);
        if (bitmap.Height() > 1)
            copy(top, stride, static_cast<std::size_t>(bitmap.Height() - 1));
        return;
    }
    CollectBandBoundaries(plan, scratch);
    // The band boundaries, then for each band the first step that paints it: the last of the
    // one-colour steps that cover it from side to side (a caption's band, a bearer bar), before
    // which nothing painted there would show; then the colour the band has been painted in
    // alone since, while it has (a bearer box's ends over its bar are not painted again).
    const std::size_t boundaries = scratch.size(), bands = boundaries - 1;
    scratch.resize(boundaries + 2 * bands, 0);
    const auto bandsEnd = scratch.begin() + static_cast<std::ptrdiff_t>(boundaries);
    int* firstStep = scratch.data() + boundaries;
    int* onlyKind = firstStep + bands;  // a TPaintKind + 1 while the band is one colour, else 0
    auto bandsOf = [&](const TPaintStep& s) {
        const auto first = std::lower_bound(scratch.begin(), bandsEnd, std::max(s.Rect.Top, 0));
        auto last = first;
        while (last + 1 < bandsEnd && *last < s.Rect.Bottom)
            ++last;
        return std::pair(static_cast<std::size_t>(first - scratch.begin()), static_cast<std::size_t>(last - scratch.begin()));
    };
    for (std::size_t k = 0; k < plan.Steps.size(); ++k) {
        const TPaintStep& s = plan.Steps[k];
        if ((s.Kind == TPaintKind::Dark || s.Kind == TPaintKind::Light) && s.Rect.Left <= 0 && s.Rect.Right >= width) {
            const auto [from, to] = bandsOf(s);
            for (std::size_t b = from; b < to; ++b) {
                firstStep[b] = static_cast<int>(k);
                onlyKind[b] = static_cast<int>(s.Kind) + 1;
            }
        }
    }
    // Each step paints the first row of every band it covers, in the plan's order, so a later
    // step paints over an earlier one as it would pixel by pixel; a step meets only its own bands
    // (a matrix row one), not all of them.
    for (std::size_t k = 0; k < plan.Steps.size(); ++k) {
        const TPaintStep& s = plan.Steps[k];
        // The canvas paints a text's cell as it draws the text.
        if (s.Kind == TPaintKind::TextCell)
            continue;
        const auto [from, to] = bandsOf(s);
        for (std::size_t b = from; b < to; ++b) {
            if (static_cast<int>(k) < firstStep[b])
                continue;
            if (static_cast<int>(k) > firstStep[b]) {
                if (onlyKind[b] == static_cast<int>(s.Kind) + 1)
                    continue;  // its colour is there already
                onlyKind[b] = 0;
            }
            PaintStep(s, bitmap.ScanLine(scratch[b]), width, colours);
        }
    }
    // Copies each band's first row into the rows below it.
    for (std::size_t i = 0; i < bands; ++i)
        if (scratch[i + 1] - scratch[i] > 1)
            copy(bitmap.ScanLine(scratch[i]), stride, static_cast<std::size_t>(scratch[i + 1] - scratch[i] - 1));
}

}  // namespace barcode
