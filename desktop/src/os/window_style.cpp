#include "os/window_style.h"

#include <GLFW/glfw3.h>

#include "os/x11/window_hints.h"

namespace os {

namespace {

// The length of UTF-8 text in UTF-16 units; a byte that starts no sequence
// counts as one unit.
std::size_t utf16_units(std::string_view text) {
    std::size_t units = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) == 0x80) continue;  // a continuation byte
        units += c >= 0xF0 ? 2 : 1;        // four-byte sequences take a surrogate pair
    }
    return units;
}

}  // namespace

GLFWwindow* find_own_window(const WindowSystem& system, std::string_view title) {
    if (utf16_units(title) > kLongestFoundTitle) return nullptr;
    for (const WindowSystem::OwnWindow& w : system.own_windows())
        if (w.title == title) return w.window;
    return nullptr;
}

bool style_borderless_window(const WindowSystem& system, std::string_view title) {
    GLFWwindow* window = find_own_window(system, title);
    if (window == nullptr) return false;
    glfwSetWindowAttrib(window, GLFW_DECORATED, GLFW_FALSE);
    return true;
}

bool style_tool_window(const WindowSystem& system, std::string_view title, bool activate) {
    GLFWwindow* window = find_own_window(system, title);
    if (window == nullptr) return false;
    glfwSetWindowAttrib(window, GLFW_DECORATED, GLFW_FALSE);
    if (!activate) glfwSetWindowAttrib(window, GLFW_FOCUS_ON_SHOW, GLFW_FALSE);
    x11_hints::make_tool_window(window, !activate);
    return true;
}

}  // namespace os
