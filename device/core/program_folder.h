// The program folder on Linux: one device folder over two Linux folders.
//
// The system opens its files beside the program (\usr\bin\\brain.dat,
// \usr\bin\\strings\strings.en.xml). On Linux a program never writes beside
// itself, so the files of the program's own folder are looked up in layers:
//
//   reads   first the user's data folder ($XDG_DATA_HOME/varn-engine, else
//           ~/.local/share/varn-engine), then the folder the program came
//           with (<prefix>/share/varn-engine for an installed program,
//           found from the program file; else the program's own folder, as
//           build/app in the build tree);
//   writes  always the user's data folder, made (mode 0700) when missing.
//
// A file named "portable" in the program's own folder makes that folder both
// layers, as on the handheld. Paths outside the program's own folder, and the
// folder itself, are left alone.
//
// device::host_path and device::host_write_path (files.h) apply these rules;
// the functions here take the layers as a value so that tests can give their
// own. All functions are callable from any thread.
//
// Owner: the process. The program's own folder and the installed layer are
// found once, on first use, and do not change while the program runs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace device::program_folder {

struct Layers {
    std::string own;        // the folder of the program file, no closing slash
    std::string data;       // the user's data folder: written to, read first
    std::string installed;  // the folder the program came with: read second
    bool portable = false;  // `own` holds "portable": both layers are `own`
};

// The user's data folder for the program: `xdg_data_home`/varn-engine when
// that is an absolute path (the XDG rule ignores a relative one), else
// `home`/.local/share/varn-engine.
std::string data_folder_from(std::string_view xdg_data_home, std::string_view home);

// The layers for a program file in the folder `own`: installed is the share
// folder that an install put beside the program's bin folder when it exists,
// else `own`; portable when `own` holds a file "portable". `data` as
// data_folder_from gives it.
Layers layers_for(const std::string& own, std::string_view xdg_data_home, std::string_view home);

// This process's layers: the program file from /proc/self/exe (so a program
// started through a symlink finds its own files), the data folder from the
// environment as it stands now ($XDG_DATA_HOME, $HOME, else the user's home
// from the password database).
Layers current();

// Where to read the file at `linux_path`: inside `layers.own`, the first
// layer that holds it (the data folder when neither does); elsewhere
// `linux_path` itself.
std::string read_path(const Layers& layers, const std::string& linux_path);

// Where to write the file at `linux_path`: inside `layers.own`, the data
// folder, which this makes when missing, with the sub-folders the path names
// (mode 0700). When a folder cannot be made the path is still returned, so
// that opening it fails; errno then holds why the folder could not be made
// and write_problem() says it in words. Elsewhere `linux_path` itself.
std::string write_path(const Layers& layers, const std::string& linux_path);

// Why files of the program folder cannot be written with these layers, in
// words ("cannot make /home/me/.local/share/varn-engine: Permission denied",
// "/home/me/.local/share/varn-engine is not writable: Read-only file
// system"), or "" when they can. Makes the data folder when missing.
std::string write_problem(const Layers& layers);
std::string write_problem();  // for current()

// Why the file at `linux_path` cannot be written where write_path puts it,
// in the same words, or "" when its folder is there and open to this user
// for writing. Inside `layers.own` that is the data folder (made when
// missing); elsewhere the file's own folder.
// Whether the file itself may be replaced is not looked at.
std::string write_problem(const Layers& layers, const std::string& linux_path);

}  // namespace device::program_folder
