// The photograph on the window's image display: shown whole when it is larger than the display.

#include "gui/win.h"

namespace facefinder
{
namespace
{
// dlib's image_display draws the photograph inside the border of its default style.
constexpr long display_border_px = 2;

// The display's zoom as fit_view steps it.
class zoom_view
{
public:
    explicit zoom_view(dlib::image_display& display_) : display(display_) {}

    view_extent shown() const
    {
        const dlib::rectangle on_screen = display.get_image_display_rect();
        return {static_cast<long>(on_screen.width()), static_cast<long>(on_screen.height())};
    }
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
}

void win::refit_photo()
{
    if (zoom_view(display).shown() == fitted_size)
        fit_photo();
}
} // namespace facefinder
