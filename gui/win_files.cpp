// The window's file actions: File > Load and File > Save XML.

#include "engine/orientation.h"
#include "export/dataset_path.h"
#include "export/dataset_xml.h"
#include "gui/win.h"
#include "platform/file_saving.h"
#include "platform/working_directory.h"

void win::on_load()
{
    // The detector files are opened by bare name from the working directory: it is noted before
    // the dialog and put back before the search, so no file chooser can move them out of reach.
    const std::string noted = working_directory();
    load_dialog.ask(
        [this, noted](const std::string& path)
        {
            // A noted folder that can no longer be entered leaves nothing better to go back to; the
            // search then names the detector file it cannot open.
            set_working_directory(noted);
            process_image(path);
        });
}

void win::on_save_xml()
{
    const std::string noted = working_directory();
    save_dialog.ask(
        [this, noted](const std::string& path)
        {
            set_working_directory(noted); // as for Load: nothing better to go back to on failure
            write_dataset_xml(path);
        });
}

void win::write_dataset_xml(const std::string& path)
{
    try
    {
        // dlib's tools read the file's pixels as stored: the boxes go in their coordinates.
        face_list stored;
        for (const dlib::rectangle& face : faces)
            stored.push_back(stored_rectangle(face, current_orientation, upright_width, upright_height));
        save_file(path, dataset_xml({{dataset_path(current_file, path), stored}}));
    }
    catch (const std::exception& e)
    {
        note(e.what());
    }
}
