#pragma once
// Whether an output goes to a person at a terminal (progress bars) or to a file or pipe, and how
// wide that terminal is.
//
// THREAD SAFETY: plain functions; terminal_columns reads the environment.

#include <cstddef>
#include <cstdio>

namespace facefinder
{
// The width assumed when nothing tells it: the classic terminal's.
constexpr std::size_t default_terminal_columns = 80;

// True when `stream` is connected to a terminal.
bool is_terminal(std::FILE* stream);

// The width in columns of the terminal `stream` writes to, as the terminal says it now
// (TIOCGWINSZ: it follows a resized window); when it says none (not a terminal, or a width of 0),
// COLUMNS when that holds a positive whole number; else default_terminal_columns.
std::size_t terminal_columns(std::FILE* stream);
} // namespace facefinder
