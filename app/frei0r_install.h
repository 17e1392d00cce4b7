// qbx install --frei0r: the frei0r filters where video programs find them.
#pragma once
#include <string>

// The data pack below `root` and each plug-in's data directory, each named
// on standard output with `listFolders`; false after saying what went wrong.
bool installDataRoot(const std::string& root, bool force, bool listFolders = true);

// The filters into `directory` (empty: ~/.frei0r-1/lib, where FFmpeg, melt
// and GStreamer look), and into its folder qbx/ what they load: their
// common library, the plug-ins, the host runtime with its resources and a
// data pack.  False after saying what went wrong.
bool installFrei0r(const std::string& directory, bool force);
