/*
 * Reads the whole file and joins the tail of its lines; a file that cannot be opened has no lines
 * and counts as empty.
 */
#include "LastLines.h"

#include <algorithm>
#include <fstream>
#include <vector>

std::string lastLinesOf (const std::string& path, int count)
{
    std::ifstream file (path);
    std::vector<std::string> lines;
    for (std::string line; std::getline (file, line);)
        lines.push_back (line);

    std::string text;
    // The clamp covers files with fewer than count lines.
    for (auto i = std::max (0, static_cast<int> (lines.size()) - count); i < static_cast<int> (lines.size()); ++i)
        text += "\n    " + lines[static_cast<size_t> (i)];
    return text.empty() ? " (nothing)" : text;
}
