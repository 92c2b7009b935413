#pragma once

#include <optional>
#include <string>
#include <vector>

// Small settings files of "name = value" lines (settings.conf, the bundle's
// AppSettings.conf, the desktop's user-dirs.dirs). A UTF-8 byte-order mark
// at the start of the file is skipped. A line is trimmed of white space;
// blank lines, lines starting with '#' and lines without '=' are skipped;
// the name is what comes before the first '=' and the value what follows
// it, both trimmed. A line with an empty value sets nothing: the name stays
// absent, or keeps the value an earlier line gave it.

struct NSSetting {
    std::string name;
    std::string value; // never empty
};

// Reads the settings file at `path`. Requires nothing of the path.
// Gives: its settings in file order, a name as often as it is set; none when
// the file is missing, unreadable, larger than 16 MiB, not a regular file
// (a FIFO in its place is not waited on) or not UTF-8 text but UTF-16 (a
// UTF-16 byte-order mark, or any NUL byte). Every cause but a missing file is
// logged with the file's name, once until the file has been read well again.
std::vector<NSSetting> NSReadSettingsFile(const std::string& path);

// Gives: the value of the last line of the file at `path` that sets `name`;
// nothing when the file or such a line is missing.
std::optional<std::string> NSSettingsFileValue(const std::string& path, const std::string& name);
