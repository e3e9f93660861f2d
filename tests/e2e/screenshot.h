#pragma once
// An X window's own pixels, alpha included. Kept apart from the tests
// because X11's headers clash with the test framework's names.

#include <array>
#include <filesystem>
#include <memory>
#include <optional>

class WindowShot {
public:
    // Nothing when the window cannot be read.
    static std::optional<WindowShot> take(unsigned long x_window);

    // Red, green, blue, alpha of one pixel.
    std::array<int, 4> at(int x, int y) const;
    bool save_png(const std::filesystem::path& file) const;

private:
    struct Pixels;
    explicit WindowShot(std::shared_ptr<Pixels> pixels) : pixels_(std::move(pixels)) {}
    std::shared_ptr<Pixels> pixels_;
};
