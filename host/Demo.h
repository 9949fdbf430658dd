#pragma once
// The host's demonstration, for a machine without a display: the real windows, offscreen,
// driven as a person would use them, step by step in the order of the work, printing what
// each step did, what the EC side received, and where the pictures of the windows went.

#include <filesystem>
#include <iosfwd>

namespace nubra::host {

class MainWindow;

// Runs the demonstration on `window` (not yet shown); PNG pictures go into `shots`.
// Returns 0 when every step succeeded, 1 otherwise.
int RunDemo(MainWindow& window, const std::filesystem::path& shots, std::ostream& out);

}  // namespace nubra::host
