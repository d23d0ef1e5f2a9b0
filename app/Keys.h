#pragma once

namespace Kivo {

// Plain names for the key codes that KeyDown and KeyUp carry and that
// IsKeyDown takes. The codes are the Windows virtual-key numbers the
// framework keeps on every platform (VK_LEFT and friends in
// <kivo/platform/WindowMessages.h> are the same numbers), so
// `key == Key::Left` and `key == VK_LEFT` mean the same. Letters and digits
// are their upper-case ASCII codes whatever the shift state; the typed
// character arrives separately in KeyChar.
namespace Key {
// A key code: the number KeyDown, KeyUp and IsKeyDown use.
enum Code : int {
    Backspace = 0x08,
    Tab = 0x09,
    Return = 0x0D,
    Enter = Return,
    Shift = 0x10,
    Control = 0x11,
    Alt = 0x12,
    Pause = 0x13,
    CapsLock = 0x14,
    Escape = 0x1B,
    Space = 0x20,
    PageUp = 0x21,
    PageDown = 0x22,
    End = 0x23,
    Home = 0x24,
    Left = 0x25,
    Up = 0x26,
    Right = 0x27,
    Down = 0x28,
    Insert = 0x2D,
    Delete = 0x2E,
    Num0 = '0', Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9,
    A = 'A', B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Keypad0 = 0x60, Keypad1, Keypad2, Keypad3, Keypad4, Keypad5, Keypad6, Keypad7, Keypad8, Keypad9,
    KeypadMultiply = 0x6A,
    KeypadAdd = 0x6B,
    KeypadSubtract = 0x6D,
    KeypadDecimal = 0x6E,
    KeypadDivide = 0x6F,
    F1 = 0x70, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    Semicolon = 0xBA,
    Equals = 0xBB,
    Comma = 0xBC,
    Minus = 0xBD,
    Period = 0xBE,
    Slash = 0xBF,
};
} // namespace Key

// Plain names for the click codes of Widget::MouseDown and MouseUp. A
// double click comes as its own code; MouseUp carries the single-click code.
namespace MouseButton {
// A click code: the number MouseDown and MouseUp carry.
enum Code : int {
    Left = 1,
    LeftDouble = 2,
    Middle = 3,
    Right = -1,
    RightDouble = -2,
};
} // namespace MouseButton

} // namespace Kivo
