#include "screenshot.h"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>

struct WindowShot::Pixels {
    explicit Pixels(GdkPixbuf* p) : pixbuf(p) {}
    ~Pixels() { g_object_unref(pixbuf); }
    Pixels(const Pixels&) = delete;
    Pixels& operator=(const Pixels&) = delete;
    GdkPixbuf* pixbuf;
};

std::optional<WindowShot> WindowShot::take(unsigned long x_window) {
    if (!gdk_init_check(nullptr, nullptr)) return std::nullopt;
    GdkWindow* window = gdk_x11_window_foreign_new_for_display(gdk_display_get_default(), x_window);
    if (!window) return std::nullopt;
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window),
                                                   gdk_window_get_height(window));
    g_object_unref(window);
    if (!pixbuf) return std::nullopt;
    return WindowShot(std::make_shared<Pixels>(pixbuf));
}

std::array<int, 4> WindowShot::at(int x, int y) const {
    GdkPixbuf* p = pixels_->pixbuf;
    if (x < 0 || y < 0 || x >= gdk_pixbuf_get_width(p) || y >= gdk_pixbuf_get_height(p))
        return {-1, -1, -1, -1};
    const guchar* row = gdk_pixbuf_get_pixels(p) + y * gdk_pixbuf_get_rowstride(p);
    const int channels = gdk_pixbuf_get_n_channels(p);
    const guchar* px = row + x * channels;
    return {px[0], px[1], px[2], channels == 4 ? px[3] : 255};
}

bool WindowShot::save_png(const std::filesystem::path& file) const {
    return gdk_pixbuf_save(pixels_->pixbuf, file.c_str(), "png", nullptr, nullptr);
}
