// Built into the fuzz binaries in place of the system library, so that
// coverage and AddressSanitizer see inside the decoder.
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
