// The file dialog's keyboard focus, moved with Tab and Shift+Tab as in other dialogs: the name
// field, each filter button, then the two buttons of the bottom row (Cancel and Ok, or Yes and No
// while a question is asked). A focused button wears a ring and is pressed by Space or Return.

#include "gui/file_dialog.h"

namespace facefinder
{
namespace
{
constexpr long ring_inset_px = 3;
const dlib::rgb_pixel ring_color(0, 0, 0);

class focused_button_style : public dlib::button_style_default
{
public:
    void draw_button(const dlib::canvas& c, const dlib::rectangle& rect, const bool enabled,
                     const dlib::font& mfont, const long lastx, const long lasty, const dlib::ustring& name,
                     const bool is_depressed) const override
    {
        dlib::button_style_default::draw_button(c, rect, enabled, mfont, lastx, lasty, name, is_depressed);
        dlib::draw_rectangle(c, dlib::shrink_rect(rect, ring_inset_px), ring_color);
    }
};

class focused_radio_style : public dlib::toggle_button_style_radio_button
{
public:
    void draw_toggle_button(const dlib::canvas& c, const dlib::rectangle& rect, const bool enabled,
                            const dlib::font& mfont, const long lastx, const long lasty,
                            const dlib::ustring& name, const bool is_depressed,
                            const bool is_checked) const override
    {
        dlib::toggle_button_style_radio_button::draw_toggle_button(c, rect, enabled, mfont, lastx, lasty,
                                                                   name, is_depressed, is_checked);
        dlib::draw_rectangle(c, rect, ring_color);
    }
};
} // namespace

namespace
{
// A button with `style`, its size kept (a style gives a button its least size).
template <typename style_type> void restyle(dlib::button& button, const style_type& style)
{
    const unsigned long width = button.width();
    const unsigned long height = button.height();
    button.set_style(style);
    button.set_size(width, height);
}
} // namespace

std::size_t file_dialog::focus_stops() const
{
    return 1 + rb_filters.size() + 2;
}

dlib::button& file_dialog::row_button(std::size_t stop)
{
    const bool left = stop == 1 + rb_filters.size();
    if (!pending_create.empty())
        return left ? btn_yes : btn_no;
    return left ? btn_cancel : btn_ok;
}

void file_dialog::clear_focus_ring()
{
    if (focus == 0)
        return;
    focus = 0;
    for (auto& filter : rb_filters)
        filter->set_style(dlib::toggle_button_style_radio_button());
    for (dlib::button* button : {&btn_ok, &btn_cancel, &btn_yes, &btn_no})
        restyle(*button, dlib::button_style_default());
}

void file_dialog::focus_on(std::size_t stop)
{
    clear_focus_ring();
    if (stop == 0)
    {
        tf_name.give_input_focus();
        return;
    }
    // dlib's text field gives up the keyboard only when disabled (or clicked outside).
    tf_name.disable();
    tf_name.enable();
    focus = stop;
    if (stop <= rb_filters.size())
        rb_filters[stop - 1]->set_style(focused_radio_style());
    else
        restyle(row_button(stop), focused_button_style());
}

void file_dialog::move_focus(bool forward)
{
    const std::size_t from = tf_name.has_input_focus() ? 0 : focus;
    const std::size_t stops = focus_stops();
    focus_on(forward ? (from + 1) % stops : (from + stops - 1) % stops);
}

bool file_dialog::press_focused()
{
    if (focus == 0 || tf_name.has_input_focus())
        return false;
    if (focus <= rb_filters.size())
    {
        select_filter(focus - 1);
        return true;
    }
    dlib::button& button = row_button(focus);
    if (&button == &btn_ok)
        on_ok();
    else if (&button == &btn_cancel)
        on_cancel();
    else if (&button == &btn_yes)
        on_yes();
    else
        on_no();
    return true;
}

void file_dialog::on_mouse_down(unsigned long btn, unsigned long state, long x, long y, bool is_double_click)
{
    // A click takes the keyboard where it lands, as dlib's widgets do; a button's ring goes.
    clear_focus_ring();
    drawable_window::on_mouse_down(btn, state, x, y, is_double_click);
    // Several files selected are named in the field, as Ok will take them.
    const std::vector<dlib::ustring> selected = selected_names();
    if (selected.size() > 1)
        tf_name.set_text(several_names_text(selected));
}
} // namespace facefinder
