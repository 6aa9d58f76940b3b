// Built into the fuzz binaries in place of the system library, so that
// coverage and AddressSanitizer see inside the decoder. The rectangle packer
// comes first, as in the system library: without it the font packer falls
// back to a simpler one of its own.
#include <stb_rect_pack.h>
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>
