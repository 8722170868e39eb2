#include "gui/mnemonic_check_box.h"

#include <algorithm>

namespace facefinder
{
namespace
{
// Where dlib's check box style puts its caption: after the box, centred in height for small fonts.
constexpr long caption_left_px = 16;
constexpr unsigned long box_side_px = 13;
// Blue, not the caption's black: the caption's rows have no room left below the descenders, and a
// black line there would run into them (and read as part of the letters to a text reader).
const dlib::rgb_pixel underline_color(0, 0, 224);
} // namespace

void mnemonic_check_box_style::draw_toggle_button(const dlib::canvas& c, const dlib::rectangle& rect,
                                                  const bool enabled, const dlib::font& mfont,
                                                  const long lastx, const long lasty,
                                                  const dlib::ustring& name, const bool is_depressed,
                                                  const bool is_checked) const
{
    toggle_button_style_check_box::draw_toggle_button(c, rect, enabled, mfont, lastx, lasty, name,
                                                      is_depressed, is_checked);
    const std::size_t at = name.find(static_cast<dlib::unichar>(letter));
    if (at == dlib::ustring::npos)
        return;
    const long padding =
        mfont.height() < box_side_px ? (static_cast<long>(rect.height()) - mfont.height()) / 2 : 0;
    unsigned long before = 0;
    unsigned long through = 0;
    unsigned long height = 0;
    if (at > 0)
        mfont.compute_size(name, before, height, 0, at - 1);
    mfont.compute_size(name, through, height, 0, at);
    const long width = static_cast<long>(through - before);
    // Under the letter, a pixel in from each side as the menu bar draws it, but on the box's last
    // row, below the descenders, so that no letter is drawn over.
    const long left = rect.left() + caption_left_px + static_cast<long>(before) + 1;
    const long y = std::min(rect.bottom(), rect.top() + padding + static_cast<long>(height) - 1);
    const dlib::rgb_pixel color = enabled ? underline_color : dlib::rgb_pixel(128, 128, 128);
    dlib::draw_line(c, dlib::point(left, y), dlib::point(left + width - 2, y), color, rect.intersect(c));
}
} // namespace facefinder
