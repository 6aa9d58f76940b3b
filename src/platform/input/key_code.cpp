/*
 * Translates between key codes and their spelled names through one table indexed by the code's
 * numeric value. The table is built on first use: runs of consecutive codes such as letters and
 * function keys are generated, the rest come from a written-out list. Lookup by code is a single
 * index, while lookup by name walks the table comparing letters without regard to case. Both
 * directions read the same table, so a name given out for a code also parses back to it.
 */
#include "platform/input/key_code.h"

#include <array>
#include <string>

namespace engine {
namespace {

using NameTable = std::array<std::string, kKeyCodeCount>;

// Relies on the enumerators from `first` onward being consecutive and in this order; reordering
// KeyCode would silently shift the names. A non-zero firstChar counts in letters, otherwise a
// number follows the prefix: for F1 with firstNumber 1, i = 9 gives "F10".
void nameRun(NameTable& t, KeyCode first, int count, const std::string& prefix, char firstChar, int firstNumber) {
  for (int i = 0; i < count; ++i) {
    std::string n = prefix;
    if (firstChar) n += char(firstChar + i);
    else n += std::to_string(firstNumber + i);
    t[size_t(int(first) + i)] = n;
  }
}

const NameTable& names() {
  // A function-local static is built once, even if threads race to the first call, and views into
  // its strings stay valid while the program runs.
  static const NameTable table = [] {
    NameTable t;
    nameRun(t, KeyCode::A, 26, "", 'A', 0);
    nameRun(t, KeyCode::Alpha0, 10, "Alpha", 0, 0);
    nameRun(t, KeyCode::F1, 12, "F", 0, 1);
    nameRun(t, KeyCode::Keypad0, 10, "Keypad", 0, 0);
    nameRun(t, KeyCode::Mouse0, 3, "Mouse", 0, 0);
    const std::pair<KeyCode, const char*> named[] = {
        {KeyCode::Escape, "Escape"}, {KeyCode::Return, "Return"}, {KeyCode::Space, "Space"},
        {KeyCode::Tab, "Tab"}, {KeyCode::Backspace, "Backspace"}, {KeyCode::Delete, "Delete"},
        {KeyCode::Insert, "Insert"}, {KeyCode::Home, "Home"}, {KeyCode::End, "End"},
        {KeyCode::PageUp, "PageUp"}, {KeyCode::PageDown, "PageDown"}, {KeyCode::UpArrow, "UpArrow"},
        {KeyCode::DownArrow, "DownArrow"}, {KeyCode::LeftArrow, "LeftArrow"}, {KeyCode::RightArrow, "RightArrow"},
        {KeyCode::LeftShift, "LeftShift"}, {KeyCode::RightShift, "RightShift"},
        {KeyCode::LeftControl, "LeftControl"}, {KeyCode::RightControl, "RightControl"},
        {KeyCode::LeftAlt, "LeftAlt"}, {KeyCode::RightAlt, "RightAlt"},
        {KeyCode::LeftCommand, "LeftCommand"}, {KeyCode::RightCommand, "RightCommand"},
        {KeyCode::Print, "Print"}, {KeyCode::Pause, "Pause"}, {KeyCode::ScrollLock, "ScrollLock"},
        {KeyCode::CapsLock, "CapsLock"}, {KeyCode::Numlock, "Numlock"}, {KeyCode::Minus, "Minus"},
        {KeyCode::Equals, "Equals"}, {KeyCode::LeftBracket, "LeftBracket"}, {KeyCode::RightBracket, "RightBracket"},
        {KeyCode::Backslash, "Backslash"}, {KeyCode::Semicolon, "Semicolon"}, {KeyCode::Quote, "Quote"},
        {KeyCode::Comma, "Comma"}, {KeyCode::Period, "Period"}, {KeyCode::Slash, "Slash"},
        {KeyCode::BackQuote, "BackQuote"}, {KeyCode::KeypadEnter, "KeypadEnter"},
        {KeyCode::KeypadPlus, "KeypadPlus"}, {KeyCode::KeypadMinus, "KeypadMinus"},
        {KeyCode::KeypadMultiply, "KeypadMultiply"}, {KeyCode::KeypadDivide, "KeypadDivide"},
        {KeyCode::KeypadPeriod, "KeypadPeriod"}, {KeyCode::GamepadA, "GamepadA"}, {KeyCode::GamepadB, "GamepadB"},
        {KeyCode::GamepadX, "GamepadX"}, {KeyCode::GamepadY, "GamepadY"}, {KeyCode::GamepadBack, "GamepadBack"},
        {KeyCode::GamepadGuide, "GamepadGuide"}, {KeyCode::GamepadStart, "GamepadStart"},
        {KeyCode::GamepadLeftStick, "GamepadLeftStick"}, {KeyCode::GamepadRightStick, "GamepadRightStick"},
        {KeyCode::GamepadLeftShoulder, "GamepadLeftShoulder"},
        {KeyCode::GamepadRightShoulder, "GamepadRightShoulder"}, {KeyCode::GamepadDpadUp, "GamepadDpadUp"},
        {KeyCode::GamepadDpadDown, "GamepadDpadDown"}, {KeyCode::GamepadDpadLeft, "GamepadDpadLeft"},
        {KeyCode::GamepadDpadRight, "GamepadDpadRight"},
    };
    for (const auto& [k, n] : named) t[size_t(k)] = n;
    return t;
  }();
  return table;
}

// Folds ASCII letters only, independent of locale; other bytes must match exactly.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::optional<KeyCode> keyCodeFromName(std::string_view name) {
  const NameTable& t = names();
  for (int i = 1; i < kKeyCodeCount; ++i) {
    // A code added to the enum without a name leaves an empty string here, which an empty input
    // would otherwise match.
    if (!t[size_t(i)].empty() && equalsIgnoringCase(t[size_t(i)], name)) return KeyCode(i);
  }
  return std::nullopt;
}

std::string_view keyCodeName(KeyCode key) {
  int i = int(key);
  // Rejects out-of-range casts too, before the value becomes an index.
  if (i <= 0 || i >= kKeyCodeCount) return {};
  return names()[size_t(i)];
}

}  // namespace engine
