/* The X11 clipboard module, libtarvik-x11clip.so. The host loads it the first time a program
   copies a picture and calls the one entry point below through a plain C interface, so the
   module depends on no host flavour. */
#ifndef TARVIK_X11CLIP_H
#define TARVIK_X11CLIP_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TARVIK_X11CLIP_OFFER_PICTURE "tarvik_x11clip_offer_picture"

/* Puts a picture on the CLIPBOARD selection of the display named by DISPLAY. `bmp` holds the
   Windows bitmap file of the picture (offered as image/bmp exactly as given); `pixels` holds the
   same picture as `height` rows of `width` 24-bit pixels, bytes blue, green, red, the top row
   first and each row `stride` bytes after the one above it, stride >= 3 * width (offered as
   image/png; a picture without pixels offers no PNG). A small owner process serves the selection until another program takes it, so the
   picture stays pasteable after the calling program has ended.

   Returns 0 once the owner process holds the selection. Otherwise returns -1, leaves no process
   behind and writes the reason, NUL-terminated, into `error` (up to `error_size` bytes). */
typedef int (*tarvik_x11clip_offer_picture_fn)(const unsigned char* bmp, size_t bmp_size,
                                                const unsigned char* pixels, int width, int height,
                                                ptrdiff_t stride, char* error, size_t error_size);

int tarvik_x11clip_offer_picture(const unsigned char* bmp, size_t bmp_size,
                                 const unsigned char* pixels, int width, int height,
                                 ptrdiff_t stride, char* error, size_t error_size);

#ifdef __cplusplus
}
#endif

#endif
