// The browser has no native stack to walk: crash reports there carry no
// backtrace (the browser's console shows the WebAssembly one).
#pragma once
inline int backtrace(void** /*frames*/, int /*size*/) { return 0; }
inline void backtrace_symbols_fd(void* const* /*frames*/, int /*size*/, int /*fd*/) {}
