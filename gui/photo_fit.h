#pragma once

namespace facefinder
{
// dlib's image_display draws the photograph inside the border of its default style.
constexpr long display_border_px = 2;

// Fitting a photograph into the image display with the display's own zoom steps (the ones Ctrl +
// mouse wheel takes), so the boxes, which stay in photograph pixels, are drawn where the faces are.
// Kept free of the widget so a table of cases tests it.

struct view_extent
{
    long width = 0;
    long height = 0;

    bool operator==(const view_extent& other) const { return width == other.width && height == other.height; }
};

// Whether `shown` lies within `area` in both directions.
bool fits_in(view_extent shown, view_extent area);

// The zoom of a view that shows a photograph of `photo` pixels at `shown` pixels, as the display's
// steps make it: whole numbers, `in` times larger or `out` times smaller (both 1 at 1:1, and for
// no photograph). `shown` is `photo` times `in`, or `photo` divided by `out` and truncated; far
// out, where steps next to each other show the same size, the smallest of them.
struct view_zoom
{
    long in = 1;
    long out = 1;
};
view_zoom zoom_of(view_extent photo, view_extent shown);

// The zoom in percent, rounded to the nearest: 100 * in, or 100 / out (33 for a third).
long zoom_percent(view_zoom zoom);

namespace impl
{
// Takes `zoom` steps while `holds` the view's shown size, stopping at a step that changes nothing,
// so no view can keep it turning.
template <typename view_type, typename condition>
void zoom_while(view_type& view, void (view_type::*zoom)(), condition holds)
{
    for (view_extent before = view.shown(); holds(before); before = view.shown())
    {
        (view.*zoom)();
        if (view.shown() == before)
            return;
    }
}
} // namespace impl

// Brings `view` to the largest of its zoom steps, 1:1 at most, at which the whole of a photograph
// of `photo` pixels fits in `area`; to its smallest step when none fits.
//   requires: view_type has shown() (the photograph's size on screen at the present zoom, `photo`
//             at 1:1), zoom_in() and zoom_out() (one step each; a step the view cannot take leaves
//             shown() as it was).
template <typename view_type> void fit_view(view_type& view, view_extent photo, view_extent area)
{
    // Back to 1:1 first, from either side, then down until the photograph fits.
    impl::zoom_while(view, &view_type::zoom_out,
                     [photo](view_extent shown) { return !fits_in(shown, photo); });
    impl::zoom_while(view, &view_type::zoom_in,
                     [photo](view_extent shown) { return !fits_in(photo, shown); });
    impl::zoom_while(view, &view_type::zoom_out, [area](view_extent shown) { return !fits_in(shown, area); });
}
} // namespace facefinder
