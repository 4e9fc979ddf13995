#pragma once

#include <string>

/** The last lines of a text file, each on a line of its own and indented, or " (nothing)":
    what a failure message quotes of a program's output.
*/
std::string lastLinesOf (const std::string& path, int count);
