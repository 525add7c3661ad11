// Mapping of the names the programs use (Windows paths, COM port numbers) onto this system.
#pragma once

#include <string>

namespace qd57 {

// A path that starts with a drive letter ("D:\x.properties", "c:\") maps into the folder that
// stands for that drive: $QD57_DRIVE_<LETTER> when set, else a per-user data folder below
// $XDG_DATA_HOME or the home folder ($HOME, else the user database's), made with mode 0700 when
// needed. A folder there that belongs to another user is not used: the path then lies below a
// file, so that nothing opens. Backslashes become slashes. Other paths are returned with slashes
// only.
std::string MapWindowsPath(const std::string& path);

// The device of COM port `port`: $QD57_COM<port> when set, else /dev/ttyS<port-1>.
std::string ComPortDevice(int port);

}  // namespace qd57
