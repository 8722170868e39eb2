#pragma once
// win: the main window. File menu (Load, Save XML, Quit), the two scale check boxes, the
// photograph with one opaque red rectangle per face, and the count label under it.
//
// Invariant after every action: `faces` are the faces of `current_file` found by `finder`, the
// display shows that photograph with exactly one overlay per face, and the label reads
// "Faces found: N" (followed by a note when a later action failed but kept these faces).
// When a search fails, `finder`, `faces` and the overlays are emptied and the label shows why.

#include "gui/face_finder.h"
#include "gui/file_dialog.h"

#include <dlib/gui_widgets.h>

#include <memory>
#include <string>

class win : public dlib::drawable_window
{
public:
    // Builds the window hidden, 800 x 600, "Find small faces" checked.
    //   throws: dlib::gui_error when there is no X display to talk to.
    win();
    ~win() override;

    // Loads the photograph at `path`, shows it and searches it with a new face_finder built
    // from `path` and both check boxes. Handles every std::exception itself:
    //   - an unreadable or non-image file, a JPEG cut short, and a photograph whose search at the
    //     checked scales would not fit in memory (known from its header) keep everything as it
    //     was and add a note to the label;
    //   - a failed build or search shows the new photograph with no faces and the error text.
    void process_image(const std::string& path);

    // Writes the dataset file of `current_file` with `faces`, in the coordinates of its stored
    // pixels, to `path` (by the rules of save_file); a failure is shown in the label and leaves
    // the window otherwise unchanged.
    void write_dataset_xml(const std::string& path);

private:
    void on_window_resized() override;

    void on_load();
    void on_save_xml();
    void on_small_toggled();
    void on_very_small_toggled();

    void search();
    // The state of the two check boxes.
    search_scales chosen_scales() const;
    // `toggled` was just clicked; a search it would start that cannot run puts it back.
    void update_scales(dlib::check_box& toggled, bool scale_searched);
    void show_faces(const face_list& shown, dlib::rgb_pixel color);
    void show_count();
    void note(const std::string& text);
    void drop_faces(const std::string& reason);

    std::unique_ptr<face_finder> finder;
    dlib::menu_bar mbar;
    dlib::image_display display;
    dlib::check_box cb_small;
    dlib::check_box cb_very_small;
    dlib::label lbl_faces;
    std::string current_file;
    // How current_file's pixels are turned to be seen upright (orientation.h), and the upright
    // size: the display and `faces` are upright, the saved boxes are in the stored pixels' terms.
    unsigned current_orientation = 1;
    long upright_width = 0;
    long upright_height = 0;
    face_list faces;
    file_dialog load_dialog;
    file_dialog save_dialog;
};
