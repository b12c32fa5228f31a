// The widest vector instructions the pictures and the QR Code masks are made with: what the
// processor has, capped by the environment's TARVIK_VECTORS (none, ssse3, avx2 or avx512) for a
// machine or an emulator whose vectors are not to be trusted. Every level makes the same bytes.
#pragma once

namespace barcode {

enum class TVectors { None, Ssse3, Avx2, Avx512 };

// Chosen once, on first use.
TVectors WidestVectors();

}  // namespace barcode
