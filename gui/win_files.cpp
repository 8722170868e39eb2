// The window's file actions: File > Load and File > Save XML.

#include "dataset/dataset_file.h"
#include "gui/file_names.h"
#include "gui/recovery.h"
#include "gui/win.h"
#include "photo_io/orientation.h"
#include "platform/working_directory.h"

#include <filesystem>
#include <iostream>

namespace facefinder
{
void win::on_load()
{
    if (input_held())
        return;
    ask_unsaved(
        [this]
        { ask_file(load_dialog, [this](const std::vector<std::string>& chosen) { open_photos(chosen); }); });
}

void win::on_save_xml()
{
    ask_file(save_dialog,
             [this](const std::vector<std::string>& chosen) { write_dataset_xml(chosen.front()); });
}

void win::ask_file(file_dialog& dialog, std::function<void(const std::vector<std::string>&)> use)
{
    // The menu takes no input while a dialog is open; this keeps it so for any other way in.
    if (input_held())
        return;
    // The detector files are opened by bare name from the working directory: it is noted before
    // the dialog and put back before the file is used, so no file chooser can move them out of reach.
    const std::string noted = working_directory();
    dialog.ask_many(dialog_folder,
                    [this, noted, use](const std::vector<std::string>& chosen)
                    {
                        // A noted folder that can no longer be entered leaves nothing better to go
                        // back to; a search then names the detector file it cannot open.
                        set_working_directory(noted);
                        // A folder chosen is where the next dialog opens, a file's folder otherwise.
                        std::error_code error;
                        dialog_folder = std::filesystem::is_directory(chosen.front(), error)
                                            ? chosen.front()
                                            : parent_folder(chosen.front());
                        use(chosen);
                    });
}

void win::write_dataset_xml(const std::string& path)
{
    if (photos.many())
    {
        write_collection(path);
        return;
    }
    if (current_search_cancelled)
    {
        // Not `note`: there is no count to keep, the photograph was never searched.
        const std::string text = "Not saved: the search of " + current_file + " was cancelled";
        std::cerr << text << std::endl;
        set_label(text);
        return;
    }
    try
    {
        // dlib's tools read the file's pixels as stored: the boxes go in their coordinates.
        dataset_image image{current_file, {}};
        for (const face_box& box : boxes)
        {
            image.boxes.push_back(
                stored_rectangle(box.rect, current_orientation, photo_size.width, photo_size.height));
            image.ignore.push_back(box.ignore);
        }
        write_dataset_file(path, {image});
        photos.mark_saved();
        remove_recovery();
    }
    catch (const std::exception& e)
    {
        note(e.what());
    }
}
} // namespace facefinder
