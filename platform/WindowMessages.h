#pragma once
#include "app/KivoApi.h"
#include <cstdint>

namespace Kivo {

// Window message ids and parameter conventions of the Windows platform. Our
// window layer produces these from its own events so that the input code reads
// the same messages and the same parameter packing everywhere.
enum : uint32_t {
    WM_CREATE = 0x0001,
    WM_MOVE = 0x0003,
    WM_SIZE = 0x0005,
    WM_ACTIVATE = 0x0006,
    WM_PAINT = 0x000F,
    WM_CLOSE = 0x0010,
    WM_ACTIVATEAPP = 0x001C,
    WM_NCACTIVATE = 0x0086,
    WM_KEYDOWN = 0x0100,
    WM_KEYUP = 0x0101,
    WM_CHAR = 0x0102,
    WM_SYSKEYDOWN = 0x0104,
    WM_SYSKEYUP = 0x0105,
    WM_SYSCHAR = 0x0106,
    WM_SYSCOMMAND = 0x0112,
    WM_TIMER = 0x0113,
    WM_MOUSEMOVE = 0x0200,
    WM_LBUTTONDOWN = 0x0201,
    WM_LBUTTONUP = 0x0202,
    WM_LBUTTONDBLCLK = 0x0203,
    WM_RBUTTONDOWN = 0x0204,
    WM_RBUTTONUP = 0x0205,
    WM_RBUTTONDBLCLK = 0x0206,
    WM_MBUTTONDOWN = 0x0207,
    WM_MBUTTONUP = 0x0208,
    WM_MBUTTONDBLCLK = 0x0209,
    WM_MOUSEWHEEL = 0x020A,
};

// WM_SIZE: the first parameter.
enum : uint32_t { SIZE_RESTORED = 0, SIZE_MINIMIZED = 1 };
// Mouse messages: the buttons and modifier keys held, in the first parameter.
enum : uint32_t { MK_LBUTTON = 0x1, MK_RBUTTON = 0x2, MK_SHIFT = 0x4, MK_CONTROL = 0x8, MK_MBUTTON = 0x10 };
// WM_MOUSEWHEEL: one notch of the wheel, in the high word of the first parameter.
enum : uint32_t { WHEEL_DELTA = 120 };
// WM_SYSCOMMAND commands (the low four bits are the system's own).
enum : uint32_t {
    SC_NEXTWINDOW = 0xF040,
    SC_PREVWINDOW = 0xF050,
    SC_CLOSE = 0xF060,
    SC_SCREENSAVE = 0xF140,
    SC_MONITORPOWER = 0xF170,
};
// WM_ACTIVATE: the low word of the first parameter.
enum : uint32_t { WA_INACTIVE = 0 };

// Virtual-key codes the framework itself tests.
enum : int {
    VK_BACK = 0x08,
    VK_TAB = 0x09,
    VK_RETURN = 0x0D,
    VK_SHIFT = 0x10,
    VK_CONTROL = 0x11,
    VK_MENU = 0x12,
    VK_ESCAPE = 0x1B,
    VK_SPACE = 0x20,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_F4 = 0x73,
    VK_F10 = 0x79,
};

// One entry of the input queue: the window it was for, the message id and its
// two parameters.
struct KIVO_API WindowMessage {
    void* window = nullptr; // the window it is for (not owned)
    uint32_t message = 0;   // WM_* id
    uintptr_t wParam = 0;   // first parameter, as the message defines it
    intptr_t lParam = 0;    // second parameter (a packed position for mouse messages)
};

// Packs a client position the way mouse messages carry it.
inline intptr_t MakePointParam(int x, int y)
{
    return static_cast<intptr_t>((static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16) |
                                 static_cast<uint16_t>(x));
}
// The x of a position packed by MakePointParam (signed 16 bits).
inline int ParamX(intptr_t lParam)
{
    return static_cast<int16_t>(static_cast<uint32_t>(lParam) & 0xFFFF);
}
// The y of a position packed by MakePointParam (signed 16 bits).
inline int ParamY(intptr_t lParam)
{
    return static_cast<int16_t>((static_cast<uint32_t>(lParam) >> 16) & 0xFFFF);
}

} // namespace Kivo
