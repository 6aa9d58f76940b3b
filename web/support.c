// What the browser build links in place of the desktop's system libraries:
// the stb implementations (Debian ships them compiled, emscripten does not),
// and the POSIX calls a browser cannot make, which fail as unsupported.
#include <errno.h>
#include <signal.h>
#include <spawn.h>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_image.h>
#include <stb_image_write.h>
#include <stb_truetype.h>

// No other program can be started from a page.
int posix_spawnp(pid_t* pid, const char* file, const posix_spawn_file_actions_t* actions,
                 const posix_spawnattr_t* attr, char* const argv[], char* const envp[]) {
  (void)pid, (void)file, (void)actions, (void)attr, (void)argv, (void)envp;
  return ENOSYS;
}

// Signals have no alternate stack in WebAssembly.
int sigaltstack(const stack_t* ss, stack_t* old) {
  (void)ss, (void)old;
  errno = ENOSYS;
  return -1;
}
