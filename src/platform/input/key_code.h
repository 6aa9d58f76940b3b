#pragma once
// Keys, mouse buttons and gamepad buttons by one code, so that "any key",
// single-key queries and scripted presses treat them alike. Letter keys are the
// letter printed on the key (the layout's keycode, not the physical position).
#include <cstdint>
#include <optional>
#include <string_view>

namespace engine {

enum class KeyCode : uint8_t {
  None,
  A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  Alpha0, Alpha1, Alpha2, Alpha3, Alpha4, Alpha5, Alpha6, Alpha7, Alpha8, Alpha9,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Escape, Return, Space, Tab, Backspace, Delete, Insert, Home, End, PageUp, PageDown,
  UpArrow, DownArrow, LeftArrow, RightArrow,
  LeftShift, RightShift, LeftControl, RightControl, LeftAlt, RightAlt, LeftCommand, RightCommand,
  Print, Pause, ScrollLock, CapsLock, Numlock,
  Minus, Equals, LeftBracket, RightBracket, Backslash, Semicolon, Quote, Comma, Period, Slash, BackQuote,
  Keypad0, Keypad1, Keypad2, Keypad3, Keypad4, Keypad5, Keypad6, Keypad7, Keypad8, Keypad9,
  KeypadEnter, KeypadPlus, KeypadMinus, KeypadMultiply, KeypadDivide, KeypadPeriod,
  Mouse0, Mouse1, Mouse2,  // left, right, middle
  GamepadA, GamepadB, GamepadX, GamepadY, GamepadBack, GamepadGuide, GamepadStart,
  GamepadLeftStick, GamepadRightStick, GamepadLeftShoulder, GamepadRightShoulder,
  GamepadDpadUp, GamepadDpadDown, GamepadDpadLeft, GamepadDpadRight,
  Count,
};

inline constexpr int kKeyCodeCount = int(KeyCode::Count);

// "J", "Escape", "F1", "LeftAlt", "Mouse0", "GamepadA"; case does not matter.
// None and Count have no name and never parse.
std::optional<KeyCode> keyCodeFromName(std::string_view name);
std::string_view keyCodeName(KeyCode key);  // "" for None and Count

}  // namespace engine
