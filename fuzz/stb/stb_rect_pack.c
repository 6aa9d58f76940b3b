// Built into the fuzz binaries in place of the system library, so that
// coverage and AddressSanitizer see inside the decoder.
#define STB_RECT_PACK_IMPLEMENTATION
#include <stb_rect_pack.h>
