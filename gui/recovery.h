#pragma once
// The recovery file: the window's unsaved work (the photographs visited and their boxes) kept on
// disk as it goes, so that a run that crashes or is killed loses at most the photograph it was on;
// removed when the work is saved or given up, offered at the next start while it is there.
//
// It is a dataset file (dataset_file.h) with absolute photograph paths, written whole by the
// rules of save_file (a reader finds the old text or the new, never half of one).
//
// THREAD SAFETY: plain functions over the file system; one window writes the file at a time.

#include "dataset/dataset_xml.h"

#include <string>
#include <vector>

namespace facefinder
{
// $XDG_STATE_HOME/facefinder/recovery.xml, or $HOME/.local/state/facefinder/recovery.xml when
// XDG_STATE_HOME is unset or not absolute; empty when neither names a folder.
std::string recovery_file();

// Writes `images` to the recovery file (its folders made as needed), their paths made absolute.
//   throws: std::runtime_error naming the file when it cannot be written (or there is no place for it).
void save_recovery(const std::vector<dataset_image>& images);

// Removes the recovery file; no file is no failure.
void remove_recovery();

// Whether there is a recovery file to offer.
bool recovery_waiting();
} // namespace facefinder
