// The photograph on the window's image display: shown whole when it is larger than the display,
// zoomed by the user, and the zoom shown at the right end of the check boxes' row.

#include "gui/win.h"

#include <string>

namespace facefinder
{
namespace
{
constexpr long zoom_right_margin_px = 5;

// The photograph's size on the display, at its present zoom.
view_extent shown_size(const dlib::image_display& display)
{
    const dlib::rectangle on_screen = display.get_image_display_rect();
    return {static_cast<long>(on_screen.width()), static_cast<long>(on_screen.height())};
}

// The display's zoom as fit_view steps it.
class zoom_view
{
public:
    explicit zoom_view(dlib::image_display& display_) : display(display_) {}

    view_extent shown() const { return shown_size(display); }
    void zoom_in() { display.zoom_in(); }
    void zoom_out() { display.zoom_out(); }

private:
    dlib::image_display& display;
};
} // namespace

void win::show_photo(const dlib::array2d<dlib::rgb_pixel>& photo)
{
    display.set_image(photo);
    photo_size = {photo.nc(), photo.nr()};
    fit_photo();
}

void win::fit_photo()
{
    zoom_view view(display);
    fit_view(view, photo_size,
             {static_cast<long>(display.width()) - 2 * display_border_px,
              static_cast<long>(display.height()) - 2 * display_border_px});
    fitted_size = view.shown();
    show_zoom();
}

void win::refit_photo()
{
    if (zoom_view(display).shown() == fitted_size)
        fit_photo();
}

void win::zoom_by(void (dlib::image_display::*step)())
{
    (display.*step)();
    show_zoom();
}

void win::zoom_actual_size()
{
    zoom_view view(display);
    fit_view(view, photo_size, photo_size);
    show_zoom();
}

view_zoom win::display_zoom() const
{
    return zoom_of(photo_size, shown_size(display));
}

void win::show_zoom()
{
    const std::string text = photo_size.width > 0 ? std::to_string(zoom_percent(display_zoom())) + " %" : "";
    lbl_zoom.set_text(text);
    unsigned long width = 0;
    unsigned long height = 0;
    get_size(width, height);
    const long left = static_cast<long>(width) - zoom_right_margin_px - static_cast<long>(lbl_zoom.width());
    lbl_zoom.set_pos(left, cb_small.top());
    // A window too narrow for it leaves it out rather than over the check boxes.
    if (left > cb_very_small.right() + zoom_right_margin_px)
        lbl_zoom.show();
    else
        lbl_zoom.hide();
}
} // namespace facefinder
